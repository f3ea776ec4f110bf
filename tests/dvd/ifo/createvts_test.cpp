// dvdvCreateVTS end to end: streams made by FFmpeg, title sets written by
// the library, read back by libdvdread; and the clean-up of a failed set.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "createvts.h"
#include "dvdio.h"
#include "logger_capture.h"
#include "dvdread_check.h"
#include "../mux/muxtestutil.h"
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

// The title's pictures against the disc's mode and dimension: what does not
// agree is authored as it is and counted, once for each kind (size, aspect,
// rate), as an input warning the host can read.
TEST_F(CreateVts, PicturesUnlikeTheTitleCountAsInputWarnings) {
  struct Case {
    const char* name;
    std::string stream;  // ffmpeg's options for the picture
    uint32_t videoMode, width, height;
    uint32_t warnings;
  } cases[] = {
      {"as declared", "testsrc=size=720x576:rate=25 -aspect 4:3", 0x00, 720, 576, 0},
      {"16:9 authored as 4:3", "testsrc=size=720x576:rate=25 -aspect 16:9", 0x00, 720, 576, 1},
      {"4:3 authored as 16:9", "testsrc=size=720x576:rate=25 -aspect 4:3", 0x04, 720, 576, 1},
      {"704 wide as declared", "testsrc=size=704x576:rate=25 -aspect 4:3", 0x00, 704, 576, 0},
      {"352 wide declared 720", "testsrc=size=352x576:rate=25 -aspect 4:3", 0x00, 720, 576, 1},
      {"NTSC on a PAL disc", "testsrc=size=720x480:rate=30000/1001 -aspect 4:3", 0x00, 720, 576, 2},
      {"PAL on an NTSC disc", "testsrc=size=720x576:rate=25 -aspect 4:3", 0x01, 720, 480, 2},
      {"no dimension, a size outside the mode", "testsrc=size=640x480:rate=25 -aspect 4:3", 0x00, 0, 0, 1},
  };
  const std::string folder = dvdcheck::makeDiscFolder("createvts_warnings");
  for (const Case& c : cases) {
    const std::string video = folder + "/in.m2v";
    const std::string input = c.stream.substr(0, c.stream.find(' ')), options = c.stream.substr(c.stream.find(' '));
    ASSERT_TRUE(ffmpeg("-f lavfi -i " + input + " -frames:v 24 -c:v mpeg2video -g 12" + options +
                       " -f mpeg2video " + video))
        << c.name;
    ContextPtr disc(dvdvNewDVD());
    dvdvSetVideoMode(disc.get(), c.videoMode);
    dvdvSetTitleCount(disc.get(), 1);
    dvdvSetTitleDimension(disc.get(), c.width, c.height);
    ASSERT_EQ(dvdvCreateVTS(disc.get(), video.c_str(), nullptr, folder.c_str(), 1, nullptr), 0) << c.name;
    uint32_t warnings = 99;
    ASSERT_EQ(dvdvGetDiscAttr(disc.get(), DVDV_DISC_INPUT_WARNINGS, &warnings), 0);
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
  fs::remove_all(folder);
}

// Input that no title can be made of keeps a clear error, and the log names why.
TEST_F(CreateVts, VideoThatIsNoDvdVideoIsRefused) {
  const std::string folder = dvdcheck::makeDiscFolder("createvts_refused");
  const std::string d = folder + "/";
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 24 -c:v mpeg4 -g 12 -f m4v " + d +
                     "mpeg4.m4v"));
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 48 -c:v mpeg2video -g 30 -bf 0 "
                     "-sc_threshold 1000000000 -f mpeg2video " + d + "gop30.m2v"));
  // A stream that starts at its first picture, its sequence header cut off.
  std::vector<uint8_t> pal = dvdcheck::readFile(g_streams + "/pal.m2v");
  size_t picture = 0;
  while (picture + 4 < pal.size() && !(pal[picture] == 0 && pal[picture + 1] == 0 && pal[picture + 2] == 1 &&
                                       pal[picture + 3] == 0))
    ++picture;
  dvdcheck::writeFile(d + "headless.m2v", std::vector<uint8_t>(pal.begin() + std::ptrdiff_t(picture), pal.end()));
  dvdcheck::writeFile(d + "text.m2v", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'M', 'P', 'E', 'G',
                                                           ' ', 's', 't', 'r', 'e', 'a', 'm'});
  struct Case {
    const char* name;
    std::string video;
    const char* logged;
  } cases[] = {
      {"MPEG-4 visual", d + "mpeg4.m4v", "no MPEG-2 video stream"},
      {"a GOP of 30 pictures", d + "gop30.m2v", "GOP of 30 pictures at picture 0 is longer than the format allows"},
      {"a picture before the first sequence header", d + "headless.m2v", "no MPEG-2 video stream"},
      {"18 bytes of text", d + "text.m2v", "no MPEG-2 video stream"},
      {"a path that does not exist", d + "missing.m2v", "cannot open the video input"},
  };
  for (const Case& c : cases) {
    ContextPtr disc(dvdvNewDVD());
    dvdvSetTitleCount(disc.get(), 1);
    loggerCaptureClear();
    EXPECT_EQ(dvdvCreateVTS(disc.get(), c.video.c_str(), nullptr, folder.c_str(), 1, nullptr), -1) << c.name;
    std::string log;
    for (const LogEvent& e : loggerCaptured()) log += e.text + "\n";
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ":\n" << log;
    EXPECT_FALSE(fs::exists(folder + "/VIDEO_TS/VTS_01_1.VOB")) << c.name;
  }
  fs::remove_all(folder);
}

std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder + "/VIDEO_TS")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file below VIDEO_TS, by name, with its bytes.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::directory_iterator(folder + "/VIDEO_TS"))
    if (e.is_regular_file()) files[e.path().filename().string()] = dvdcheck::readFile(e.path().string());
  return files;
}

// With the library's own file functions a title set that fails leaves the
// files before it as they were, byte for byte (stale pieces of an earlier,
// longer set included), and leaves no new file; one that succeeds keeps
// only its own files. Through a host's file table, which writes the pieces
// in place, every file of the failed set is removed.
TEST_F(CreateVts, FailedTitleSetLeavesTheFilesBeforeAsTheyWere) {
  std::string folder = dvdcheck::makeDiscFolder("createvts_fail");
  std::string video = g_streams + "/pal.m2v";
  // Pieces of an earlier, longer title set 2, and a file of title set 1.
  for (const char* stale : {"VTS_02_1.VOB", "VTS_02_3.VOB", "VTS_02_9.VOB"}) {
    dvdcheck::writeFile(folder + "/VIDEO_TS/" + stale, std::vector<uint8_t>(2048, 0x5A));
  }
  dvdcheck::writeFile(folder + "/VIDEO_TS/VTS_01_0.IFO", std::vector<uint8_t>(2048, 0));
  ContextPtr disc(dvdvNewDVD());
  auto before = snapshot(folder);

  // The video cannot be read.
  std::string missing = g_streams + "/missing.m2v";
  EXPECT_EQ(dvdvCreateVTS(disc.get(), missing.c_str(), nullptr, folder.c_str(), 2, nullptr), -1);
  EXPECT_EQ(errno >> 16, 0x0341);
  EXPECT_TRUE(snapshot(folder) == before) << "missing video";
  EXPECT_EQ(filesOf(folder), (std::vector<std::string>{"VTS_01_0.IFO", "VTS_02_1.VOB", "VTS_02_3.VOB", "VTS_02_9.VOB"}));

  // The BUP cannot be put in place (a folder holds its name): a failure too.
  fs::create_directories(folder + "/VIDEO_TS/VTS_02_0.BUP/keep");
  EXPECT_EQ(dvdvCreateVTS(disc.get(), video.c_str(), nullptr, folder.c_str(), 2, nullptr), -1);
  fs::remove_all(folder + "/VIDEO_TS/VTS_02_0.BUP");
  EXPECT_TRUE(snapshot(folder) == before) << "backup name taken";
  EXPECT_EQ(filesOf(folder).size(), before.size());

  // A successful call over stale pieces keeps only its own files.
  dvdcheck::writeFile(folder + "/VIDEO_TS/VTS_02_4.VOB", std::vector<uint8_t>(2048, 0));
  EXPECT_EQ(dvdvCreateVTS(disc.get(), video.c_str(), nullptr, folder.c_str(), 2, nullptr), 0);
  EXPECT_EQ(filesOf(folder), (std::vector<std::string>{"VTS_01_0.IFO", "VTS_02_0.BUP", "VTS_02_0.IFO",
                                                       "VTS_02_0.VOB", "VTS_02_1.VOB"}));

  // The chapter menu cannot be put in place (a folder holds its name): the
  // IFO and BUP of an earlier title set 3 stay as they were.
  for (const char* stale : {"VTS_03_0.IFO", "VTS_03_0.BUP", "VTS_03_1.VOB"}) {
    dvdcheck::writeFile(folder + "/VIDEO_TS/" + stale, std::vector<uint8_t>(2048, 0x33));
  }
  before = snapshot(folder);
  fs::create_directories(folder + "/VIDEO_TS/VTS_03_0.VOB/keep");
  ContextPtr paged(dvdvNewDVD());
  paged->pageBackgrounds[0] = menuStillNew();
  menuStillEncode(paged.get(), nullptr, paged->pageBackgrounds[0]);
  paged->menuPageCount = 1;
  EXPECT_EQ(dvdvCreateVTS(paged.get(), video.c_str(), nullptr, folder.c_str(), 3, nullptr), -1);
  fs::remove_all(folder + "/VIDEO_TS/VTS_03_0.VOB");
  EXPECT_TRUE(snapshot(folder) == before) << "chapter menu name taken";
  EXPECT_EQ(filesOf(folder).size(), before.size());

  // Through the host's table: title set 3's files go, title set 2's stay.
  DvdIoCallbacks host = dvdStdioCallbacks();
  EXPECT_EQ(dvdvCreateVTS(disc.get(), missing.c_str(), nullptr, folder.c_str(), 3, &host), -1);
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

namespace {

uint64_t fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 0x100000001B3ull;
  return h;
}

// Title sets of the I B B P pattern in GOPs of the disc's length, as every
// disc was made before other patterns were taken: their title VOB and IFO
// stay as they were, byte for byte. With audio, the last VOBU takes the
// audio that reaches the picture's end, so the VOB is pinned up to it.
TEST(CreateVtsBytes, GopsOfTheDiscsLengthKeepTheirBytes) {
  struct Case {
    const char* name;
    bool ntsc;
    const char* audio;  // file name, or null
    uint64_t vob, ifo;  // the IFO is pinned only without audio
  } cases[] = {
      {"pal_video_only", false, nullptr, 0x877891331f81fdb2, 0x7ec7d5d24bc1bc3f},
      {"pal_lpcm", false, "a.pcm", 0x07aca35d756ae7f0, 0},
      {"pal_mp2_file", false, "a.mp2", 0x21cbab09ccc19f46, 0},
      {"ntsc_lpcm", true, "a.pcm", 0xe3aac6f289d48696, 0},
      {"ntsc_video_only", true, nullptr, 0xb589acb9e4d3450c, 0xf0f8d0dd341c7ea9},
  };
  const std::string folder = dvdcheck::makeDiscFolder("createvts_bytes");
  std::vector<uint8_t> audio(48000 * 4 * 5);
  for (size_t k = 0; k < audio.size(); ++k) audio[k] = uint8_t(k * 7 + k / 4093);
  dvdcheck::writeFile(folder + "/a.pcm", audio);
  dvdcheck::writeFile(folder + "/a.mp2", audio);
  for (const Case& c : cases) {
    const int g = c.ntsc ? 15 : 12;
    muxtest::Bytes video;
    for (int gop = 0; gop < 7; ++gop) {
      std::vector<int> sizes(size_t(g), 1400 + 333 * gop);
      sizes[0] = 9000 + 1000 * gop;
      muxtest::appendGop(video, sizes);
    }
    dvdcheck::writeFile(folder + "/v.m2v", video);
    ContextPtr disc(dvdvNewDVD());
    dvdvSetVideoMode(disc.get(), c.ntsc ? 1 : 0);
    dvdvSetAudioMode(disc.get(), c.audio != nullptr && std::string(c.audio) == "a.mp2" ? 1 : 0);
    dvdvSetTitleCount(disc.get(), 1);
    dvdvSetTitleDimension(disc.get(), 720, c.ntsc ? 480 : 576);
    dvdvAddChapter(disc.get(), uint32_t(3 * g));
    const std::string audioPath = c.audio ? folder + "/" + c.audio : std::string();
    ASSERT_EQ(dvdvCreateVTS(disc.get(), (folder + "/v.m2v").c_str(), c.audio ? audioPath.c_str() : nullptr,
                            folder.c_str(), 1, nullptr),
              0)
        << c.name;
    std::vector<uint8_t> vob = dvdcheck::readFile(folder + "/VIDEO_TS/VTS_01_1.VOB");
    std::vector<uint8_t> ifo = dvdcheck::readFile(folder + "/VIDEO_TS/VTS_01_0.IFO");
    size_t pinned = vob.size();
    if (c.audio) {
      // Up to the last VOBU's NAV pack, the last entry of the VOBU map.
      const uint32_t map = muxtest::be32(ifo.data() + 0xE4);
      const uint32_t end = muxtest::be32(ifo.data() + size_t{map} * 2048);
      pinned = size_t{muxtest::be32(ifo.data() + size_t{map} * 2048 + end - 3)} * 2048;
    }
    EXPECT_EQ(fnv1a(vob.data(), pinned), c.vob) << c.name;
    if (!c.audio) {
      EXPECT_EQ(fnv1a(ifo.data(), ifo.size()), c.ifo) << c.name;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
