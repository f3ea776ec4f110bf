// dvdvCreateVTS end to end: streams made by FFmpeg, title sets written by
// the library, read back by libdvdread; and the clean-up of a failed set.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "createvts.h"
#include "dvdread_check.h"
#include "menuimg_codec.h"

namespace {

namespace fs = std::filesystem;

struct ContextDeleter {
  void operator()(DvdContext* ctx) const { dvdvDeleteDVD(ctx); }
};
using ContextPtr = std::unique_ptr<DvdContext, ContextDeleter>;

std::string g_streams;

bool ffmpeg(const std::string& args) {
  return std::system(("ffmpeg -v error -y " + args + " </dev/null").c_str()) == 0;
}

class CreateVts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_streams = dvdcheck::makeDiscFolder("createvts_streams");
    const std::string d = g_streams + "/";
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 96 -c:v mpeg2video -g 12 -bf 0 "
                       "-sc_threshold 1000000000 -b:v 3M -f mpeg2video " + d + "pal.m2v"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 90 -c:v mpeg2video -g 15 "
                       "-bf 0 -sc_threshold 1000000000 -b:v 3M -f mpeg2video " + d + "ntsc.m2v"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"sine=frequency=440:sample_rate=48000\" -t 4 -ac 2 -f s16le " + d + "a.pcm"));
  }
  static void TearDownTestSuite() { fs::remove_all(g_streams); }
};

struct Case {
  const char* name;
  uint32_t videoMode;
  uint32_t audioMode;
  bool audio;
  std::vector<uint32_t> chapters;
  uint32_t cells;
  uint32_t audioWord;
};

TEST_F(CreateVts, TitleSetsReadBackByLibdvdread) {
  const Case cases[] = {
      {"pal_lpcm", 0x00, 0, true, {24, 60}, 3, 0x8001},
      {"ntsc_wide_layer2", 0x05, 1, true, {45}, 2, 0x4001},
      {"pal_video_only", 0x00, 0, false, {}, 1, 0},
  };
  std::string folder = dvdcheck::makeDiscFolder("createvts_disc");
  int vtsn = 0;
  for (const Case& c : cases) {
    ++vtsn;
    ContextPtr disc(dvdvNewDVD());
    dvdvSetVideoMode(disc.get(), c.videoMode);
    dvdvSetAudioMode(disc.get(), c.audioMode);
    dvdvSetTitleCount(disc.get(), 3);
    dvdvSetTitleDimension(disc.get(), 720, c.videoMode & 1 ? 480 : 576);
    for (uint32_t frame : c.chapters) dvdvAddChapter(disc.get(), frame);
    std::string video = g_streams + (c.videoMode & 1 ? "/ntsc.m2v" : "/pal.m2v");
    std::string audio = g_streams + "/a.pcm";
    ASSERT_EQ(dvdvCreateVTS(disc.get(), video.c_str(), c.audio ? audio.c_str() : nullptr, folder.c_str(), vtsn,
                            nullptr),
              0)
        << c.name;
    EXPECT_EQ(disc->titles[0].lengthFrames, c.videoMode & 1 ? 90u : 96u) << c.name;
    char base[64];
    std::snprintf(base, sizeof base, "/VIDEO_TS/VTS_%02d_0.", vtsn);
    std::vector<uint8_t> ifo = dvdcheck::readFile(folder + base + "IFO");
    EXPECT_FALSE(ifo.empty());
    EXPECT_EQ(ifo.size() % 2048, 0u);
    EXPECT_TRUE(ifo == dvdcheck::readFile(folder + base + "BUP")) << c.name;
    EXPECT_EQ(fs::file_size(folder + base + "VOB"), c.videoMode & 1 ? 8192u : 10240u);
  }
  ASSERT_TRUE(dvdcheck::writeMinimalVmg(folder, vtsn));

  dvdcheck::ReaderLog log;
  dvd_logger_cb callbacks{dvdcheck::ReaderLog::log};
  dvdcheck::StderrCapture err;
  dvd_reader_t* dvd = DVDOpen2(&log, &callbacks, folder.c_str());
  ASSERT_NE(dvd, nullptr);
  vtsn = 0;
  for (const Case& c : cases) {
    ++vtsn;
    SCOPED_TRACE(c.name);
    ifo_handle_t* ifo = ifoOpen(dvd, vtsn);
    ASSERT_NE(ifo, nullptr);
    const bool ntsc = (c.videoMode & 1) != 0;
    EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.video_format, ntsc ? 0 : 1);
    EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.display_aspect_ratio, (c.videoMode & 0x0C) != 0 ? 3 : 0);
    dvdcheck::TitleSetModel model{vtsn, ntsc ? 15u : 12u, ntsc ? 2997u : 2500u, 100, c.cells, c.audioWord, 0, true};
    dvdcheck::expectTitleSetMatchesVobs(dvd, ifo, model);
    ifoClose(ifo);
  }
  DVDClose(dvd);
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(log.tableComplaints(), std::vector<std::string>{});
  fs::remove_all(folder);
}

std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder + "/VIDEO_TS")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(CreateVts, FailedTitleSetLeavesNoFileBehind) {
  std::string folder = dvdcheck::makeDiscFolder("createvts_fail");
  std::string video = g_streams + "/pal.m2v";
  // Pieces of an earlier, longer title set 2, and a file of title set 1 that must stay.
  for (const char* stale : {"VTS_02_1.VOB", "VTS_02_3.VOB", "VTS_02_9.VOB"}) {
    dvdcheck::writeFile(folder + "/VIDEO_TS/" + stale, std::vector<uint8_t>(2048, 0));
  }
  dvdcheck::writeFile(folder + "/VIDEO_TS/VTS_01_0.IFO", std::vector<uint8_t>(2048, 0));
  ContextPtr disc(dvdvNewDVD());

  // The video cannot be read: nothing of title set 2 remains.
  std::string missing = g_streams + "/missing.m2v";
  EXPECT_EQ(dvdvCreateVTS(disc.get(), missing.c_str(), nullptr, folder.c_str(), 2, nullptr), -1);
  EXPECT_EQ(errno >> 16, 0x0341);
  EXPECT_EQ(filesOf(folder), std::vector<std::string>{"VTS_01_0.IFO"});

  // The BUP cannot be created (a directory holds its name): a failure too.
  fs::create_directory(folder + "/VIDEO_TS/VTS_02_0.BUP");
  fs::create_directory(folder + "/VIDEO_TS/VTS_02_0.BUP/keep");
  EXPECT_EQ(dvdvCreateVTS(disc.get(), video.c_str(), nullptr, folder.c_str(), 2, nullptr), -1);
  fs::remove_all(folder + "/VIDEO_TS/VTS_02_0.BUP");
  EXPECT_EQ(filesOf(folder), std::vector<std::string>{"VTS_01_0.IFO"});

  // A successful call over stale pieces keeps only its own files.
  dvdcheck::writeFile(folder + "/VIDEO_TS/VTS_02_4.VOB", std::vector<uint8_t>(2048, 0));
  EXPECT_EQ(dvdvCreateVTS(disc.get(), video.c_str(), nullptr, folder.c_str(), 2, nullptr), 0);
  EXPECT_EQ(filesOf(folder), (std::vector<std::string>{"VTS_01_0.IFO", "VTS_02_0.BUP", "VTS_02_0.IFO",
                                                       "VTS_02_0.VOB", "VTS_02_1.VOB"}));

  // The chapter menu cannot be created (a folder holds its name): the stale
  // IFO and BUP of an earlier title set 3 go as on any other failure.
  for (const char* stale : {"VTS_03_0.IFO", "VTS_03_0.BUP", "VTS_03_1.VOB"}) {
    dvdcheck::writeFile(folder + "/VIDEO_TS/" + stale, std::vector<uint8_t>(2048, 0));
  }
  fs::create_directories(folder + "/VIDEO_TS/VTS_03_0.VOB/keep");
  ContextPtr paged(dvdvNewDVD());
  paged->pageBackgrounds[0] = menuStillNew();
  menuStillEncode(paged.get(), nullptr, paged->pageBackgrounds[0]);
  paged->menuPageCount = 1;
  EXPECT_EQ(dvdvCreateVTS(paged.get(), video.c_str(), nullptr, folder.c_str(), 3, nullptr), -1);
  fs::remove_all(folder + "/VIDEO_TS/VTS_03_0.VOB");
  EXPECT_EQ(filesOf(folder), (std::vector<std::string>{"VTS_01_0.IFO", "VTS_02_0.BUP", "VTS_02_0.IFO",
                                                       "VTS_02_0.VOB", "VTS_02_1.VOB"}));

  struct Refused {
    DvdContext* ctx;
    const char* video;
    const char* dir;
    int vtsn;
  } refused[] = {{nullptr, video.c_str(), folder.c_str(), 1},
                 {disc.get(), nullptr, folder.c_str(), 1},
                 {disc.get(), video.c_str(), nullptr, 1},
                 {disc.get(), video.c_str(), folder.c_str(), 0},
                 {disc.get(), video.c_str(), folder.c_str(), 100}};
  for (const Refused& r : refused) EXPECT_EQ(dvdvCreateVTS(r.ctx, r.video, nullptr, r.dir, r.vtsn, nullptr), -1);
  fs::remove_all(folder);
}

}  // namespace
