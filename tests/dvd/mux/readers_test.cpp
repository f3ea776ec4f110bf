// Title VOBs made from FFmpeg-encoded streams, read back by outside readers:
// ffprobe and ffmpeg for the program stream and its elementary streams,
// libdvdread for every NAV pack.
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "muxtestutil.h"
#include "titlevts.h"

using namespace psmux;
using namespace muxtest;

namespace {

// The multiplexer expects every GOP to hold G pictures in coding order
// I B B P B B ..., opened by a sequence header. FFmpeg's MPEG-2 encoder gives
// that with open GOPs (no +cgop: closed GOPs with two B frames come out 3k + 1
// pictures long), a fixed GOP length and scene-change detection off, except
// for its first GOP, which is closed and two pictures short. That GOP is cut
// off; the two leading B pictures of the new first GOP then have no reference
// and are skipped by decoders, as at any open-GOP start.
class Readers : public testing::Test {
 protected:
  // Runs once for the suite, because encoding is slow next to the checks. An ASSERT that fails
  // here leaves the function at once, so later fixture files are then not made.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const ScratchDir& d = *dir_;
    std::string ff = "ffmpeg -v error -y ";
    // 130 pictures are a first GOP of 10 and ten full GOPs of 12. Once the first is cut off, 120
    // pictures or 4.8 seconds remain.
    ASSERT_EQ(runCommand(ff + "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 130 -c:v mpeg2video -g 12 -bf 2 "
                              "-sc_threshold 1000000000 -b:v 3M -f mpeg2video " + d / "raw.m2v").status, 0);
    Bytes raw = readFile(d / "raw.m2v");
    size_t second = 0;
    // The search starts at byte 4 to step over the sequence header that opens the stream, so the
    // first match of 00 00 01 B3 is the start of the second GOP.
    for (size_t k = 4; k + 4 < raw.size(); ++k)
      if (raw[k] == 0 && raw[k + 1] == 0 && raw[k + 2] == 1 && raw[k + 3] == 0xB3) {
        second = k;
        break;
      }
    ASSERT_GT(second, 0u);
    video_ = new Bytes(raw.begin() + std::ptrdiff_t(second), raw.end());
    writeFile(d / "title.m2v", *video_);
    // Six seconds of sound outlast the 4.8 seconds of video, so the audio does not run out early.
    // A different tone in each channel makes swapped or mixed channels show up.
    ASSERT_EQ(runCommand(ff + "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*1250*t):s=48000\" "
                              "-t 6 -f s16le -ac 2 -ar 48000 " + d / "a.pcm").status, 0);
    ASSERT_EQ(runCommand(ff + "-f s16le -ac 2 -ar 48000 -i " + d / "a.pcm" + " -c:a mp2 -b:a 192k -f mp2 " +
                         d / "a.mp2").status, 0);
  }
  // Deleting a null pointer does nothing, so this also works when set-up stopped before video_ was
  // allocated.
  static void TearDownTestSuite() {
    delete dir_;
    delete video_;
  }

  // Muxes the shared video with the given audio and returns the path of the VOB. Failure is
  // recorded with EXPECT because the ASSERT macros need a function returning void, so the path
  // comes back either way.
  static std::string muxTo(const std::string& name, AudioKind audio, const std::string& audioFile,
                           TitleVobTables* tables) {
    std::string video = *dir_ / "title.m2v";
    std::string vob = *dir_ / name;
    std::string audioPath = *dir_ / audioFile;
    TitleMuxJob job = jobFor(video, vob);
    job.audio = audio;
    // The job holds only a pointer into audioPath, so that string must live until muxTitleVob has
    // returned. With AudioKind::None the file name is ignored.
    if (audio != AudioKind::None) job.audioPath = audioPath.c_str();
    EXPECT_EQ(muxTitleVob(job, tables), 0);
    return vob;
  }

  // Shared by all tests of the suite. Each test reads the common inputs and writes its outputs
  // under names of its own, since nothing is cleared between tests.
  static ScratchDir* dir_;
  static Bytes* video_;
};
ScratchDir* Readers::dir_ = nullptr;
Bytes* Readers::video_ = nullptr;

// Runs libdvdread's NAV readers with stderr captured: its CHECK_VALUE
// messages land there.
std::string readNav(const uint8_t* pack, pci_t* pci, dsi_t* dsi) {
  // Text still buffered from before must go to the real stderr, or it would be taken for a
  // complaint about this pack.
  fflush(stderr);
  std::string templ = (std::filesystem::temp_directory_path() / "qnnavXXXXXX").string();
  char* path = templ.data();
  int fd = mkstemp(path);
  // Keeps the real stderr open under another descriptor while descriptor 2 points to the temporary
  // file; the second dup2 puts it back.
  int saved = dup(2);
  dup2(fd, 2);
  // The libdvdread readers take a pointer to non-const bytes, so they work on a copy of the
  // 2,048-byte pack.
  Bytes copy(pack, pack + 2048);
  // The PCI data follow a 14-byte pack header, a 24-byte system header, a 6-byte packet header and
  // the substream byte: 14 + 24 + 6 + 1 = 45.
  navRead_PCI(pci, copy.data() + 45);
  navRead_DSI(dsi, copy.data() + DSI_START_BYTE);
  // Must come before descriptor 2 is restored, otherwise buffered messages would miss the file and
  // the result would look empty.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string text(reinterpret_cast<const char*>(readFile(path).data()), readFile(path).size());
  unlink(path);
  return text;
}

// Packs a BCD time into one number for comparison. The top two bits of frame_u give the frame rate
// and the rest the frames, so 1 second and 11 frames at 25 a second become 0x00000151.
uint32_t bcdTime(const dvd_time_t& t) {
  return uint32_t(t.hour) << 24 | uint32_t(t.minute) << 16 | uint32_t(t.second) << 8 | t.frame_u;
}

// Checks every NAV pack against the sector list from the multiplexer. The expected values hold
// only for a title at 25 pictures a second, with 12 pictures in each VOBU and a single cell. A
// failed ASSERT ends this helper but not the test that called it.
void checkNavs(const Bytes& vob, const TitleVobTables& t, bool audio) {
  std::vector<Pack> packs = parseVob(vob);
  const std::vector<uint32_t>& s = t.navSectors;
  ASSERT_EQ(t.totalSectors, packs.size());
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_TRUE(packs[s[i]].nav) << i;
    pci_t pci;
    dsi_t dsi;
    std::string complaints = readNav(packs[s[i]].bytes, &pci, &dsi);
    EXPECT_EQ(complaints, "") << "VOBU " << i;
    // The last VOBU has no successor, so it ends where the title ends.
    uint32_t next = i + 1 < s.size() ? s[i + 1] : t.totalSectors;
    // Number of the VOBU's first picture. A picture lasts 90,000 / 25 = 3,600 clock ticks: VOBU 2
    // starts at picture 24, so its clock reference is 86,400 and its start time 20,733 + 86,400 =
    // 107,133.
    uint32_t n = uint32_t(i) * 12;
    EXPECT_EQ(pci.pci_gi.nv_pck_lbn, s[i]);
    EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, s[i]);
    EXPECT_EQ(dsi.dsi_gi.nv_pck_scr, n * 3600);
    EXPECT_EQ(pci.pci_gi.vobu_s_ptm, 20733 + n * 3600);
    EXPECT_EQ(pci.pci_gi.vobu_e_ptm, 20733 + (n + 12) * 3600);
    // The end address counts from the NAV pack and names the last sector itself: a VOBU at sector
    // 0 whose successor is at 7 has 6.
    EXPECT_EQ(dsi.dsi_gi.vobu_ea, next - s[i] - 1) << i;
    // Reference ends lie inside the VOBU, in order.
    EXPECT_GT(dsi.dsi_gi.vobu_1stref_ea, 0u);
    EXPECT_LE(dsi.dsi_gi.vobu_1stref_ea, dsi.dsi_gi.vobu_ea);
    // Zero is taken as no such reference, so the order check is skipped.
    if (dsi.dsi_gi.vobu_2ndref_ea) {
      EXPECT_LE(dsi.dsi_gi.vobu_1stref_ea, dsi.dsi_gi.vobu_2ndref_ea);
    }
    if (dsi.dsi_gi.vobu_3rdref_ea) {
      EXPECT_LE(dsi.dsi_gi.vobu_2ndref_ea, dsi.dsi_gi.vobu_3rdref_ea);
    }
    EXPECT_LE(dsi.dsi_gi.vobu_3rdref_ea, dsi.dsi_gi.vobu_ea);
    EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 1);
    uint32_t seconds = n / 25, frames = n % 25;
    // The minute and hour bytes stay zero because the title is under a minute long. 0x40 marks 25
    // frames a second. VOBU 3 starts at picture 36, which is 1 second and 11 frames, or 0x151.
    uint32_t want = (seconds / 10 << 4 | seconds % 10) << 8 | 0x40 | (frames / 10 << 4 | frames % 10);
    EXPECT_EQ(bcdTime(dsi.dsi_gi.c_eltm), want) << i;
    EXPECT_EQ(bcdTime(pci.pci_gi.e_eltm), want) << i;
    EXPECT_EQ(dsi.sml_pbi.vob_v_s_s_ptm, 20733u);
    EXPECT_EQ(dsi.sml_pbi.vob_v_e_e_ptm, 20733 + t.pictures * 3600);
    const vobu_sri_t& sri = dsi.vobu_sri;
    // Distances are in sectors with the top bit set. Where the cell has no further VOBU, the two
    // video links hold 0xBFFFFFFF, while the table entries below hold plain SRI_END_OF_CELL.
    EXPECT_EQ(sri.next_video, i + 1 < s.size() ? (s[i + 1] - s[i]) | 0x80000000u : 0xBFFFFFFFu);
    EXPECT_EQ(sri.prev_video, i > 0 ? (s[i] - s[i - 1]) | 0x80000000u : 0xBFFFFFFFu);
    // The forward table runs from the farthest VOBU to the nearest, so its last entry, 18, is the
    // next VOBU and entry 4 is 15 ahead. The backward table starts with the nearest: entry 0 is
    // one back, entry 1 two back.
    EXPECT_EQ(sri.next_vobu, sri.fwda[18]);
    EXPECT_EQ(sri.prev_vobu, sri.bwda[0]);
    EXPECT_EQ(sri.fwda[4], i + 15 < s.size() ? (s[i + 15] - s[i]) | 0x80000000u : uint32_t(SRI_END_OF_CELL));
    EXPECT_EQ(sri.bwda[1], i >= 2 ? (s[i] - s[i - 2]) | 0x80000000u : uint32_t(SRI_END_OF_CELL));
    // Zero means no audio pack is named, and bit 0x8000 marks one that does not lie ahead of this
    // NAV pack. Only a plain value is an offset from the NAV pack, and it must land on LPCM (0xBD)
    // or MPEG audio (0xC0).
    if (audio && dsi.synci.a_synca[0] && !(dsi.synci.a_synca[0] & 0x8000)) {
      const Pack& target = packs[s[i] + dsi.synci.a_synca[0]];
      EXPECT_TRUE(target.pes[0].stream == 0xBD || target.pes[0].stream == 0xC0) << i;
    }
    if (!audio) {
      EXPECT_EQ(dsi.synci.a_synca[0], 0);
    }
  }
}

// Error text is merged into the result, so a failed search that prints the result also shows what
// ffprobe complained about. The exit status is not looked at.
std::string probe(const std::string& args) { return runCommand("ffprobe -v error " + args + " 2>&1").out; }

TEST_F(Readers, LpcmTitle) {
  TitleVobTables t;
  std::string vob = muxTo("VTS_01_1.VOB", AudioKind::Lpcm, "a.pcm", &t);
  std::string streams = probe("-show_streams " + vob);
  EXPECT_NE(streams.find("codec_name=mpeg2video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=pcm_dvd"), std::string::npos) << streams;
  EXPECT_NE(streams.find("sample_rate=48000"), std::string::npos);
  std::string packets = probe("-show_packets -select_streams v -of csv=p=0 -show_entries packet=pts,dts " + vob);
  EXPECT_EQ(packets.substr(0, packets.find('\n')), "27933,17133") << packets.substr(0, 200);
  std::string apackets = probe("-show_packets -select_streams a -of csv=p=0 -show_entries packet=pts " + vob);
  // Audio starts at the display time of the title's first picture, so sound and picture begin
  // together.
  EXPECT_EQ(apackets.substr(0, apackets.find('\n')), "20733");

  // With only errors logged, empty output means that ffmpeg read and decoded the whole VOB without
  // complaint.
  EXPECT_EQ(runCommand("ffmpeg -v error -i " + vob + " -f null - 2>&1").out, "");
  std::string copied = *dir_ / "copy.m2v";
  ASSERT_EQ(runCommand("ffmpeg -v error -y -i " + vob + " -map 0:v -c copy -f mpeg2video " + copied).status, 0);
  EXPECT_TRUE(readFile(copied) == *video_) << "video copied out differs";

  std::string decoded = *dir_ / "lpcm.pcm";
  ASSERT_EQ(runCommand("ffmpeg -v error -y -i " + vob + " -map 0:a -f s16le " + decoded).status, 0);
  Bytes pcm = readFile(*dir_ / "a.pcm");
  Bytes back = readFile(decoded);
  // At least 4 seconds of 48-kHz stereo, at 4 bytes a sample pair. The audio ends with the
  // picture, so the result is a prefix of the input; the upper bound also keeps std::equal from
  // reading past pcm.
  ASSERT_GT(back.size(), 48000u * 4 * 4);
  ASSERT_LE(back.size(), pcm.size());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), pcm.begin())) << "LPCM does not decode to the input samples";
  checkNavs(readFile(vob), t, true);
}

TEST_F(Readers, Layer2FileTitle) {
  TitleVobTables t;
  std::string vob = muxTo("VTS_02_1.VOB", AudioKind::MpegFile, "a.mp2", &t);
  std::string streams = probe("-show_streams " + vob);
  EXPECT_NE(streams.find("codec_name=mp2"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=mpeg2video"), std::string::npos) << streams;
  std::string apackets = probe("-show_packets -select_streams a -of csv=p=0 -show_entries packet=pts " + vob);
  EXPECT_EQ(apackets.substr(0, apackets.find('\n')), "20733");
  EXPECT_EQ(runCommand("ffmpeg -v error -i " + vob + " -f null - 2>&1").out, "");
  std::string copied = *dir_ / "copy.mp2";
  ASSERT_EQ(runCommand("ffmpeg -v error -y -i " + vob + " -map 0:a -c copy -f mp2 " + copied).status, 0);
  Bytes mp2 = readFile(*dir_ / "a.mp2");
  Bytes back = readFile(copied);
  // A Layer II frame at 192 kbit/s and 48 kHz holds 1,152 samples, or 24 ms, in 576 bytes, so this
  // asks for more than 2.4 seconds.
  ASSERT_GT(back.size(), 576u * 100);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), mp2.begin())) << "Layer II frames changed";
  checkNavs(readFile(vob), t, true);
}

TEST_F(Readers, VideoOnlyTitle) {
  TitleVobTables t;
  std::string vob = muxTo("VTS_03_1.VOB", AudioKind::None, "", &t);
  EXPECT_EQ(runCommand("ffmpeg -v error -i " + vob + " -f null - 2>&1").out, "");
  std::string streams = probe("-show_streams " + vob);
  EXPECT_EQ(streams.find("codec_type=audio"), std::string::npos);
  checkNavs(readFile(vob), t, false);
}

}  // namespace

// ---- createTitleVts over the disc model ----
namespace {

// Lets ContextPtr release the disc on every way out of a test, including a failed ASSERT.
struct ContextDeleter {
  void operator()(DvdContext* ctx) const { dvdvDeleteDVD(ctx); }
};
using ContextPtr = std::unique_ptr<DvdContext, ContextDeleter>;
ContextPtr newContext() { return ContextPtr(dvdvNewDVD()); }

// The IFO hook is a plain function without a user pointer, so what it sees is kept in a global. A
// test must reset it before use.
struct IfoCall {
  int calls = 0;
  uint32_t menuSectors = 0;
  psmux::AudioKind audio = psmux::AudioKind::None;
  std::vector<uint32_t> navSectors;
  uint32_t pictures = 0;
} ifoCall;

// Stands in for the IFO writer: it copies what the job carries so the test can look at it after
// createTitleVts returns, and reports success only if job.ifo is set.
int recordIfo(const TitleIfoJob& job) {
  ++ifoCall.calls;
  ifoCall.menuSectors = job.menuSectors;
  ifoCall.audio = job.audio;
  ifoCall.navSectors = job.tables->navSectors;
  ifoCall.pictures = job.tables->pictures;
  return job.ifo ? 0 : -1;
}

// Reads the bytes in the host's order, which fits ffmpeg's s16le output on a little-endian
// machine. An odd last byte is dropped.
std::vector<int16_t> samplesOf(const Bytes& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// SNR of channel ch of `got` against `want`, at the lag that fits best.
double bestSnr(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int ch) {
  // Codec delay shifts the decoded sound by an unknown amount, so each lag up to 2,999 samples is
  // tried and the best ratio kept. Seconds 1 to 3 are compared, every third sample to save time.
  // `got` must hold about 147,000 samples a channel; the floor of 1e-9 avoids a division by zero
  // on an exact match.
  double best = -100;
  size_t from = 48000, to = 48000 * 3;
  for (size_t lag = 0; lag < 3000; ++lag) {
    double sig = 0, err = 0;
    for (size_t k = from; k < to; k += 3) {
      double a = want[2 * k + size_t(ch)], b = got[2 * (k + lag) + size_t(ch)];
      sig += a * a;
      err += (a - b) * (a - b);
    }
    best = std::max(best, 10 * std::log10(sig / std::max(err, 1e-9)));
  }
  return best;
}

TEST_F(Readers, TitleVtsWithChaptersCellsAndTheIfoHook) {
  ContextPtr disc = newContext();
  ASSERT_TRUE(disc);
  dvdvSetVideoMode(disc.get(), 0);
  dvdvAddChapter(disc.get(), 24);
  dvdvAddChapter(disc.get(), 60);
  // Two chapter starts inside the title cut it into three cells; a null disc counts as one cell.
  EXPECT_EQ(countTitleCells(disc.get()), 3u);
  EXPECT_EQ(countTitleCells(nullptr), 1u);
  ifoCall = IfoCall{};
  setTitleIfoWriter(recordIfo);
  std::string vob = *dir_ / "VTS_04_1.VOB", ifo = *dir_ / "VTS_04_0.IFO";
  std::string video = *dir_ / "title.m2v", audio = *dir_ / "a.pcm";
  ASSERT_EQ(createTitleVts(disc.get(), video.c_str(), audio.c_str(), vob.c_str(), ifo.c_str(), 17, nullptr), 0);
  // The hook is not tied to a disc, so it is taken off here to keep it out of later titles.
  setTitleIfoWriter(nullptr);
  EXPECT_EQ(ifoCall.calls, 1);
  EXPECT_EQ(ifoCall.menuSectors, 17u);
  EXPECT_EQ(ifoCall.audio, psmux::AudioKind::Lpcm);
  EXPECT_EQ(disc->lastTitleSetFrames, ifoCall.pictures);
  EXPECT_TRUE(std::filesystem::exists(ifo));

  Bytes vobBytes = readFile(vob);
  std::vector<Pack> packs = parseVob(vobBytes);
  const std::vector<uint32_t>& s = ifoCall.navSectors;
  ASSERT_GE(s.size(), 7u);
  const uint8_t cells[7] = {1, 1, 2, 2, 2, 3, 3};  // chapters start at pictures 24 and 60
  // Pictures since the start of the cell, not of the title. VOBU 4 starts at picture 48, 24
  // pictures into the cell that began at 24, giving 0x64. All values are below 25, so comparing
  // frame_u alone is enough.
  const uint32_t elapsed[7] = {0, 12, 0, 12, 24, 0, 12};
  for (size_t i = 0; i < 7; ++i) {
    pci_t pci;
    dsi_t dsi;
    EXPECT_EQ(readNav(packs[s[i]].bytes, &pci, &dsi), "");
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, cells[i]) << i;
    EXPECT_EQ(dsi.dsi_gi.c_eltm.frame_u, 0x40 | (elapsed[i] / 10 << 4 | elapsed[i] % 10)) << i;
    // Search links stop at cell borders: VOBUs 1 and 4 have no next video and VOBUs 2 and 5 no
    // previous one, although the title goes on. VOBU 6 is not a last one, because cell 3 continues
    // behind it.
    bool lastOfCell = i == 1 || i == 4;
    bool firstOfCell = i == 0 || i == 2 || i == 5;
    EXPECT_EQ(dsi.vobu_sri.next_video == 0xBFFFFFFFu, lastOfCell) << i;
    EXPECT_EQ(dsi.vobu_sri.prev_video == 0xBFFFFFFFu, firstOfCell) << i;
  }
}

TEST_F(Readers, TitleVtsEncodesPcmToLayer2) {
  ContextPtr disc = newContext();
  dvdvSetAudioMode(disc.get(), 1);
  // Upper-case ".MP2" is not a Layer II file: read as PCM and encoded.
  std::filesystem::copy_file(*dir_ / "a.pcm", *dir_ / "tone.MP2");
  std::string vob = *dir_ / "VTS_05_1.VOB", video = *dir_ / "title.m2v", audio = *dir_ / "tone.MP2";
  ASSERT_EQ(createTitleVts(disc.get(), video.c_str(), audio.c_str(), vob.c_str(), nullptr, 0, nullptr), 0);
  std::string streams = probe("-show_streams " + vob);
  EXPECT_NE(streams.find("codec_name=mp2"), std::string::npos) << streams;
  EXPECT_EQ(runCommand("ffmpeg -v error -i " + vob + " -f null - 2>&1").out, "");
  std::string decoded = *dir_ / "enc.pcm";
  ASSERT_EQ(runCommand("ffmpeg -v error -y -i " + vob + " -map 0:a -f s16le " + decoded).status, 0);
  std::vector<int16_t> want = samplesOf(readFile(*dir_ / "a.pcm")), got = samplesOf(readFile(decoded));
  // Four seconds a channel, more than bestSnr reads at its largest lag.
  ASSERT_GT(got.size(), size_t(48000 * 2 * 4));
  // Each channel keeps its own tone: 440 Hz first, 1,250 Hz second.
  // Measured 80.9 and 74.6 dB.
  for (int ch = 0; ch < 2; ++ch) EXPECT_GT(bestSnr(want, got, ch), 70.0) << "channel " << ch;
}

// PCM that runs out before the video: the packs the encoder cannot fill
// carry silent frames that decode cleanly.
TEST_F(Readers, TitleVtsShortPcmEndsInSilentFrames) {
  ContextPtr disc = newContext();
  dvdvSetAudioMode(disc.get(), 1);
  Bytes pcm = readFile(*dir_ / "a.pcm");
  // One second of stereo at 4 bytes a sample pair, against 4.8 seconds of video.
  pcm.resize(48000 * 4);
  writeFile(*dir_ / "short.pcm", pcm);
  std::string vob = *dir_ / "VTS_07_1.VOB", video = *dir_ / "title.m2v", audio = *dir_ / "short.pcm";
  ASSERT_EQ(createTitleVts(disc.get(), video.c_str(), audio.c_str(), vob.c_str(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(runCommand("ffmpeg -v error -i " + vob + " -f null - 2>&1").out, "");
  std::string decoded = *dir_ / "short_back.pcm";
  ASSERT_EQ(runCommand("ffmpeg -v error -y -i " + vob + " -map 0:a -f s16le " + decoded).status, 0);
  Bytes back = readFile(decoded);
  ASSERT_GT(back.size(), size_t(48000 * 4 * 3));
  size_t nonzero = 0;
  // The 8,192 bytes behind the first second are 2,048 sample pairs, left out because codec delay
  // carries the end of the tone past the cut. From there on every byte must be zero.
  for (size_t k = 48000 * 4 + 8192; k < back.size(); ++k) nonzero += back[k] != 0;
  EXPECT_EQ(nonzero, 0u);
}

// A null VOB path, an IFO in a folder that does not exist and a missing video must each give -1.
// The null audio path is no error in itself: the last call succeeds with one.
TEST_F(Readers, TitleVtsFailures) {
  ContextPtr disc = newContext();
  std::string vob = *dir_ / "VTS_06_1.VOB", video = *dir_ / "title.m2v";
  std::string noDir = *dir_ / "none/VTS_06_0.IFO", missing = *dir_ / "missing.m2v";
  EXPECT_EQ(createTitleVts(disc.get(), video.c_str(), nullptr, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(createTitleVts(disc.get(), video.c_str(), nullptr, vob.c_str(), noDir.c_str(), 0, nullptr), -1);
  EXPECT_EQ(createTitleVts(disc.get(), missing.c_str(), nullptr, vob.c_str(), nullptr, 0, nullptr), -1);
  // Without a disc: 25 frames a second, one cell.
  ASSERT_EQ(createTitleVts(nullptr, video.c_str(), nullptr, vob.c_str(), nullptr, 0, nullptr), 0);
}

}  // namespace
