// Title VOB multiplexing speed in megabytes of VOB written per second, for a
// one-minute PAL title with LPCM and with Layer II audio (encoded from PCM and
// copied from an .mp2 file), beside FFmpeg's DVD muxer from the same inputs,
// alone and followed by dvdauthor's title-set step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "psmux.h"
#include "titlevts.h"

namespace {

namespace fs = std::filesystem;

// Owns a temporary directory holding the source files of the benchmarks. Its constructor makes
// them with ffmpeg, and ok stays false unless each command succeeds, so callers must check it
// before using the paths.
struct Inputs {
  std::string dir, video, pcm, mp2;
  bool ok = false;
  Inputs() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable string rather than a
    // literal.
    std::string templ = (fs::temp_directory_path() / "qnmuxbenchXXXXXX").string();
    dir = mkdtemp(templ.data());
    video = dir + "/title.m2v";
    pcm = dir + "/title.pcm";
    mp2 = dir + "/title.mp2";
    std::string ff = "ffmpeg -v error -y ";
    // Open GOPs of 12 in I B B P order; the closed first GOP (10 pictures)
    // is cut off so that every GOP has the length the multiplexer expects.
    std::string raw = dir + "/raw.m2v";
    ok = std::system((ff + "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 1512 -c:v mpeg2video -g 12 -bf 2 "
                           "-sc_threshold 1000000000 -b:v 6M -maxrate 8M -bufsize 1835k -f mpeg2video " + raw).c_str()) == 0 &&
         std::system((ff + "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000\" -t 61 "
                           "-f s16le -ac 2 " + pcm).c_str()) == 0 &&
         std::system((ff + "-f s16le -ar 48000 -ac 2 -i " + pcm + " -c:a mp2 -b:a 192k -f mp2 " + mp2).c_str()) == 0;
    if (!ok) return;
    FILE* in = std::fopen(raw.c_str(), "rb");
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    std::fclose(in);
    // The search starts at offset 4 to pass the sequence header that opens the stream, so it stops
    // at the one opening the second GOP. The explicit length 4 is needed because the pattern
    // begins with zero bytes.
    size_t second = data.find(std::string("\0\0\1\xB3", 4), 4);
    FILE* out = std::fopen(video.c_str(), "wb");
    std::fwrite(data.data() + second, 1, data.size() - second, out);
    std::fclose(out);
  }
  ~Inputs() { fs::remove_all(dir); }
};

// The first call makes the files and later calls share them. The directory goes when the static is
// destroyed at program exit.
const Inputs& inputs() {
  static Inputs in;
  return in;
}

// The job holds bare pointers into vob, audioPath and the shared inputs, so these strings must
// outlive the loop.
void runOurs(benchmark::State& state, psmux::AudioKind audio, const std::string& audioPath) {
  const Inputs& in = inputs();
  if (!in.ok) {
    state.SkipWithError("inputs could not be made");
    return;
  }
  std::string vob = in.dir + "/VTS_01_1.VOB";
  psmux::TitleMuxJob job;
  job.timing = psmux::palTiming();
  job.videoPath = in.video.c_str();
  job.vobPath = vob.c_str();
  job.audio = audio;
  job.audioPath = audioPath.c_str();
  job.io = psmux::stdioFileOps();
  job.layer2 = layer2EncoderOps();
  uint64_t bytes = 0;
  for (auto _ : state) {
    psmux::TitleVobTables tables;
    if (psmux::muxTitleVob(job, &tables) != 0) state.SkipWithError("multiplexing failed");
    // Tables count 2048-byte sectors; widening before the multiplication keeps a large title from
    // overflowing.
    bytes += uint64_t(tables.totalSectors) * 2048;
  }
  state.SetBytesProcessed(int64_t(bytes));
}

// Times a shell command by hand, process start included. The clock stops before the output's size
// is read, so that lookup is not counted.
void runCommand(benchmark::State& state, const std::string& command, const std::string& output) {
  const Inputs& in = inputs();
  if (!in.ok) {
    state.SkipWithError("inputs could not be made");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::error_code ec;
    bytes += uint64_t(fs::file_size(output, ec));
  }
  state.SetBytesProcessed(int64_t(bytes));
}

// audioIn must carry its own -i, because the maps take video from input 0 and audio from input 1.
// The video is copied, not encoded, and -shortest drops the audio beyond the last picture.
std::string ffmpegDvd(const std::string& audioIn, const std::string& audioCodec, const std::string& out) {
  return "ffmpeg -v error -y -f mpegvideo -i " + inputs().video + " " + audioIn + " -map 0:v -map 1:a -c:v copy " +
         audioCodec + " -shortest -f dvd " + out;
}

void BM_OursLpcm(benchmark::State& s) { runOurs(s, psmux::AudioKind::Lpcm, inputs().pcm); }
void BM_OursLayer2FromPcm(benchmark::State& s) { runOurs(s, psmux::AudioKind::MpegFromPcm, inputs().pcm); }
void BM_OursLayer2File(benchmark::State& s) { runOurs(s, psmux::AudioKind::MpegFile, inputs().mp2); }

// Raw PCM has no header, so these options must match the ones the file was made with.
const std::string pcmIn() { return "-f s16le -ar 48000 -ac 2 -i " + inputs().pcm; }

void BM_FfmpegDvdLpcm(benchmark::State& s) {
  std::string out = inputs().dir + "/ff.vob";
  runCommand(s, ffmpegDvd(pcmIn(), "-c:a pcm_dvd", out), out);
}
void BM_FfmpegDvdLayer2FromPcm(benchmark::State& s) {
  std::string out = inputs().dir + "/ff.vob";
  runCommand(s, ffmpegDvd(pcmIn(), "-c:a mp2 -b:a 192k", out), out);
}
void BM_FfmpegDvdLayer2File(benchmark::State& s) {
  std::string out = inputs().dir + "/ff.vob";
  runCommand(s, ffmpegDvd("-i " + inputs().mp2, "-c:a copy", out), out);
}
// FFmpeg's program stream, then dvdauthor's title set (NAV packs filled,
// VOB rewritten): the two-step way to the same title VOB.
void BM_FfmpegAndDvdauthorLpcm(benchmark::State& s) {
  std::string out = inputs().dir + "/ff.vob", set = inputs().dir + "/set";
  // The old set is removed on each run so that dvdauthor starts from an empty place. The && chain
  // makes a failure of any step the command's result, and the redirection covers dvdauthor alone.
  std::string cmd = ffmpegDvd(pcmIn(), "-c:a pcm_dvd", out) + " && rm -rf " + set + " && VIDEO_FORMAT=PAL dvdauthor -o " +
                    set + " -t " + out + " >/dev/null 2>&1";
  runCommand(s, cmd, set + "/VIDEO_TS/VTS_01_1.VOB");
}

BENCHMARK(BM_OursLpcm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OursLayer2FromPcm)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OursLayer2File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Manual time takes what runCommand reports through SetIterationTime; the runs above use the wall
// clock instead.
BENCHMARK(BM_FfmpegDvdLpcm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_FfmpegDvdLayer2FromPcm)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_FfmpegDvdLayer2File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_FfmpegAndDvdauthorLpcm)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
