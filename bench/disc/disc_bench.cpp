// A whole disc, from the encoder's streams to the image a burner writes:
// one title set of a 30-second PAL title with LPCM audio and two chapters,
// a title menu with a button on a still picture, and the UDF/ISO 9660 image
// with every file in it. Ours goes through the disc API (title set, video
// manager, file-system image, then the files copied in at the places the
// image gives them); the tool chain is ffmpeg (the title's program stream
// and the menu's picture), spumux (the menu's button), dvdauthor (VIDEO_TS)
// and genisoimage (the image). Each reports its wall time and, as the
// counter cpu_s, the CPU time it took (the tools' as their children's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvdcontext.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 750;  // 30 s at 25 a second

bool run(const std::string& command) {
  return std::system(("{ " + command + "; } </dev/null >/dev/null 2>&1").c_str()) == 0;
}

struct Inputs {
  std::string dir, video, pcm, background, buttons, highlight, select;
  std::vector<uint32_t> grey;  // the menu picture as the disc API takes it: YUVA words
  bool ok = false;
  Inputs() {
    std::string pattern = (fs::temp_directory_path() / "qndiscbenchXXXXXX").string();
    dir = mkdtemp(pattern.data());
    video = dir + "/title.m2v", pcm = dir + "/title.pcm", background = dir + "/menu.png";
    buttons = dir + "/buttons.png", highlight = dir + "/highlight.png", select = dir + "/select.png";
    const std::string ff = "ffmpeg -v error -y ";
    // ffmpeg's MPEG-2 defaults: GOPs of 12 with two B pictures, a closed first one.
    ok = run(ff + "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(kPictures) +
             " -c:v mpeg2video -g 12 -bf 2 -b:v 6M -maxrate 8M -bufsize 1835k -aspect 4:3 -f mpeg2video " + video) &&
         run(ff + "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000\" -t 30 -f s16le -ac 2 " +
             pcm) &&
         run(ff + "-f lavfi -i color=c=0x808080:s=720x576 -frames:v 1 " + background) &&
         // The button's frame in the three pictures spumux takes, on a clear ground.
         run("/usr/bin/python3 -c \"from PIL import Image, ImageDraw\n"
             "for name, colour in (('" + buttons + "', (255, 255, 255, 255)), ('" + highlight +
             "', (255, 255, 0, 255)), ('" + select + "', (255, 0, 0, 255))):\n"
             "  im = Image.new('RGBA', (720, 576), (0, 0, 0, 0))\n"
             "  ImageDraw.Draw(im).rectangle((200, 200, 520, 376), outline=colour, width=8)\n"
             "  im.save(name)\"");
    grey.assign(720 * 576, 0x808080FFu);
    std::ofstream(dir + "/spumux.xml")
        << "<subpictures><stream><spu start=\"00:00:00.00\" image=\"" << buttons << "\" highlight=\"" << highlight
        << "\" select=\"" << select << "\" force=\"yes\"><button name=\"b1\" x0=\"200\" y0=\"200\" x1=\"520\" "
        << "y1=\"376\"/></spu></stream></subpictures>\n";
    std::ofstream(dir + "/dvdauthor.xml")
        << "<dvdauthor><vmgm><menus><pgc><button name=\"b1\">jump title 1;</button><vob file=\"" << dir
        << "/menu.mpg\" pause=\"inf\"/></pgc></menus></vmgm><titleset><titles><pgc><vob file=\"" << dir
        << "/title.mpg\" chapters=\"0,00:00:15.000\"/><post>call vmgm menu 1;</post></pgc></titles></titleset>"
        << "</dvdauthor>\n";
  }
  ~Inputs() { fs::remove_all(dir); }
};

const Inputs& inputs() {
  static Inputs in;
  return in;
}

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The whole image as a burner writes it: the file-system sectors, then each
// file at the sector the image gives it.
bool assemble(const std::string& folder, const std::string& image, uint32_t volumeSectors) {
  const int out = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return false;
  std::vector<char> buffer(1 << 20);
  auto copy = [&](const std::string& from) {
    const int in = open(from.c_str(), O_RDONLY);
    if (in < 0) return false;
    ssize_t n;
    off_t total = 0;
    while ((n = read(in, buffer.data(), buffer.size())) > 0) total += write(out, buffer.data(), size_t(n));
    close(in);
    if (total % 2048) lseek(out, 2048 - total % 2048, SEEK_CUR);
    return true;
  };
  bool ok = copy(folder + "/udffs_dvd.img");
  // Data order of the disc: the video manager, then each title set.
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.VOB",
                           "VTS_01_1.VOB", "VTS_01_0.BUP"})
    ok = copy(folder + "/VIDEO_TS/" + name) && ok;
  ok = ftruncate(out, off_t(volumeSectors) * 2048) == 0 && ok;
  return close(out) == 0 && ok;
}

void BM_OursWholeDisc(benchmark::State& state) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("inputs could not be made");
  const std::string folder = in.dir + "/ours", image = in.dir + "/ours.iso";
  fs::create_directories(folder);
  double cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    DvdContext* ctx = dvdvNewDVD();
    bool ok = ctx != nullptr && dvdvSetImagePath(ctx, folder.c_str()) == 0 && dvdvCleanDVD(ctx) == 0;
    DvdImage menu{in.grey.data(), 720, 576};
    if (ok) {
      dvdvSetVideoMode(ctx, 0);
      dvdvSetAudioMode(ctx, 0);
      dvdvSetTitleDimension(ctx, 720, 576);
      dvdvInsertTitle(ctx, 1, u"Title");
      dvdvSetDiscAttr(ctx, DVDV_DISC_INTERFACE_LEVEL, 1);
      dvdvAddChapter(ctx, kPictures / 2);
      dvdvSetTitleMenuImage(ctx, &menu);
      ok = dvdvCreateVTS(ctx, in.video.c_str(), in.pcm.c_str(), folder.c_str(), 1, nullptr) == 0 &&
           dvdvCreateVMG(ctx, folder.c_str()) == 0 && dvdvMakeUDFImage(ctx, "udffs_dvd.img") == 0 &&
           assemble(folder, image, dvdvGetVolumeSize(ctx));
    }
    dvdvDeleteDVD(ctx);
    cpu += cpuSeconds(RUSAGE_SELF) - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) state.SkipWithError("the disc could not be made");
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_ToolChainWholeDisc(benchmark::State& state) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("inputs could not be made");
  const std::string d = in.dir + "/", folder = d + "chain", image = d + "chain.iso", ff = "ffmpeg -v error -y ";
  const std::string steps[] = {
      ff + "-f mpegvideo -i " + in.video + " -f s16le -ar 48000 -ac 2 -i " + in.pcm +
          " -map 0:v -map 1:a -c:v copy -c:a pcm_dvd -f dvd " + d + "title.mpg",
      ff + "-loop 1 -i " + in.background + " -f lavfi -i anullsrc=r=48000:cl=stereo -frames:v 12 -t 0.48 "
          "-c:v mpeg2video -b:v 4M -aspect 4:3 -c:a pcm_dvd -f dvd " + d + "menu_bg.mpg",
      "VIDEO_FORMAT=PAL spumux -m dvd " + d + "spumux.xml < " + d + "menu_bg.mpg > " + d + "menu.mpg",
      "rm -rf " + folder + " && VIDEO_FORMAT=PAL dvdauthor -o " + folder + " -x " + d + "dvdauthor.xml",
      "genisoimage -quiet -dvd-video -udf -o " + image + " " + folder,
  };
  double cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    for (const std::string& step : steps)
      if (!run(step)) state.SkipWithError(step.c_str());
    cpu += cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_OursWholeDisc)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_ToolChainWholeDisc)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7);

}  // namespace

// Interleaved, so that a change of the machine's load falls on both alike.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int k = 1; k < argc; ++k) given |= std::strncmp(argv[k], "--benchmark_enable_random_interleaving", 38) == 0;
  if (!given) args.push_back(interleave.data());
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
