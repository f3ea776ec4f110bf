// Both passes of a title VOB on hand-built elementary streams: clock
// references and time stamps of every pack, VOBU cuts, NAV fields, audio
// packs, VOB pieces and the failures that must end the job.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "common/filesizelimit.h"
#include "logger_capture.h"
#include "muxtestutil.h"

using namespace psmux;
using namespace muxtest;

namespace {

struct Muxed {
  int result = 0;
  TitleVobTables tables;
  Bytes vob;
  std::vector<Pack> packs;
};

Muxed mux(const ScratchDir& dir, const Bytes& video, TitleMuxJob job, const std::string& vobName = "VTS_01_1.VOB") {
  std::string videoPath = dir / "title.m2v";
  std::string vobPath = dir / vobName;
  writeFile(videoPath, video);
  job.videoPath = videoPath.c_str();
  job.vobPath = vobPath.c_str();
  if (!job.io.open) job.io = stdioFileOps();
  Muxed m;
  m.result = muxTitleVob(job, &m.tables);
  m.vob = readFile(vobPath);
  m.packs = parseVob(m.vob);
  return m;
}

constexpr uint64_t T = 3600;
constexpr uint64_t P0 = 20733;

TEST(TitleVob, VideoOnlyVobusClockAndNavFields) {
  ScratchDir dir;
  Bytes video = uniformStream(3, 12, 1000);  // 12,020 bytes a GOP
  Muxed m = mux(dir, video, jobFor("", ""));
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.tables.navSectors, (std::vector<uint32_t>{0, 7, 14}));
  EXPECT_EQ(m.tables.totalSectors, 21u);
  EXPECT_EQ(m.tables.pictures, 36u);
  ASSERT_EQ(m.packs.size(), 21u);
  EXPECT_EQ(streamPayload(m.packs, 0xE0), video);

  for (uint32_t v = 0; v < 3; ++v) {
    uint32_t nav = v * 7, n = v * 12;
    const Pack& np = m.packs[nav];
    ASSERT_TRUE(np.nav);
    EXPECT_EQ(np.scrBase, n * T);
    EXPECT_EQ(np.scrExt, 0u);
    EXPECT_EQ(np.bytes[14 + 9], 0x00) << "audio bound";
    const Pack& first = m.packs[nav + 1];
    EXPECT_EQ(first.scrBase, n * T + 146);
    EXPECT_EQ(first.scrExt, 86u);
    ASSERT_TRUE(first.pes[0].hasPts && first.pes[0].hasDts);
    EXPECT_EQ(first.pes[0].pts, P0 + (n + 2) * T);
    EXPECT_EQ(first.pes[0].dts, P0 + (n + 2) * T - 3 * T);
    EXPECT_EQ(first.pes[0].headerData, v == 0 ? 13u : 10u);
    // The first chunk holds the next picture start too: the shorter step.
    EXPECT_EQ(m.packs[nav + 2].scrBase, n * T + 292);
    EXPECT_EQ(m.packs[nav + 2].scrExt, 108u);
    for (uint32_t k = nav + 2; k < nav + 7; ++k) EXPECT_FALSE(m.packs[k].pes[0].hasPts);
    // The VOBU's last pack ends at the cut with a padding packet.
    EXPECT_EQ(m.packs[nav + 6].pes.back().stream, 0xBE);

    const uint8_t* b = np.bytes;
    EXPECT_EQ(be32(b + 45), nav);
    EXPECT_EQ(be32(b + 57), P0 + n * T);
    EXPECT_EQ(be32(b + 61), P0 + (n + 12) * T);
    EXPECT_EQ(be32(b + 1031), n * T);
    EXPECT_EQ(be32(b + 1035), nav);
    EXPECT_EQ(be32(b + 1039), 6u) << "VOBU end address";
    // Picture starts of GOP positions 1, 4 and 7 lie in video packs 1, 2 and 4.
    EXPECT_EQ(be32(b + 1043), 1u);
    EXPECT_EQ(be32(b + 1047), 2u);
    EXPECT_EQ(be32(b + 1051), 4u);
    EXPECT_EQ(be16(b + 1055), 1u);
    EXPECT_EQ(b[1058], 1);
    const uint32_t elapsed[3] = {0x40, 0x52, 0x64};  // 0, 12 and 24 frames
    EXPECT_EQ(be32(b + 1059), elapsed[v]);
    EXPECT_EQ(be32(b + 1075), P0);
    EXPECT_EQ(be32(b + 1079), P0 + 36 * T);
    EXPECT_EQ(be32(b + 1265), v < 2 ? 0x80000007u : 0xBFFFFFFFu);
    EXPECT_EQ(be32(b + 1265 + 4 * 41), v > 0 ? 0x80000007u : 0xBFFFFFFFu);
    for (int k = 1433; k < 1577; ++k) ASSERT_EQ(b[k], 0) << "no audio synchronisation without audio";
  }
}

// Picture sizes chosen so that a VOBU's last pack has 5 free bytes (header
// stuffing) and the next VOBU's last one many (padding packet).
TEST(TitleVob, StuffingBelowEightFreeBytesPaddingAbove) {
  ScratchDir dir;
  Bytes video;
  std::vector<int> sizes(12, 500);
  sizes[11] = 537;  // 6,057 bytes: 2,012 + 2,025 + 2,020
  appendGop(video, sizes);
  appendGop(video, std::vector<int>(12, 500));
  Muxed m = mux(dir, video, jobFor("", ""));
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.tables.navSectors, (std::vector<uint32_t>{0, 4}));
  const Pack& stuffed = m.packs[3];
  ASSERT_EQ(stuffed.pes.size(), 1u);
  EXPECT_EQ(stuffed.pes[0].headerData, 5u);
  EXPECT_EQ(stuffed.pes[0].length, 2028u);
  const Pack& last = m.packs.back();
  EXPECT_EQ(last.pes.back().stream, 0xBE);
  EXPECT_EQ(streamPayload(m.packs, 0xE0), video);
}

// GOPs of other lengths than the disc's, up to the format's 15 pictures:
// every one is a VOBU of its own, timed by its own pictures.
TEST(TitleVob, GopsOfAnyLengthUpToTheFormatsLimit) {
  ScratchDir dir;
  const std::vector<int> lengths{14, 3, 15, 1, 12, 5};
  Bytes video;
  for (int n : lengths) appendGop(video, std::vector<int>(size_t(n), 800));
  loggerCaptureClear();
  Muxed m = mux(dir, video, jobFor("", ""));
  ASSERT_EQ(m.result, 0);
  ASSERT_EQ(m.tables.navSectors.size(), lengths.size());
  EXPECT_EQ(m.tables.pictures, 50u);
  EXPECT_EQ(streamPayload(m.packs, 0xE0), video);
  uint64_t n = 0;
  for (size_t v = 0; v < lengths.size(); ++v) {
    const uint32_t nav = m.tables.navSectors[v];
    const uint8_t* b = m.packs[nav].bytes;
    EXPECT_EQ(m.packs[nav].scrBase, n * T) << v;
    EXPECT_EQ(be32(b + 57), P0 + n * T) << v;
    EXPECT_EQ(be32(b + 61), P0 + (n + uint64_t(lengths[v])) * T) << v;
    EXPECT_EQ(be32(b + 1079), P0 + 50 * T) << v;
    // The I picture is shown at its place in the GOP, behind the B pictures
    // that lead it (none in a GOP of one or two pictures).
    const Pes& first = m.packs[nav + 1].pes[0];
    const uint64_t lead = lengths[v] >= 3 ? 2 : lengths[v] - 1;
    EXPECT_EQ(first.pts, P0 + (n + lead) * T) << v;
    EXPECT_EQ(first.dts, P0 + n * T - T) << v;
    n += uint64_t(lengths[v]);
  }
  for (const LogEvent& e : loggerCaptured()) EXPECT_GT(e.level, 4) << e.text;
}

// ffmpeg's own patterns: a closed first GOP of 10 pictures (I P B B ...),
// then open ones of 12, and streams without B pictures. Each VOBU's time
// stamps follow its pictures' coded order, and its reference ends name the
// first three I or P pictures.
TEST(TitleVob, ClosedAndOpenGopsAndStreamsWithoutBPictures) {
  auto gop = [](Bytes& s, const std::vector<CodedPicture>& order) {
    const uint8_t seq[12] = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81};
    const uint8_t gopHeader[8] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
    s.insert(s.end(), seq, seq + 12);
    s.insert(s.end(), gopHeader, gopHeader + 8);
    for (const CodedPicture& p : order) {
      appendPictureHeader(s, p);
      for (int b = 8; b < 1900; ++b) s.push_back(uint8_t(0x40 + b % 0x3F));
    }
  };
  const std::vector<CodedPicture> closed{{1, 0}, {2, 3}, {3, 1}, {3, 2}, {2, 6}, {3, 4}, {3, 5}, {2, 9}, {3, 7}, {3, 8}};
  std::vector<CodedPicture> plain;
  for (int k = 0; k < 12; ++k) plain.push_back({k == 0 ? 1 : 2, k});
  Bytes video;
  gop(video, closed);
  gop(video, ibbpOrder(12));
  gop(video, plain);
  ScratchDir dir;
  Muxed m = mux(dir, video, jobFor("", ""));
  ASSERT_EQ(m.result, 0);
  ASSERT_EQ(m.tables.navSectors.size(), 3u);
  const uint64_t starts[3] = {0, 10, 22}, shown[3] = {0, 12, 22};
  for (int v = 0; v < 3; ++v) {
    const uint32_t nav = m.tables.navSectors[size_t(v)];
    const Pes& first = m.packs[nav + 1].pes[0];
    EXPECT_EQ(first.pts, P0 + shown[v] * T) << v;
    EXPECT_EQ(first.dts, P0 + starts[v] * T - T) << v;
    // Where each of the first three references ends: the pack holding the
    // start of the picture behind it. Pictures are 1,900 bytes; the VOBU's
    // first pack holds 2,012 bytes of the GOP in the title's first VOBU and
    // 2,015 in the others.
    const uint32_t headers = 20, firstPack = v == 0 ? 2012 : 2015;
    const int ends[3][3] = {{0, 1, 4}, {0, 3, 6}, {0, 1, 2}};  // pictures in coded order
    for (int k = 0; k < 3; ++k) {
      const uint32_t byte = headers + uint32_t(ends[v][k] + 1) * 1900;  // where the next picture starts
      const uint32_t pack = byte < firstPack ? 1 : 2 + (byte - firstPack) / 2025;
      EXPECT_EQ(be32(m.packs[nav].bytes + 1043 + 4 * k), pack) << v << " " << k;
    }
  }
}

TEST(TitleVob, OpenVideoPackAtStreamEndIsWrittenAndCounted) {
  ScratchDir dir;
  Bytes video = uniformStream(2, 12, 1000);
  video.resize(video.size() - 300);  // the stream ends inside a pack
  Muxed m = mux(dir, video, jobFor("", ""));
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(streamPayload(m.packs, 0xE0), video);
  EXPECT_EQ(m.tables.totalSectors, m.packs.size());
  const uint8_t* lastNav = m.packs[m.tables.navSectors.back()].bytes;
  EXPECT_EQ(be32(lastNav + 1039), m.tables.totalSectors - m.tables.navSectors.back() - 1);
}

Bytes rampPcm(size_t bytes) {
  Bytes pcm(bytes);
  std::mt19937 rng(7);
  for (auto& b : pcm) b = uint8_t(rng());
  return pcm;
}

TEST(TitleVob, LpcmPacksAndTheirSamples) {
  ScratchDir dir;
  Bytes video = uniformStream(6, 12, 3000);
  Bytes pcm = rampPcm(48000 * 4 * 3);
  writeFile(dir / "a.pcm", pcm);
  std::string audioPath = dir / "a.pcm";
  TitleMuxJob job = jobFor("", "");
  job.audio = AudioKind::Lpcm;
  job.audioPath = audioPath.c_str();
  Muxed m = mux(dir, video, job);
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(streamPayload(m.packs, 0xE0), video);

  uint32_t n = 0;
  Bytes samples;
  std::vector<uint32_t> perVobu(m.tables.navSectors.size(), 0);
  std::vector<uint32_t> firstPack(m.tables.navSectors.size(), 0);
  size_t vobu = 0;
  for (size_t s = 0; s < m.packs.size(); ++s) {
    const Pack& pk = m.packs[s];
    if (pk.nav) {
      vobu = size_t(std::find(m.tables.navSectors.begin(), m.tables.navSectors.end(), s) - m.tables.navSectors.begin());
      EXPECT_EQ(pk.bytes[14 + 9], 0x04) << "audio bound";
      continue;
    }
    if (pk.pes[0].stream != 0xBD) continue;
    const Pes& e = pk.pes[0];
    ASSERT_EQ(e.substream, 0xA0);
    const size_t payload = e.payloadEnd - e.payloadStart;
    // Only the title's last pack may be shorter: the audio ends with the picture.
    if (s + 1 < m.packs.size()) {
      ASSERT_EQ(payload, 2008u) << s;
    }
    const uint8_t* h = pk.bytes + 33;
    LpcmPacket l = lpcmPacket(n, int(payload));
    EXPECT_EQ(h[1], l.frameHeaders);
    EXPECT_EQ(be16(h + 2), l.firstAccessUnit);
    EXPECT_EQ(h[4], l.frameNumber);
    EXPECT_EQ(e.pts, lpcmPtsAfter(n));
    EXPECT_EQ(pk.bytes[21], n == 0 ? 0x81 : 0x80);
    samples.insert(samples.end(), pk.bytes + 40, pk.bytes + 40 + payload);
    if (perVobu[vobu]++ == 0) firstPack[vobu] = uint32_t(s - m.tables.navSectors[vobu]);
    ++n;
  }
  ASSERT_GT(n, 60u);
  // 72 pictures at 25 a second: 2.88 s of 48-kHz stereo, every sample.
  EXPECT_EQ(samples.size(), 138240u * 4);
  // Big-endian samples, first channel first.
  for (size_t k = 0; k + 1 < samples.size(); k += 2) {
    ASSERT_EQ(samples[k], pcm[k + 1]) << k;
    ASSERT_EQ(samples[k + 1], pcm[k]) << k;
  }
  // Audio synchronisation: VOBU 0's audio starts with its first audio pack.
  const uint8_t* nav0 = m.packs[0].bytes;
  EXPECT_EQ(be16(nav0 + 1433), firstPack[0]);
  int64_t balance = 0;
  for (size_t v = 0; v < perVobu.size(); ++v) {
    const uint8_t* nav = m.packs[m.tables.navSectors[v]].bytes;
    uint32_t sync = be16(nav + 1433);
    if (balance <= 0 && -balance / 2008 < perVobu[v]) {
      EXPECT_LT(sync & 0x8000, 1u) << v;
      const Pack& target = m.packs[m.tables.navSectors[v] + sync];
      EXPECT_EQ(target.pes[0].stream, 0xBD) << v;
    }
    if (balance > 0) {
      EXPECT_EQ(sync & 0x8000, 0x8000u) << v;
    }
    balance += int64_t(perVobu[v]) * 2008 - 92160;
  }
}

// 84 NTSC pictures are due 538,140 bytes of samples: the pack that holds the
// last of them keeps 2,004 of its 2,008, too few left over for a padding
// packet. It is filled with silence instead, and every pack still parses.
TEST(TitleVob, LpcmPackCutJustShortOfItsEndIsFilledWithSilence) {
  ScratchDir dir;
  Bytes video = uniformStream(7, 12, 3000);
  Bytes pcm = rampPcm(48000 * 4 * 4);
  writeFile(dir / "a.pcm", pcm);
  std::string audioPath = dir / "a.pcm";
  TitleMuxJob job = jobFor("", "");
  job.timing = ntscTiming();
  job.audio = AudioKind::Lpcm;
  job.audioPath = audioPath.c_str();
  Muxed m = mux(dir, video, job);
  ASSERT_EQ(m.result, 0);
  ASSERT_EQ(m.vob.size() % 2048, 0u);
  EXPECT_EQ(m.packs.size() * 2048, m.vob.size());
  Bytes samples;
  for (const Pack& pk : m.packs) {
    if (pk.nav || pk.pes.empty() || pk.pes[0].stream != 0xBD) continue;
    const Pes& e = pk.pes[0];
    samples.insert(samples.end(), pk.bytes + e.payloadStart, pk.bytes + e.payloadEnd);
  }
  ASSERT_GE(samples.size(), 538140u);
  for (size_t k = 0; k + 1 < 538140; k += 2) {
    ASSERT_EQ(samples[k], pcm[k + 1]) << k;
    ASSERT_EQ(samples[k + 1], pcm[k]) << k;
  }
  for (size_t k = 538140; k < samples.size(); ++k) ASSERT_EQ(samples[k], 0) << k;
}

TEST(TitleVob, LayerIIFilePayloadRunsAndSilentTail) {
  ScratchDir dir;
  Bytes video = uniformStream(8, 12, 3000);
  Bytes mp2 = rampPcm(576 * 30);  // shorter than the video: the rest stays silent
  writeFile(dir / "a.mp2", mp2);
  std::string audioPath = dir / "a.mp2";
  TitleMuxJob job = jobFor("", "");
  job.audio = AudioKind::MpegFile;
  job.audioPath = audioPath.c_str();
  Muxed m = mux(dir, video, job);
  ASSERT_EQ(m.result, 0);
  std::vector<size_t> sizes;
  Bytes payload;
  for (const Pack& pk : m.packs) {
    if (pk.nav || pk.pes[0].stream != 0xC0) continue;
    const Pes& e = pk.pes[0];
    sizes.push_back(e.payloadEnd - e.payloadStart);
    EXPECT_EQ(e.pts, mpegPtsAfter(payload.size()));
    EXPECT_EQ(pk.pes.size(), sizes.back() == 2020 || sizes.size() == 1 ? 1u : 2u);
    payload.insert(payload.end(), pk.bytes + e.payloadStart, pk.bytes + e.payloadEnd);
  }
  ASSERT_GE(sizes.size(), 12u);
  EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 12),
            (std::vector<size_t>{2017, 2020, 2020, 2020, 2020, 1423, 2020, 2020, 2020, 2020, 2020, 1420}));
  ASSERT_GT(payload.size(), mp2.size());
  EXPECT_TRUE(std::equal(mp2.begin(), mp2.end(), payload.begin()));
  Bytes silence(payload.size() - mp2.size());
  fillSilentLayer2(silence.data(), silence.size(), mp2.size());
  EXPECT_TRUE(std::equal(silence.begin(), silence.end(), payload.begin() + std::ptrdiff_t(mp2.size())));
}

TEST(TitleVob, PiecesSplitByteForByteAndTheTenthIsRefused) {
  ScratchDir dir;
  Bytes video = uniformStream(3, 12, 1000);  // 21 sectors
  Muxed whole = mux(dir, video, jobFor("", ""), "VTS_02_1.VOB");
  ASSERT_EQ(whole.result, 0);
  TitleMuxJob job = jobFor("", "");
  job.pieceSectors = 5;
  Muxed split = mux(dir, video, job);
  ASSERT_EQ(split.result, 0);
  EXPECT_EQ(split.tables.pieces, 5u);
  Bytes joined;
  for (int k = 1; k <= 5; ++k) {
    Bytes piece = readFile(dir / ("VTS_01_" + std::to_string(k) + ".VOB"));
    EXPECT_EQ(piece.size(), k < 5 ? 5u * 2048 : 2048u) << k;
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  ASSERT_EQ(joined.size(), whole.vob.size());
  for (size_t k = 0; k < joined.size(); ++k) ASSERT_EQ(joined[k], whole.vob[k]) << "byte " << k;

  job.pieceSectors = 2;  // 21 sectors would need eleven pieces
  loggerCaptureClear();
  Muxed refused = mux(dir, video, job, "VTS_03_1.VOB");
  EXPECT_EQ(refused.result, -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "VTS_03_:.VOB"));
}

// With the stdio defaults the pieces are written new and renamed in once
// the whole title is done: a disk that fills part-way, or a process killed
// mid-write, leaves the previous pieces whole, and a shorter title that
// succeeds takes the longer one's extra pieces away.
TEST(TitleVob, StdioPiecesReplaceTheOldOnesOnlyWhenTheTitleIsWhole) {
  ScratchDir dir;
  auto folder = [&] {
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().filename() != "title.m2v") files[e.path().filename().string()] = readFile(e.path().string());
    return files;
  };
  TitleMuxJob job = jobFor("", "");
  job.pieceSectors = 5;
  job.newFiles = true;
  ASSERT_EQ(mux(dir, uniformStream(3, 12, 1000), job).result, 0);
  const auto previous = folder();
  ASSERT_EQ(previous.size(), 5u);

  const Bytes other = uniformStream(3, 12, 900);
  {
    FileSizeLimit fullDisk(3 * 2048);
    EXPECT_EQ(mux(dir, other, job).result, -1);
  }
  EXPECT_TRUE(folder() == previous) << "full disk";

  // Killed at the write that passes the limit, as by a signal mid-write.
  writeFile(dir / "title.m2v", other);
  const std::string videoPath = dir / "title.m2v", vobPath = dir / "VTS_01_1.VOB";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none{0, 0}, limit{3 * 2048, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &none);
    signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &limit);
    TitleMuxJob killed = job;
    killed.videoPath = videoPath.c_str();
    killed.vobPath = vobPath.c_str();
    TitleVobTables t;
    muxTitleVob(killed, &t);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  for (const auto& [name, bytes] : previous) EXPECT_TRUE(readFile(dir / name) == bytes) << name;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().find(".VOB.") != std::string::npos) std::filesystem::remove(e.path());

  Muxed shorter = mux(dir, uniformStream(1, 12, 1000), job);
  ASSERT_EQ(shorter.result, 0);
  ASSERT_EQ(shorter.tables.pieces, 2u);
  const auto now = folder();
  EXPECT_EQ(now.size(), 2u);
  EXPECT_TRUE(now.at("VTS_01_1.VOB") == shorter.vob);
}

TEST(TitleVob, VobuLimitEndsTheTitleCleanly) {
  ScratchDir dir;
  TitleMuxJob job = jobFor("", "");
  job.vobuLimit = 2;
  Muxed m = mux(dir, uniformStream(4, 12, 1000), job);
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.tables.navSectors.size(), 2u);
  EXPECT_EQ(m.tables.pictures, 24u);
  EXPECT_EQ(m.tables.totalSectors, 14u);
  EXPECT_EQ(be32(m.packs[7].bytes + 1039), 6u);
}

// A GOP longer than the format allows (15 pictures at 25 a second, 18 at 30)
// is refused with its place named; one of the limit passes.
TEST(TitleVob, GopLongerThanTheFormatAllowsStopsTheJob) {
  struct Case {
    bool ntsc;
    int pictures;
    int result;
  } cases[] = {{false, 16, -1}, {false, 15, 0}, {true, 19, -1}, {true, 18, 0}, {false, 72, -1}};
  for (const Case& c : cases) {
    ScratchDir dir;
    Bytes pcm(48000 * 4 * 4);
    writeFile(dir / "a.pcm", pcm);
    std::string audioPath = dir / "a.pcm";
    TitleMuxJob job = jobFor("", "");
    if (c.ntsc) job.timing = ntscTiming();
    job.audio = AudioKind::Lpcm;
    job.audioPath = audioPath.c_str();
    Bytes video = uniformStream(1, 12, 500);
    appendGop(video, std::vector<int>(size_t(c.pictures), 500));
    appendGop(video, std::vector<int>(12, 500));
    loggerCaptureClear();
    EXPECT_EQ(mux(dir, video, job).result, c.result) << c.pictures;
    bool named = false;
    for (const LogEvent& e : loggerCaptured())
      named |= e.text.find("GOP of " + std::to_string(c.pictures) + " pictures at picture 12") != std::string::npos;
    EXPECT_EQ(named, c.result != 0) << c.pictures;
  }
}

// File functions that fail on request.
struct Faults {
  int failWriteAt = -1;  // index of the write that comes back short
  int failSeekAt = -1;
  bool failRead = false;
  std::string failOpenOf;
  int writes = 0, seeks = 0, opens = 0, closes = 0;
} faults;

void* faultOpen(const char* p, const char* m, uintptr_t user) {
  EXPECT_EQ(user, 0x5EEDu);
  ++faults.opens;
  if (!faults.failOpenOf.empty() && std::string(p).find(faults.failOpenOf) != std::string::npos) return nullptr;
  return std::fopen(p, m);
}
long faultRead(void* b, size_t s, size_t c, void* f) {
  if (faults.failRead) return -1;
  return long(std::fread(b, s, c, static_cast<FILE*>(f)));
}
long faultWrite(const void* b, size_t s, size_t c, void* f) {
  if (faults.writes++ == faults.failWriteAt) return long(c / 2);
  return long(std::fwrite(b, s, c, static_cast<FILE*>(f)));
}
int faultClose(void* f) {
  ++faults.closes;
  return std::fclose(static_cast<FILE*>(f));
}
int faultSeek(void* f, int32_t o, int w) {
  if (faults.seeks++ == faults.failSeekAt) return -1;
  return std::fseek(static_cast<FILE*>(f), o, w);
}

TEST(TitleVob, EveryFailedFileCallFailsTheJob) {
  struct Case {
    const char* what;
    Faults f;
    bool withAudio;
  } cases[] = {
      {"short pack write", {3, -1, false, "", 0, 0, 0, 0}, false},
      {"short NAV patch", {23, -1, false, "", 0, 0, 0, 0}, false},
      {"failed seek", {-1, 2, false, "", 0, 0, 0, 0}, false},
      {"failed video read", {-1, -1, true, "", 0, 0, 0, 0}, false},
      {"second piece", {-1, -1, false, "VTS_01_2", 0, 0, 0, 0}, false},
      {"audio input", {-1, -1, false, "missing.pcm", 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    faults = c.f;
    TitleMuxJob job = jobFor("", "");
    job.io = FileOps{faultOpen, faultRead, faultWrite, faultClose, faultSeek, 0x5EED};
    job.pieceSectors = 15;
    std::string audioPath = dir / "missing.pcm";
    if (c.withAudio) {
      job.audio = AudioKind::Lpcm;
      job.audioPath = audioPath.c_str();
    }
    Muxed m = mux(dir, uniformStream(3, 12, 1000), job);
    EXPECT_EQ(m.result, -1) << c.what;
    EXPECT_EQ(faults.opens - (c.f.failOpenOf.empty() ? 0 : 1), faults.closes) << c.what << ": one close per open";
    if (c.withAudio) {
      EXPECT_TRUE(m.vob.empty()) << "nothing written before the audio is known readable";
    }
  }
  faults = Faults{};
  ScratchDir dir;
  TitleMuxJob job = jobFor("", "");
  job.io = FileOps{faultOpen, faultRead, faultWrite, faultClose, faultSeek, 0x5EED};
  EXPECT_EQ(mux(dir, uniformStream(2, 12, 1000), job).result, 0);
  EXPECT_EQ(faults.opens, faults.closes);
  TitleVobTables t;
  job.vobPath = nullptr;
  EXPECT_EQ(muxTitleVob(job, &t), -1);
}

TEST(TitleVob, PiecePathDigit) {
  char p[] = "x/VIDEO_TS/VTS_01_1.VOB";
  EXPECT_TRUE(piecePath(p, sizeof p - 1, 2));
  EXPECT_STREQ(p, "x/VIDEO_TS/VTS_01_2.VOB");
  char shortPath[] = "a1.VOB";
  EXPECT_FALSE(piecePath(shortPath, sizeof shortPath - 1, 2));
  EXPECT_FALSE(piecePath(p, sizeof p - 1, 10));
}

}  // namespace

namespace {

TEST(TitleVob, NtscClockAndElapsedTimeBits) {
  ScratchDir dir;
  TitleMuxJob job = jobFor("", "");
  job.timing = ntscTiming();
  Muxed m = mux(dir, uniformStream(3, 15, 900), job);
  ASSERT_EQ(m.result, 0);
  ASSERT_EQ(m.tables.navSectors.size(), 3u);
  for (uint32_t v = 0; v < 3; ++v) {
    const Pack& nav = m.packs[m.tables.navSectors[v]];
    EXPECT_EQ(nav.scrBase, v * 15 * 3003u);
    EXPECT_EQ(be32(nav.bytes + 61), 20733 + (v * 15 + 15) * 3003u);
    EXPECT_EQ(nav.bytes[1062] & 0xC0, 0xC0);
    EXPECT_EQ(m.packs[m.tables.navSectors[v] + 1].pes[0].pts, 20733 + (v * 15 + 2) * 3003u);
  }
}

// A title past the real piece size: 1 GiB of generated video into sinks that
// keep only the NAV packs and the patches of the second pass.
struct Sinks {
  uint64_t generated = 0, videoBytes = 0;
  std::vector<std::string> opened;
  std::vector<uint64_t> pieceBytes;
  std::vector<uint64_t> patchPositions[3];
} sinks;

struct SinkFile {
  int kind;  // 0 video, 1.. VOB piece number
  uint64_t position;
};

void* sinkOpen(const char* path, const char*, uintptr_t) {
  std::string p(path);
  sinks.opened.push_back(p);
  if (p.find(".m2v") != std::string::npos) return new SinkFile{0, 0};
  int piece = p[p.size() - 5] - '0';
  if (sinks.pieceBytes.size() < size_t(piece)) sinks.pieceBytes.resize(size_t(piece), 0);
  return new SinkFile{piece, 0};
}
long sinkRead(void* b, size_t, size_t count, void* f) {
  auto* file = static_cast<SinkFile*>(f);
  if (file->kind != 0) return -1;
  static Bytes gop = [] {
    Bytes g;
    appendGop(g, std::vector<int>(12, 20000));
    return g;
  }();
  size_t n = 0;
  auto* out = static_cast<uint8_t*>(b);
  while (n < count && sinks.generated < sinks.videoBytes) {
    size_t at = size_t(sinks.generated % gop.size());
    size_t k = std::min({count - n, gop.size() - at, size_t(sinks.videoBytes - sinks.generated)});
    std::memcpy(out + n, gop.data() + at, k);
    n += k;
    sinks.generated += k;
  }
  return long(n);
}
long sinkWrite(const void*, size_t, size_t count, void* f) {
  auto* file = static_cast<SinkFile*>(f);
  if (count < 2048 && file->kind <= 2) sinks.patchPositions[file->kind].push_back(file->position);
  file->position += count;
  uint64_t& size = sinks.pieceBytes[size_t(file->kind - 1)];
  if (file->position > size) size = file->position;
  return long(count);
}
int sinkClose(void* f) {
  delete static_cast<SinkFile*>(f);
  return 0;
}
int sinkSeek(void* f, int32_t offset, int whence) {
  if ((whence != 0 && whence != 1) || offset < 0) return -1;
  auto* file = static_cast<SinkFile*>(f);
  file->position = (whence == 1 ? file->position : 0) + uint64_t(offset);
  return 0;
}

TEST(TitleVob, RealSizePiecesContinueInTheNextFile) {
  sinks = Sinks{};
  sinks.videoBytes = 1100ull * 1000 * 1000;
  std::string video = "title.m2v", vob = "x/VIDEO_TS/VTS_01_1.VOB";
  TitleMuxJob job = jobFor(video, vob);
  job.io = FileOps{sinkOpen, sinkRead, sinkWrite, sinkClose, sinkSeek, 0};
  TitleVobTables t;
  ASSERT_EQ(muxTitleVob(job, &t), 0);
  ASSERT_EQ(sinks.pieceBytes.size(), 2u);
  EXPECT_EQ(sinks.pieceBytes[0], 524202ull * 2048);
  EXPECT_EQ(sinks.pieceBytes[1], uint64_t(t.totalSectors - 524202) * 2048);
  EXPECT_NE(std::find(sinks.opened.begin(), sinks.opened.end(), "x/VIDEO_TS/VTS_01_2.VOB"), sinks.opened.end());
  // Every NAV past the boundary is patched in the second piece, at its place there.
  size_t inSecond = 0;
  for (uint32_t s : t.navSectors) inSecond += s >= 524202;
  ASSERT_GT(inSecond, 0u);
  EXPECT_EQ(sinks.patchPositions[2].size(), 3 * inSecond);
  EXPECT_EQ(sinks.patchPositions[2].front(), uint64_t(t.navSectors[t.navSectors.size() - inSecond] - 524202) * 2048 + 57);
  EXPECT_EQ(sinks.patchPositions[1].back(), uint64_t(t.navSectors[t.navSectors.size() - inSecond - 1]) * 2048 + 1265);
}

// Large pieces: 3 GB in one piece, its NAV packs past 2 GiB patched at their
// places although a seek offset has only 31 bits.
TEST(TitleVob, LargePieceHoldsThreeGigabytes) {
  sinks = Sinks{};
  sinks.videoBytes = 3000ull * 1000 * 1000;
  std::string video = "title.m2v", vob = "x/VIDEO_TS/VTS_01_1.VOB";
  TitleMuxJob job = jobFor(video, vob);
  job.io = FileOps{sinkOpen, sinkRead, sinkWrite, sinkClose, sinkSeek, 0};
  job.pieceSectors = PIECE_SECTORS_LARGE;
  TitleVobTables t;
  ASSERT_EQ(muxTitleVob(job, &t), 0);
  ASSERT_EQ(sinks.pieceBytes.size(), 1u);
  EXPECT_GT(sinks.pieceBytes[0], 3000ull * 1000 * 1000);
  EXPECT_EQ(sinks.pieceBytes[0], uint64_t(t.totalSectors) * 2048);
  ASSERT_EQ(sinks.patchPositions[1].size(), 3 * t.navSectors.size());
  for (size_t i = 0; i < t.navSectors.size(); ++i) {
    uint64_t nav = uint64_t(t.navSectors[i]) * 2048;
    ASSERT_EQ(sinks.patchPositions[1][3 * i], nav + 57) << i;
    ASSERT_EQ(sinks.patchPositions[1][3 * i + 1], nav + 1039) << i;
    ASSERT_EQ(sinks.patchPositions[1][3 * i + 2], nav + 1265) << i;
  }
  EXPECT_GT(sinks.patchPositions[1].back(), 0x80000000ull);
}

}  // namespace
