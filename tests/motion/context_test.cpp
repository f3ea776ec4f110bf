/*
 * Takes the engine context from creation to release: version numbers, file paths, handle lookup,
 * mutexes, platform values and functions found by name. Most of the work follows one pattern, in
 * which an EngineFixture makes a context, a setup function fills part of it and the test reads the
 * fields directly. The current engine, the captured log, errno, QNHOME and the test values for
 * model and status belong to the process rather than to a context. Tests therefore set or clear
 * what they depend on before the call they check.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "enginecontext.h"
#include "logger_capture.h"
#include "qnzxtoollib_test.h"
#include "vmotiontest.h"
#include "zxfeature.h"
#include "zxsupportlib.h"

// Selectors 0 and 1 answer silently. Selector 7 also returns the major number, but logs one level
// 6 line and leaves errno at 0.
TEST(EngineVersion, MajorMinorAndTheLoggedLine) {
  loggerCaptureClear();
  EXPECT_EQ(vmVersion(0), 42);
  EXPECT_EQ(vmVersion(1), 18);
  EXPECT_TRUE(loggerCapturedFor(VM_MODULE).empty());
  // A nonzero start value makes the later check for 0 show that the call itself cleared errno.
  errno = 5;
  EXPECT_EQ(vmVersion(7), 42);
  EXPECT_EQ(errno, 0);
  const auto events = loggerCapturedFor(VM_MODULE);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, 6);
  const auto errnos = loggerCapturedErrno();
  ASSERT_FALSE(errnos.empty());
  // Both version numbers travel in the errno logged with the line: (42 - 256) * 256 + 18 = -214 *
  // 256 + 18 = -54766.
  EXPECT_EQ(errnos.back(), (42 - 256) * 256 + 18);
}

TEST(EngineContextPaths, EveryPathIsTheHomeFollowedByItsSuffix) {
  EngineFixture engine("/srv/home");
  // Row i is compared with paths[i], so the rows must keep the order of the path indexes. A new
  // index without a row here would leave a null pointer, which std::string cannot append.
  const char* const expected[PATH_COUNT] = {
      "/velmorande/save/videodir.dat", "/velmorande/save/videodir.bak", "/velmorande/save/videodir.new",
      "/velmorande/save/videodir.lgd", "/velmorande/save/audiodir.dat", "/velmorande/save/audiodir.bak",
      "/velmorande/save/audiodir.new", "/velmorande/save/audiodir.lgd", "/velmorande/save/photodir.dat",
      "/velmorande/save/photodir.bak", "/velmorande/save/photodir.new", "/velmorande/save/photodir.lgd",
      "/velmorande/save/hdvdir.dat",   "/velmorande/save/hdvdir.bak",   "/velmorande/save/hdvdir.new",
      "/velmorande/save/hdvdir.lgd",   "/velmorande/save/jpgdir.dat",   "/velmorande/save/jpgdir.bak",
      "/velmorande/save/jpgdir.new",   "/velmorande/save/jpgdir.lgd",   "/velmorande/save/wakeup.txt",
      "/finalhdv.ts",                  "/finalhdv___.ts",               "/hdvrec.ts",
      "/dvrec.dat",                    "/temp.jpg",                     "/storyboard.dat",
      "/storyboard___.dat"};
  for (int i = 0; i < PATH_COUNT; ++i) EXPECT_EQ(std::string(engine->paths[i]), std::string("/srv/home") + expected[i]) << i;
  // A second path set is refused and leaves the first.
  loggerCaptureClear();
  errno = 0;
  EXPECT_EQ(buildEnginePaths(engine.get(), "/other"), -1);
  // The refusal has to show twice, in errno and as a level 4 line that is the first one logged
  // since the clear.
  EXPECT_EQ(errno, VM_ERR_NO_MEMORY);
  EXPECT_STREQ(engine->paths[PATH_TEMP_JPEG], "/srv/home/temp.jpg");
  EXPECT_EQ(loggerCapturedFor(VM_MODULE).at(0).level, 4);
}

// An empty string counts as missing, both as argument and as QNHOME. Only the fall back to the
// fixed folder logs a level 4 warning.
TEST(EngineContextPaths, HomeComesFromTheArgumentThenQnhomeThenTheFixedFolder) {
  struct Case {
    const char* home;
    const char* qnhome;  // null: unset
    const char* videodir;
    bool warned;
  };
  const Case cases[] = {
      {"/a", "/b", "/a/velmorande/save/videodir.dat", false},
      {nullptr, "/b", "/b/velmorande/save/videodir.dat", false},
      {"", "/b", "/b/velmorande/save/videodir.dat", false},
      {nullptr, nullptr, "/opt/Tessaly/quindlery/velmorande/save/videodir.dat", true},
      {nullptr, "", "/opt/Tessaly/quindlery/velmorande/save/videodir.dat", true},
  };
  // The text is copied because setenv and unsetenv may invalidate the pointer from getenv.
  // Afterwards the pointer only tells whether the variable was set.
  const char* saved = std::getenv("QNHOME");
  const std::string savedValue = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.qnhome)
      setenv("QNHOME", c.qnhome, 1);
    else
      unsetenv("QNHOME");
    loggerCaptureClear();
    // The home is resolved while the engine is built, so the variable must be set and the log
    // cleared before this line.
    EngineFixture engine(c.home);
    EXPECT_STREQ(engine->paths[PATH_VIDEODIR_DAT], c.videodir);
    bool warned = false;
    for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) warned |= e.level == 4;
    EXPECT_EQ(warned, c.warned) << c.videodir;
  }
  // The loop uses EXPECT and not ASSERT, so a failed case still reaches this restore and later
  // tests see the variable they started with.
  if (saved)
    setenv("QNHOME", savedValue.c_str(), 1);
  else
    unsetenv("QNHOME");
}

// The second argument of engineFromHandle decides whether a null handle may stand for the current
// engine. There is one current slot: a new engine overwrites it and a release empties it, even
// when the released engine was not the current one. Here releasing first leaves no current engine,
// although second is still open and its own handle still works.
TEST(EngineContextHandle, TheCurrentEngineIsTheOneMadeLastAndEveryReleaseClearsIt) {
  EXPECT_EQ(engineFromHandle(nullptr, true), nullptr);
  EngineContext* first = newEngineContext(0x1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->magic, ENGINE_MAGIC);
  EXPECT_EQ(first->openFlags, 0x1u);
  EXPECT_EQ(first->projectNumber, -1);
  EXPECT_EQ(currentEngine(), first);
  EngineContext* second = newEngineContext(0);
  EXPECT_EQ(currentEngine(), second);
  EXPECT_EQ(engineFromHandle(nullptr, true), second);
  // A given handle is resolved for itself, so first is found although second is the current
  // engine.
  EXPECT_EQ(engineFromHandle(first, false), first);
  errno = 0;
  EXPECT_EQ(engineFromHandle(nullptr, false), nullptr);
  EXPECT_EQ(errno, VM_ERR_NO_ENGINE);
  releaseEngineContext(first);
  EXPECT_EQ(currentEngine(), nullptr) << "closing any engine clears the current one";
  EXPECT_EQ(engineFromHandle(first, false), nullptr) << "a closed engine's handle is refused";
  EXPECT_EQ(engineFromHandle(second, false), second);
  releaseEngineContext(second);
  EXPECT_EQ(engineFromHandle(second, true), nullptr);
}

// Order is checked through the ids: each must be greater than the one before it.
TEST(EngineContextMutexes, EightAreMadeInOrderAndAllAreDeleted) {
  EngineFixture engine("/h");
  ASSERT_EQ(createEngineMutexes(engine.get()), 0);
  for (int i = 0; i < MUTEX_COUNT; ++i) {
    ASSERT_NE(engine->mutexes[i], 0u) << i;
    if (i > 0) {
      EXPECT_GT(engine->mutexes[i], engine->mutexes[i - 1]) << "creation order";
    }
  }
  // Deleting sets the context's fields to 0, so the id is kept here for the last check, which
  // shows that the semaphore itself is gone.
  const SEM_ID display = engine->mutexes[MUTEX_DISPLAY_RECTANGLES];
  // Mutexes of the kernel nest for their holder.
  ASSERT_EQ(semTake(display, 0), 0);
  ASSERT_EQ(semTake(display, 0), 0);
  semGive(display);
  semGive(display);
  deleteEngineMutexes(engine.get());
  for (SEM_ID m : engine->mutexes) EXPECT_EQ(m, 0u);
  EXPECT_EQ(semTake(display, 0), -1);
}

TEST(EngineContextPlatform, ModelFlagsFollowTheDeviceModelAndHardwareStatus) {
  struct Case {
    int model;
    uint32_t status;
    uint32_t softwareOnly, codecHardware, model10or13;
  };
  // Model 7 appears with status 1 and 0 to show that it stays software only either way. Model 13
  // with status 1 keeps its model flag but has no codec hardware, while model 10 with status 0 has
  // both.
  const Case cases[] = {
      {7, 1, 1, 0, 0},  {7, 0, 1, 0, 0},  {21, 0, 1, 0, 0}, {10, 0, 0, 1, 1},
      {13, 1, 0, 0, 1}, {12, 0, 0, 1, 0}, {14, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    zxtlTestSetVelm2Type(c.model);
    zxtlTestSetHardwareStatus(c.status);
    EngineFixture engine("/h");
    readDeviceModel(engine.get());
    EXPECT_EQ(engine->softwareOnlyModel, c.softwareOnly) << c.model;
    EXPECT_EQ(engine->codecHardware, c.codecHardware) << c.model << " " << c.status;
    EXPECT_EQ(engine->model10or13, c.model10or13) << c.model;
  }
  // These values outlive the test, so it does not leave the last case's model 14 and status 3
  // behind.
  zxtlTestSetVelm2Type(7);
  zxtlTestSetHardwareStatus(1);
}

TEST(EngineContextPlatform, FeaturesScreenFrameBufferAndHostFunctions) {
  ASSERT_EQ(zxfeatureInit(), 0);
  EngineFixture engine("/h", 0x1);
  ASSERT_EQ(zxfeatureSet(FEATURE_NTSC, 1), 0);
  readSystemFeatures(engine.get());
  EXPECT_EQ(engine->ntsc, 1u);
  EXPECT_EQ(engine->memoryKiB, static_cast<uint32_t>(zxfeatureGet(FEATURE_MEMORY_KIB, 0)));
  EXPECT_EQ(engine->memoryMiB, engine->memoryKiB >> 10);
  EXPECT_GE(engine->physicalCores, 1u);
  // A second read on the same context shows that the flag is also taken back to 0, not just
  // raised.
  ASSERT_EQ(zxfeatureSet(FEATURE_NTSC, 0), 0);
  readSystemFeatures(engine.get());
  EXPECT_EQ(engine->ntsc, 0u);
  zxfeatureExit();

  readFrameBuffer(engine.get());
  EXPECT_EQ(engine->hdvStores, 1u);
  readScreenSize(engine.get());
  EXPECT_EQ(engine->guiScreenWidth, static_cast<uint16_t>(vgGetScreenWidth()));
  EXPECT_EQ(engine->guiScreenHeight, static_cast<uint16_t>(vgGetScreenHeight()));
  EXPECT_EQ(engine->guiScreenOne, 1);

  findHostFunctions(engine.get());
  // The GUI toolkit's stand-in is linked into this test and offers its four.
  EXPECT_EQ(engine->hostFunctions[HOST_COPY_MX2_OVL], reinterpret_cast<void*>(&vgmxCopyMX2Ovl));
  EXPECT_EQ(engine->hostFunctions[HOST_CONNECTED_MONITORS], reinterpret_cast<void*>(&vgGetConnectedMonitors));
  // For these two only presence is checked, whereas the two above must be exactly the linked
  // functions.
  EXPECT_NE(engine->hostFunctions[HOST_YUVA_TO_OVL], nullptr);
  EXPECT_NE(engine->hostFunctions[HOST_VISIBLE_AREA_MONITOR], nullptr);
}

TEST(EngineContextGopBuffer, IsAlignedZeroedAndSized) {
  EngineFixture engine("/h");
  ASSERT_EQ(allocateGopBuffer(engine.get()), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(engine->gopBuffer) % 16, 0u);
  EXPECT_EQ(engine->gopBufferSize, 870000u);
  EXPECT_EQ(engine->gopBuffer[0], 0);
  // The last byte, index 870000 - 1, is read as well as the first, so the zeroing has to reach the
  // end.
  EXPECT_EQ(engine->gopBuffer[869999], 0);
}

TEST(EngineContextHandle, CallersThatBindByNameGetTheOpenEngineAndItsRate) {
  // The operator library finds these by name and calls vmOpen(0, 0).
  using OpenFn = EngineHandle (*)(const char*, uint32_t);
  using Open2Fn = EngineHandle (*)(const char*, uint32_t, uint32_t);
  using RateFn = int32_t (*)(EngineHandle, uint32_t);
  // A lookup by name loses the type, so the compiler cannot notice when these aliases and the real
  // signatures drift apart.
  auto open = reinterpret_cast<OpenFn>(zxsSymFind(nullptr, "vmOpen"));
  auto open2 = reinterpret_cast<Open2Fn>(zxsSymFind(nullptr, "vmOpen2"));
  auto rate = reinterpret_cast<RateFn>(zxsSymFind(nullptr, "vmGetFramesPerSecond"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(open2, nullptr);
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(open(nullptr, 0), nullptr) << "no engine open";
  // A null engine is accepted here and gives rate 0, so a caller may pass on the result of open
  // unchecked.
  EXPECT_EQ(rate(open(nullptr, 0), 0), 0);
  {
    // The inner scope releases the engine before the final check below it.
    EngineFixture engine("/h");
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), 30), 0);
    EXPECT_EQ(open(nullptr, 0), engine.get());
    EXPECT_EQ(open2(nullptr, 0, 0), engine.get());
    // With an engine already open, the other home and the flags do not lead to a second one.
    EXPECT_EQ(vmOpen3(nullptr, "/elsewhere", 0, 0x1), engine.get());
    EXPECT_EQ(rate(open(nullptr, 0), 0), 30);
    // Selector 1 gives millionths of a frame per second at the NTSC rate: 30 * 1000000 * 1000 /
    // 1001 = 29970029.97, cut to 29970029.
    EXPECT_EQ(rate(open(nullptr, 0), 1), 29970029);
  }
  EXPECT_EQ(open(nullptr, 0), nullptr) << "the close cleared it";
}
