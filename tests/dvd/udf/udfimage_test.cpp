// The DVD file-system image: the builder's layout read back by an independent
// Python reader (tag CRCs with binascii.crc_hqx), and a whole disc assembled as
// a burner would, read by isoinfo, xorriso, 7z, udfinfo and libdvdread.
#if QN_HAVE_DVDREAD
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#endif
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/filesizelimit.h"
#include "qndvdvideo.h"
#include "udfimage.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSector = 2048;
constexpr int kErrnoBase = 0x0341 << 16;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "udfimage_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<uint8_t> patternBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> readRange(const fs::path& p, uint64_t offset, size_t size) {
  std::vector<uint8_t> v(size);
  const int fd = open(p.c_str(), O_RDONLY);
  const ssize_t n = pread(fd, v.data(), size, static_cast<off_t>(offset));
  close(fd);
  v.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return v;
}

struct Command {
  int status;
  std::string output;
};

Command run(const std::string& command) {
  Command c{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return c;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) c.output.append(buf, n);
  const int status = pclose(p);
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

bool haveTool(const char* name) { return run(std::string("command -v ") + name).status == 0; }

// What the independent reader found, one fact a line.
struct ImageFacts {
  std::vector<std::string> errors;
  std::vector<std::string> volume;
  uint64_t partitionStart = 0, partitionLength = 0;
  uint64_t nextUniqueId = 0, files = 0, dirs = 0, sizeTable = 0, maxUniqueId = 0;
  struct Udf {
    uint64_t sector, size, blocks;
    std::vector<int> time;  // type-and-zone, year, month, day, hour, minute, second
    std::vector<uint64_t> ads;  // length, block pairs
  };
  std::map<std::string, Udf> udf;
  std::map<std::string, std::vector<std::string>> order;
  struct Iso {
    uint64_t extent, size;
    std::vector<int> date;
  };
  std::map<std::string, Iso> iso;
  std::vector<std::string> pathTable;
};

ImageFacts readFacts(const fs::path& image) {
  const char* python = std::getenv("QN_PYTHON");
  ImageFacts f;
  if (!std::getenv("QN_SOURCE_DIR")) {
    f.errors.push_back("QN_SOURCE_DIR is not set (run through ctest)");
    return f;
  }
  const std::string script = std::string(std::getenv("QN_SOURCE_DIR")) + "/tests/dvd/udf/check_disc_image.py";
  const Command c = run(std::string(python ? python : "/usr/bin/python3") + " " + script + " " + image.string());
  if (c.status != 0) {
    f.errors.push_back("reader failed: " + c.output);
    return f;
  }
  std::istringstream lines(c.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string kind;
    w >> kind;
    if (kind == "error") {
      std::string e;
      w >> e;
      f.errors.push_back(e);
    } else if (kind == "volume") {
      std::string s;
      while (w >> s) f.volume.push_back(s);
    } else if (kind == "partition") {
      w >> f.partitionStart >> f.partitionLength;
    } else if (kind == "lvid") {
      w >> f.nextUniqueId >> f.files >> f.dirs >> f.sizeTable;
    } else if (kind == "unique") {
      w >> f.maxUniqueId;
    } else if (kind == "udf") {
      std::string path;
      ImageFacts::Udf u{};
      w >> path >> u.sector >> u.size >> u.blocks;
      u.time.resize(7);
      for (int& t : u.time) w >> t;
      size_t n = 0;
      w >> n;
      u.ads.resize(2 * n);
      for (auto& a : u.ads) w >> a;
      f.udf[path] = u;
    } else if (kind == "order") {
      std::string dir, name;
      w >> dir;
      auto& v = f.order[dir];
      while (w >> name) v.push_back(name);
    } else if (kind == "iso") {
      std::string path;
      ImageFacts::Iso i{};
      w >> path >> i.extent >> i.size;
      i.date.resize(7);
      for (int& d : i.date) w >> d;
      f.iso[path] = i;
    } else if (kind == "pathtable") {
      std::string name, extent, parent;
      w >> name >> extent >> parent;
      f.pathTable.push_back(name + " " + extent + " " + parent);
    }
  }
  return f;
}

struct DiscFile {
  std::string name;
  uint64_t size;
  bool sparse;  // made with truncate: a hole with a few bytes at both ends
};

// The disc of a title set with two title pieces, the second larger than one
// allocation extent, in data order.
const std::vector<DiscFile> kDisc = {
    {"VIDEO_TS.IFO", 12288, false}, {"VIDEO_TS.VOB", 30000, false},
    {"VIDEO_TS.BUP", 12288, false}, {"VTS_01_0.IFO", 20480, false},
    {"VTS_01_0.VOB", 5000, false},  {"VTS_01_1.VOB", 100017, false},
    {"VTS_01_2.VOB", 0x3FFFF801, true}, {"VTS_01_0.BUP", 20480, false},
};

uint64_t sectorsOf(uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

// Writes the disc's folder, with stray entries the image must leave out.
void makeDiscFolder(const fs::path& root, const std::vector<DiscFile>& files) {
  fs::create_directories(root / "VIDEO_TS");
  fs::create_directories(root / "AUDIO_TS");
  uint32_t seed = 1;
  for (const DiscFile& f : files) {
    const fs::path p = root / "VIDEO_TS" / f.name;
    if (!f.sparse) {
      writeFile(p, patternBytes(f.size, seed++));
      continue;
    }
    writeFile(p, patternBytes(4096, seed++));
    ASSERT_EQ(truncate(p.c_str(), static_cast<off_t>(f.size)), 0);
    const int fd = open(p.c_str(), O_WRONLY);
    const auto tail = patternBytes(777, seed++);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(f.size - tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  writeFile(root / "udffs_dvd.img", patternBytes(5000, 99));
  writeFile(root / "notes.txt", patternBytes(10, 98));
  writeFile(root / "VIDEO_TS" / "desktop.ini", patternBytes(10, 97));
  writeFile(root / "VIDEO_TS" / "VTS_01_0.IFO.tmp", patternBytes(10, 96));
  writeFile(root / "AUDIO_TS" / "stray.dat", patternBytes(10, 95));
  fs::create_directories(root / "VIDEO_TS" / "sub");
  fs::create_directories(root / "extra");
}

// Copies src into out at byte offset, data runs only (holes stay holes).
void copyAt(const fs::path& src, int out, uint64_t offset) {
  const int in = open(src.c_str(), O_RDONLY);
  const off_t end = lseek(in, 0, SEEK_END);
  std::vector<char> buf(1 << 20);
  for (off_t pos = lseek(in, 0, SEEK_DATA); pos >= 0 && pos < end;) {
    off_t hole = lseek(in, pos, SEEK_HOLE);
    while (pos < hole) {
      const ssize_t n = pread(in, buf.data(), std::min<off_t>(buf.size(), hole - pos), pos);
      if (n <= 0) break;
      if (pwrite(out, buf.data(), n, static_cast<off_t>(offset + pos)) != n) break;
      pos += n;
    }
    pos = lseek(in, pos, SEEK_DATA);
  }
  close(in);
}

int64_t creationTime(const fs::path& p) {
  struct statx stx;
  statx(AT_FDCWD, p.c_str(), 0, STATX_MTIME | STATX_BTIME, &stx);
  return (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : stx.stx_mtime.tv_sec;
}

TEST(EcmaCrc, MatchesTheStandardsCheckValue) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(qndvd::ecmaCrc(abc), 0x9DD6);
  EXPECT_EQ(qndvd::ecmaCrc({}), 0);
}

TEST(CivilDates, GregorianCalendarFromUnixSeconds) {
  struct Case {
    int64_t seconds;
    qndvd::CivilTime want;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {951782400, {2000, 2, 29, 0, 0, 0}},        // 2000 is a leap year (divisible by 400)
      {951868800, {2000, 3, 1, 0, 0, 0}},
      {978307199, {2000, 12, 31, 23, 59, 59}},    // day 366
      {1612137600, {2021, 2, 1, 0, 0, 0}},        // first of a month, not 32 January
      {1709164800, {2024, 2, 29, 0, 0, 0}},
      {4107456000, {2100, 2, 28, 0, 0, 0}},       // 2100 is not
      {4107542400, {2100, 3, 1, 0, 0, 0}},
      {-2203891200, {1900, 3, 1, 0, 0, 0}},       // nor 1900
      {1798267432, {2026, 12, 26, 6, 43, 52}},
  };
  for (const Case& c : cases) {
    const qndvd::CivilTime t = qndvd::civilFromSeconds(c.seconds);
    EXPECT_EQ(std::vector<int64_t>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
              std::vector<int64_t>({c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute,
                                    c.want.second}))
        << c.seconds;
  }
}

class DiscImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    source = dir->path / "disc";
    image = source / "udffs_dvd.img";
    full = dir->path / "full.img";
    makeDiscFolder(source, kDisc);
    uint32_t size = 1234;
    volumeSize = qndvd::buildDiscImage(source.c_str(), image.c_str(), nullptr, &size);
    outSize = size;
    facts = new ImageFacts(readFacts(image));

    // The burner's image: our sectors, every file at its place, the last sector.
    const int out = open(full.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (volumeSize > 0) {
      copyAt(image, out, 0);
      uint64_t at = firstData;
      for (const DiscFile& f : kDisc) {
        copyAt(source / "VIDEO_TS" / f.name, out, at * kSector);
        at += sectorsOf(f.size);
      }
      EXPECT_EQ(ftruncate(out, static_cast<off_t>(volumeSize) * kSector), 0);
    }
    close(out);
  }
  static void TearDownTestSuite() {
    delete facts;
    delete dir;
  }

  static uint64_t expectedSector(const std::string& name) {
    uint64_t at = firstData;
    for (const DiscFile& f : kDisc) {
      if (f.name == name) return at;
      at += sectorsOf(f.size);
    }
    return 0;
  }
  static uint64_t fileSectors() {
    uint64_t n = 0;
    for (const DiscFile& f : kDisc) n += sectorsOf(f.size);
    return n;
  }

  static inline TempDir* dir;
  static inline fs::path source, image, full;
  static inline int32_t volumeSize;
  static inline uint32_t outSize;
  static inline ImageFacts* facts;
  static constexpr uint64_t firstData = 300;
};

TEST_F(DiscImage, VolumeSizeIsImageFilesAndOneSector) {
  ASSERT_GT(volumeSize, 0);
  EXPECT_EQ(static_cast<uint64_t>(volumeSize), firstData + fileSectors() + 1);
  EXPECT_EQ(outSize, static_cast<uint32_t>(volumeSize));
  EXPECT_EQ(fs::file_size(image), firstData * kSector);
  EXPECT_FALSE(fs::exists(image.string() + ".new"));
}

TEST_F(DiscImage, DescriptorsCheckOutIndependently) {
  EXPECT_TRUE(facts->errors.empty()) << ::testing::PrintToString(facts->errors);
  EXPECT_EQ(facts->volume, std::vector<std::string>({"DVDVOLUME", "DVDVOLUME", "DVDVOLUME", "DVDVOLUME",
                                                     std::to_string(volumeSize), "251c0ed600000000"}));
  // Three directories (root, AUDIO_TS, VIDEO_TS): ISO 259-261, then the file set.
  EXPECT_EQ(facts->partitionStart, 262u);
  EXPECT_EQ(facts->partitionLength, firstData + fileSectors() - 262);
  EXPECT_EQ(facts->sizeTable, facts->partitionLength);
  // The integrity descriptor counts what the volume holds.
  EXPECT_EQ(facts->files, kDisc.size());
  EXPECT_EQ(facts->dirs, 3u);
  EXPECT_EQ(facts->nextUniqueId, facts->maxUniqueId + 1);
  EXPECT_EQ(facts->maxUniqueId, 16 + 2 + kDisc.size() - 1);
  EXPECT_EQ(facts->pathTable, std::vector<std::string>({"/ 259 1", "AUDIO_TS 260 1", "VIDEO_TS 261 1"}));
}

TEST_F(DiscImage, FilesLieInPlayerOrderAndAreListedByName) {
  ASSERT_EQ(facts->udf.size(), kDisc.size());
  ASSERT_EQ(facts->iso.size(), kDisc.size());
  for (const DiscFile& f : kDisc) {
    SCOPED_TRACE(f.name);
    const auto& u = facts->udf.at("/VIDEO_TS/" + f.name);
    EXPECT_EQ(u.sector, expectedSector(f.name));
    EXPECT_EQ(u.size, f.size);
    EXPECT_EQ(u.blocks, sectorsOf(f.size));
    const auto& i = facts->iso.at("/VIDEO_TS/" + f.name + ";1");
    EXPECT_EQ(i.extent, expectedSector(f.name));
    EXPECT_EQ(i.size, f.size);
  }
  EXPECT_EQ(facts->order.at("/VIDEO_TS"),
            std::vector<std::string>({"VIDEO_TS.BUP", "VIDEO_TS.IFO", "VIDEO_TS.VOB", "VTS_01_0.BUP", "VTS_01_0.IFO",
                                      "VTS_01_0.VOB", "VTS_01_1.VOB", "VTS_01_2.VOB"}));
  EXPECT_EQ(facts->order.at("/"), std::vector<std::string>({"AUDIO_TS", "VIDEO_TS"}));
  EXPECT_TRUE(facts->order.at("/AUDIO_TS").empty());
}

TEST_F(DiscImage, ALargeFileTakesTwoAllocationExtents) {
  const auto& u = facts->udf.at("/VIDEO_TS/VTS_01_2.VOB");
  const uint64_t block = expectedSector("VTS_01_2.VOB") - facts->partitionStart;
  EXPECT_EQ(u.ads, std::vector<uint64_t>({0x3FFFF800, block, 1, block + 0x7FFFF}));
  EXPECT_EQ(facts->udf.at("/VIDEO_TS/VTS_01_1.VOB").ads.size(), 2u);
}

TEST_F(DiscImage, DatesAreTheFilesCreationTimes) {
  for (const char* name : {"VIDEO_TS.IFO", "VTS_01_1.VOB"}) {
    SCOPED_TRACE(name);
    const time_t created = creationTime(source / "VIDEO_TS" / name);
    struct tm t;
    gmtime_r(&created, &t);
    EXPECT_EQ(facts->iso.at(std::string("/VIDEO_TS/") + name + ";1").date,
              std::vector<int>({t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0}));
    EXPECT_EQ(facts->udf.at(std::string("/VIDEO_TS/") + name).time,
              std::vector<int>({0x1000, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}));
  }
  // The volume's creation date is VIDEO_TS.IFO's.
  const time_t created = creationTime(source / "VIDEO_TS" / "VIDEO_TS.IFO");
  struct tm t;
  gmtime_r(&created, &t);
  char want[96];
  std::snprintf(want, sizeof want, "%04d%02d%02d%02d%02d%02d00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  const auto pvd = readRange(image, 16 * kSector + 813, 17);
  EXPECT_EQ(std::string(pvd.begin(), pvd.begin() + 16), want);
}

TEST_F(DiscImage, IsoinfoShowsTheIsoView) {
  if (!haveTool("isoinfo")) FAIL() << "isoinfo not installed (scripts/setup.sh installs it)";
  const Command d = run("isoinfo -d -i " + full.string());
  EXPECT_NE(d.output.find("Volume id: DVDVOLUME"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("Volume size is: " + std::to_string(volumeSize)), std::string::npos) << d.output;
  const Command l = run("isoinfo -l -i " + full.string());
  std::map<std::string, std::pair<uint64_t, uint64_t>> listed;
  const std::regex line(R"(\s(\d+) \w{3} +\d+ \d{4} \[\s*(\d+) 00\]\s+(\S+))");
  for (std::sregex_iterator it(l.output.begin(), l.output.end(), line), end; it != end; ++it)
    listed[(*it)[3]] = {std::stoull((*it)[2]), std::stoull((*it)[1])};
  ASSERT_EQ(listed.size(), kDisc.size()) << l.output;
  for (const DiscFile& f : kDisc)
    EXPECT_EQ(listed[f.name + ";1"], std::make_pair(expectedSector(f.name), f.size)) << f.name;
  const Command p = run("isoinfo -p -i " + full.string());
  EXPECT_NE(p.output.find("Path table starts at block 257, size 42"), std::string::npos) << p.output;
  EXPECT_TRUE(std::regex_search(p.output, std::regex(R"(2:\s+1\s+104 AUDIO_TS)"))) << p.output;
  EXPECT_TRUE(std::regex_search(p.output, std::regex(R"(3:\s+1\s+105 VIDEO_TS)"))) << p.output;
}

TEST_F(DiscImage, XorrisoReportsTheSectorMap) {
  if (!haveTool("xorriso")) FAIL() << "xorriso not installed (scripts/setup.sh installs it)";
  const Command c = run("xorriso -indev " + full.string() + " -find / -exec report_lba --");
  std::map<std::string, std::vector<uint64_t>> lba;
  const std::regex line(R"(File data lba:\s+0\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*'/VIDEO_TS/([^']+)')");
  for (std::sregex_iterator it(c.output.begin(), c.output.end(), line), end; it != end; ++it)
    lba[(*it)[4]] = {std::stoull((*it)[1]), std::stoull((*it)[2]), std::stoull((*it)[3])};
  ASSERT_EQ(lba.size(), kDisc.size()) << c.output;
  for (const DiscFile& f : kDisc)
    EXPECT_EQ(lba[f.name], std::vector<uint64_t>({expectedSector(f.name), sectorsOf(f.size), f.size})) << f.name;
}

TEST_F(DiscImage, SevenZipAndUdfinfoReadTheUdfView) {
  if (!haveTool("7z") || !haveTool("udfinfo")) FAIL() << "7z or udfinfo not installed (scripts/setup.sh installs them)";
  const Command l = run("7z l -tudf " + full.string());
  for (const DiscFile& f : kDisc)
    EXPECT_TRUE(std::regex_search(l.output, std::regex(" " + std::to_string(f.size) + " +\\d+ +VIDEO_TS/" + f.name)))
        << f.name << "\n"
        << l.output;
  EXPECT_NE(l.output.find("8 files, 2 folders"), std::string::npos) << l.output;
  const Command u = run("udfinfo " + full.string());
  EXPECT_EQ(u.status, 0) << u.output;
  EXPECT_EQ(u.output.find("rror"), std::string::npos) << u.output;
  for (const std::string& want : std::vector<std::string>{"numfiles=8", "numdirs=3", "udfrev=1.02", "integrity=closed",
                                                          "blocks=" + std::to_string(volumeSize), "label=DVDVOLUME"})
    EXPECT_NE(u.output.find(want + "\n"), std::string::npos) << want << "\n" << u.output;
  // The image holds one anchor, at 256. Both tools want a second one; the
  // volume's last sector, written by the burner, is where it would go. With it
  // in place neither reports anything more.
  std::vector<uint8_t> anchor = readRange(full, 256 * kSector, kSector);
  const uint32_t last = static_cast<uint32_t>(volumeSize - 1);
  std::memcpy(&anchor[12], &last, 4);
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum += anchor[i];
  anchor[4] = static_cast<uint8_t>(sum);
  const fs::path closed = dir->path / "closed.img";
  {
    const int out = open(closed.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    copyAt(full, out, 0);
    ASSERT_EQ(ftruncate(out, static_cast<off_t>(volumeSize) * kSector), 0);
    ASSERT_EQ(pwrite(out, anchor.data(), kSector, static_cast<off_t>(last) * kSector), static_cast<ssize_t>(kSector));
    close(out);
  }
  const Command l2 = run("7z l -tudf " + closed.string());
  EXPECT_EQ(l2.status, 0) << l2.output;
  EXPECT_EQ(l2.output.find("Error"), std::string::npos) << l2.output;
  const Command u2 = run("udfinfo " + closed.string());
  EXPECT_EQ(u2.status, 0);
  EXPECT_EQ(u2.output.find("Warning"), std::string::npos) << u2.output;
  fs::remove(closed);
}

#if QN_HAVE_DVDREAD
TEST_F(DiscImage, LibdvdreadFindsAndReadsEveryFile) {
  dvd_reader_t* dvd = DVDOpen(full.c_str());
  ASSERT_NE(dvd, nullptr);
  for (const DiscFile& f : kDisc) {
    SCOPED_TRACE(f.name);
    uint32_t size = 0;
    const uint32_t lb = UDFFindFile(dvd, ("/VIDEO_TS/" + f.name).c_str(), &size);
    EXPECT_EQ(lb, expectedSector(f.name));
    // libdvdread's reader takes a file's first extent only (title pieces stay
    // below 1 GiB on a DVD-Video disc).
    EXPECT_EQ(size, std::min<uint64_t>(f.size, 0x3FFFF800));
  }
  // Read back through libdvdread's own file access.
  auto source_bytes = [&](const std::string& name, uint64_t offset, size_t n) {
    return readRange(source / "VIDEO_TS" / name, offset, n);
  };
  struct Read {
    int title;
    dvd_read_domain_t domain;
    const char* name;
  };
  for (const Read& r : {Read{0, DVD_READ_INFO_FILE, "VIDEO_TS.IFO"}, Read{0, DVD_READ_INFO_BACKUP_FILE, "VIDEO_TS.BUP"},
                        Read{1, DVD_READ_INFO_FILE, "VTS_01_0.IFO"}, Read{1, DVD_READ_INFO_BACKUP_FILE, "VTS_01_0.BUP"}}) {
    dvd_file_t* file = DVDOpenFile(dvd, r.title, r.domain);
    ASSERT_NE(file, nullptr) << r.name;
    const size_t size = fs::file_size(source / "VIDEO_TS" / r.name);
    std::vector<uint8_t> got(size);
    EXPECT_EQ(DVDReadBytes(file, got.data(), size), static_cast<ssize_t>(size)) << r.name;
    EXPECT_EQ(got, source_bytes(r.name, 0, size)) << r.name;
    DVDCloseFile(file);
  }
  auto readBlocks = [&](int title, dvd_read_domain_t domain, size_t block, size_t count) {
    std::vector<uint8_t> got(count * kSector);
    dvd_file_t* file = DVDOpenFile(dvd, title, domain);
    EXPECT_NE(file, nullptr);
    if (!file) return got;
    EXPECT_EQ(DVDReadBlocks(file, static_cast<int>(block), count, got.data()), static_cast<ssize_t>(count));
    DVDCloseFile(file);
    return got;
  };
  auto padded = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n, 0);
    return v;
  };
  EXPECT_EQ(readBlocks(0, DVD_READ_MENU_VOBS, 0, 15), padded(source_bytes("VIDEO_TS.VOB", 0, 30000), 15 * kSector));
  EXPECT_EQ(readBlocks(1, DVD_READ_MENU_VOBS, 0, 3), padded(source_bytes("VTS_01_0.VOB", 0, 5000), 3 * kSector));
  // The title pieces read as one stream: VTS_01_1.VOB, then VTS_01_2.VOB.
  EXPECT_EQ(readBlocks(1, DVD_READ_TITLE_VOBS, 0, 49), padded(source_bytes("VTS_01_1.VOB", 0, 100017), 49 * kSector));
  EXPECT_EQ(readBlocks(1, DVD_READ_TITLE_VOBS, 49, 2), source_bytes("VTS_01_2.VOB", 0, 2 * kSector));
  const uint64_t lastBlock = sectorsOf(0x3FFFF801) - 2;  // the file's last whole block
  EXPECT_EQ(readBlocks(1, DVD_READ_TITLE_VOBS, 49 + lastBlock, 1),
            source_bytes("VTS_01_2.VOB", lastBlock * kSector, kSector));
  DVDClose(dvd);
}
#endif

// Title sets enough to push the first data sector past 300: the directory
// areas then span sectors, and empty files take no extent.
TEST(DiscImageLayout, ManyFilesMoveTheDataStart) {
  TempDir dir;
  const fs::path source = dir.path / "disc";
  std::vector<DiscFile> files;
  uint64_t bytes = 0;
  for (int vts = 1; vts <= 4; ++vts)
    for (const char* piece : {"0.IFO", "0.BUP", "0.VOB", "1.VOB", "2.VOB", "3.VOB", "4.VOB", "5.VOB", "6.VOB",
                              "7.VOB", "8.VOB", "9.VOB"}) {
      char name[16];
      std::snprintf(name, sizeof name, "VTS_%02d_%s", vts, piece);
      files.push_back({name, files.size() % 3 == 0 ? 0 : files.size(), false});
      bytes += sectorsOf(files.back().size);
    }
  makeDiscFolder(source, files);
  const fs::path image = dir.path / "udffs_dvd.img";
  const int32_t size = qndvd::buildDiscImage(source.c_str(), image.c_str(), "DISC_2", nullptr);
  ASSERT_GT(size, 0);
  const ImageFacts f = readFacts(image);
  EXPECT_TRUE(f.errors.empty()) << ::testing::PrintToString(f.errors);
  // ISO: root 259, AUDIO_TS 260, VIDEO_TS 261-262 (48 records of 54 bytes);
  // UDF from 263: two file-set sectors, the root and AUDIO_TS with one sector
  // of identifiers each, VIDEO_TS with two, then 48 file entries.
  const uint64_t firstData = 263 + 2 + 2 + 2 + 3 + 48;
  EXPECT_EQ(f.partitionStart, 263u);
  EXPECT_EQ(static_cast<uint64_t>(size), firstData + bytes + 1);
  EXPECT_EQ(fs::file_size(image), firstData * kSector);
  EXPECT_EQ(f.volume.at(0), "DISC_2");
  EXPECT_EQ(f.files, 48u);
  ASSERT_EQ(f.udf.size(), 48u);
  uint64_t at = firstData;
  for (int vts = 1; vts <= 4; ++vts)
    for (const char* piece : {"0.IFO", "0.VOB", "1.VOB", "2.VOB", "3.VOB", "4.VOB", "5.VOB", "6.VOB", "7.VOB",
                              "8.VOB", "9.VOB", "0.BUP"}) {
      char name[16];
      std::snprintf(name, sizeof name, "VTS_%02d_%s", vts, piece);
      SCOPED_TRACE(name);
      const auto& iso = f.iso.at(std::string("/VIDEO_TS/") + name + ";1");
      EXPECT_EQ(iso.extent, at);
      const auto& udf = f.udf.at(std::string("/VIDEO_TS/") + name);
      EXPECT_EQ(udf.ads.size(), udf.size ? 2u : 0u);
      if (udf.size) {
        EXPECT_EQ(udf.sector, at);
      }
      at += sectorsOf(iso.size);
    }
  if (haveTool("isoinfo")) {
    const Command l = run("isoinfo -l -i " + image.string());
    EXPECT_NE(l.output.find("VTS_04_9.VOB;1"), std::string::npos) << l.output;
  }
}

TEST(DiscImageFailures, FailReportsMinusOneAndZeroSize) {
  TempDir dir;
  const fs::path source = dir.path / "disc";
  makeDiscFolder(source, {{"VIDEO_TS.IFO", 4096, false}});
  fs::create_directories(dir.path / "occupied" / "x");
  struct Case {
    const char* what;
    fs::path source;
    fs::path image;
    const char* volume;
    int error;
  };
  const Case cases[] = {
      {"no source folder", dir.path / "missing", dir.path / "a.img", nullptr, 1},
      {"source is a file", source / "notes.txt", dir.path / "a.img", nullptr, 1},
      {"image folder missing", source, dir.path / "missing" / "a.img", nullptr, 3},
      {"image name taken by a folder", source, dir.path / "occupied", nullptr, 3},
      {"volume name not d-characters", source, dir.path / "a.img", "dvd volume", 4},
      {"volume name too long", source, dir.path / "a.img", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t size = 777;
    errno = 0;
    EXPECT_EQ(qndvd::buildDiscImage(c.source.c_str(), c.image.c_str(), c.volume, &size), -1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(errno, kErrnoBase | c.error);
    EXPECT_FALSE(fs::exists(dir.path / "a.img"));
  }
  EXPECT_TRUE(fs::is_directory(dir.path / "occupied" / "x"));
  EXPECT_FALSE(fs::exists(dir.path / "occupied.new"));

  // An ISO 9660 extent length is 32 bits: a 4 GiB title piece is refused.
  const fs::path huge = dir.path / "huge";
  makeDiscFolder(huge, {{"VIDEO_TS.IFO", 4096, false}, {"VTS_01_1.VOB", 0x100000000ull, true}});
  uint32_t size = 777;
  errno = 0;
  EXPECT_EQ(qndvd::buildDiscImage(huge.c_str(), (dir.path / "a.img").c_str(), nullptr, &size), -1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(errno, kErrnoBase | 5);
  EXPECT_FALSE(fs::exists(dir.path / "a.img"));
}

// An image built again replaces the old one safely: a disk that fills
// part-way leaves the old image whole and nothing beside it, a name already
// beside it (a link planted there) is neither written through nor taken as
// the image, and the image keeps its permission bits.
TEST(DiscImageFailures, ARebuiltImageReplacesTheOldOneWhole) {
  TempDir dir;
  const fs::path source = dir.path / "disc";
  makeDiscFolder(source, {{"VIDEO_TS.IFO", 4096, false}, {"VTS_01_1.VOB", 300000, true}});
  const fs::path image = dir.path / "disc.img";
  ASSERT_GT(qndvd::buildDiscImage(source.c_str(), image.c_str(), nullptr, nullptr), 0);
  fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto entries = [&] { return std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()); };
  const std::string before = bytes(image);
  const auto entriesBefore = entries();
  {
    FileSizeLimit fullDisk(before.size() / 2);
    EXPECT_EQ(qndvd::buildDiscImage(source.c_str(), image.c_str(), nullptr, nullptr), -1);
  }
  EXPECT_TRUE(bytes(image) == before);
  EXPECT_EQ(entries(), entriesBefore);

  const fs::path victim = dir.path / "victim";
  std::ofstream(victim) << "untouched";
  fs::create_symlink(victim, image.string() + ".new");
  ASSERT_GT(qndvd::buildDiscImage(source.c_str(), image.c_str(), nullptr, nullptr), 0);
  EXPECT_FALSE(fs::is_symlink(image));
  EXPECT_EQ(bytes(victim), "untouched");
  EXPECT_EQ(bytes(image).size(), before.size());
  EXPECT_EQ(fs::status(image).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(MakeUdfImage, BuildsIntoTheImageFolderAndKeepsTheSize) {
  TempDir dir;
  makeDiscFolder(dir.path, {{"VIDEO_TS.IFO", 10000, false}, {"VIDEO_TS.BUP", 10000, false}});
  fs::remove(dir.path / "udffs_dvd.img");
  DvdContext* ctx = dvdvNewDVD();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(dvdvSetImagePath(ctx, dir.path.c_str()), 0);
  EXPECT_EQ(dvdvMakeUDFImage(ctx, "udffs_dvd.img"), 0);
  EXPECT_EQ(dvdvGetVolumeSize(ctx), 300u + 5 + 5 + 1);
  EXPECT_EQ(fs::file_size(dir.path / "udffs_dvd.img"), 300u * kSector);
  // Building again with the image in the folder gives the same volume.
  EXPECT_EQ(dvdvMakeUDFImage(ctx, "udffs_dvd.img"), 0);
  EXPECT_EQ(dvdvGetVolumeSize(ctx), 311u);

  for (const char* bad : {"", "../udffs_dvd.img", "..", "sub/x.img"}) {
    errno = 0;
    EXPECT_EQ(dvdvMakeUDFImage(ctx, bad), -1) << bad;
    EXPECT_EQ(errno, kErrnoBase | 4);
    EXPECT_EQ(dvdvGetVolumeSize(ctx), 0u) << bad;
  }
  EXPECT_EQ(dvdvMakeUDFImage(ctx, "udffs_dvd.img"), 0);
  EXPECT_EQ(dvdvGetVolumeSize(ctx), 311u);
  // A failed build leaves no stale size behind.
  const std::string missing = (dir.path / "gone").string();
  EXPECT_EQ(dvdvSetImagePath(ctx, missing.c_str()), 0);
  EXPECT_EQ(dvdvMakeUDFImage(ctx, "udffs_dvd.img"), -1);
  EXPECT_EQ(dvdvGetVolumeSize(ctx), 0u);
  EXPECT_EQ(dvdvMakeUDFImage(nullptr, "udffs_dvd.img"), 0);
  dvdvDeleteDVD(ctx);
}

}  // namespace
