// The disc-image step for a disc of one title set with three title pieces:
// building udffs_dvd.img alone, and building it and writing the whole disc
// image as a burner would, beside genisoimage -dvd-video -udf writing the
// whole image of the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "udfimage.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSector = 2048;
constexpr uint64_t kPieceBytes = 64ull << 20;

struct Piece {
  const char* name;
  uint64_t size;
};
// Data order of the disc.
const Piece kPieces[] = {
    {"VIDEO_TS.IFO", 12288}, {"VIDEO_TS.VOB", 30000},      {"VIDEO_TS.BUP", 12288},
    {"VTS_01_0.IFO", 20480}, {"VTS_01_0.VOB", 5000},       {"VTS_01_1.VOB", kPieceBytes},
    {"VTS_01_2.VOB", kPieceBytes}, {"VTS_01_3.VOB", kPieceBytes}, {"VTS_01_0.BUP", 20480},
};

uint32_t sectorsOf(uint64_t bytes) { return static_cast<uint32_t>((bytes + kSector - 1) / kSector); }

void putBE32(std::vector<char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The header words of the IFO files that a DVD-Video image maker reads to
// place the files: set and IFO end sectors, menu and title VOB starts, the
// title search table.
std::vector<char> ifoHeader(bool manager) {
  std::vector<char> b(manager ? 12288 : 20480, 0);
  const char* id = manager ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS";
  std::copy(id, id + 12, b.begin());
  if (manager) {
    const uint32_t ifo = sectorsOf(12288), vob = sectorsOf(30000);
    putBE32(b, 0x0C, 2 * ifo + vob - 1);
    putBE32(b, 0x1C, ifo - 1);
    b[0x3F] = 1;  // one title set
    putBE32(b, 0xC0, ifo);
    putBE32(b, 0xC4, 1);  // title search table in sector 1
    b[2049] = 1;          // one title
    putBE32(b, 2048 + 16, 2 * ifo + vob);
  } else {
    const uint32_t ifo = sectorsOf(20480), menu = sectorsOf(5000), titles = 3 * sectorsOf(kPieceBytes);
    putBE32(b, 0x0C, 2 * ifo + menu + titles - 1);
    putBE32(b, 0x1C, ifo - 1);
    putBE32(b, 0xC0, ifo);
    putBE32(b, 0xC4, ifo + menu);
  }
  return b;
}

struct Disc {
  fs::path root, folder, image, full, genisoOut;
  Disc() {
    std::string pattern = (fs::temp_directory_path() / "bench_udf_XXXXXX").string();
    root = mkdtemp(pattern.data());
    folder = root / "disc";
    image = folder / "udffs_dvd.img";
    full = root / "disc.img";
    genisoOut = root / "genisoimage.img";
    fs::create_directories(folder / "VIDEO_TS");
    fs::create_directories(folder / "AUDIO_TS");
    for (const Piece& p : kPieces) {
      const fs::path path = folder / "VIDEO_TS" / p.name;
      const std::string name = p.name;
      std::ofstream out(path, std::ios::binary);
      if (name.ends_with(".IFO") || name.ends_with(".BUP")) {
        const auto header = ifoHeader(name.starts_with("VIDEO_TS"));
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
      } else {
        out.close();
        fs::resize_file(path, p.size);  // sparse title pieces
      }
    }
  }
  ~Disc() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Disc& disc() {
  static Disc d;
  return d;
}

// Writes the whole disc: the file-system sectors, each file at its sector,
// and the volume's last sector.
bool assemble(const Disc& d, uint32_t volumeSize) {
  const int out = open(d.full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return false;
  std::vector<char> buf(1 << 20);
  auto copy = [&](const fs::path& from) {
    const int in = open(from.c_str(), O_RDONLY);
    ssize_t n;
    uint64_t total = 0;
    while ((n = read(in, buf.data(), buf.size())) > 0) {
      if (write(out, buf.data(), static_cast<size_t>(n)) != n) break;
      total += static_cast<uint64_t>(n);
    }
    close(in);
    // Each file starts on a sector of its own.
    const uint64_t pad = (kSector - total % kSector) % kSector;
    if (pad) lseek(out, static_cast<off_t>(pad), SEEK_CUR);
  };
  copy(d.image);
  for (const Piece& p : kPieces) copy(d.folder / "VIDEO_TS" / p.name);
  const std::vector<char> last(kSector, 0);
  const bool ok = pwrite(out, last.data(), kSector, static_cast<off_t>(volumeSize - 1) * kSector) ==
                  static_cast<ssize_t>(kSector);
  close(out);
  return ok;
}

void BM_BuildUdfImage(benchmark::State& state) {
  Disc& d = disc();
  for (auto _ : state) {
    const int32_t size = qndvd::buildDiscImage(d.folder.c_str(), d.image.c_str(), nullptr, nullptr);
    if (size <= 0) state.SkipWithError("image not built");
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_BuildUdfImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BuildAndAssembleWholeImage(benchmark::State& state) {
  Disc& d = disc();
  for (auto _ : state) {
    const int32_t size = qndvd::buildDiscImage(d.folder.c_str(), d.image.c_str(), nullptr, nullptr);
    if (size <= 0 || !assemble(d, static_cast<uint32_t>(size))) state.SkipWithError("image not assembled");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(d.full)));
}
BENCHMARK(BM_BuildAndAssembleWholeImage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The baseline: genisoimage building the whole image of the same folder.
void BM_GenisoimageWholeImage(benchmark::State& state) {
  Disc& d = disc();
  if (std::system("command -v genisoimage > /dev/null 2>&1") != 0) {
    state.SkipWithError("genisoimage not installed");
    return;
  }
  fs::remove(d.image);  // the image maker reads the folder as it stands
  const std::string command =
      "genisoimage -quiet -dvd-video -udf -o '" + d.genisoOut.string() + "' '" + d.folder.string() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("genisoimage failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(d.genisoOut)));
}
BENCHMARK(BM_GenisoimageWholeImage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
