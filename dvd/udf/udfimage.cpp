#include "udfimage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qncommon/safefile.h"

namespace qndvd {

namespace {

constexpr size_t kSector = 2048;
constexpr uint32_t kPathTableL = 257;
constexpr uint32_t kPathTableM = 258;
constexpr uint32_t kFirstIsoDirectory = 259;
// File data never starts before this sector, however small the file system.
constexpr uint32_t kMinFirstDataSector = 300;
// One allocation descriptor covers at most this many bytes (0x7FFFF blocks).
constexpr uint64_t kMaxExtentBytes = 0x3FFFF800;
constexpr uint32_t kMaxExtentBlocks = 0x7FFFF;
constexpr uint32_t kFirstUniqueId = 16;  // ids below 16 are reserved in UDF
constexpr size_t kExtendedAttributesSize = 132;
constexpr size_t kFileEntryFixedSize = 176;

constexpr char kImplementationId[] = "*Daikin U.S. Comtec Lab";
constexpr char kOstaCharset[] = "OSTA Compressed Unicode";
constexpr char kOstaDomain[] = "*OSTA UDF Compliant";

void logEvent(int level, int line) { loggerMessage(level, line, "src\\udfimage", kUdfLogModule, " "); }

int fail(uint32_t number, uint32_t* volumeSize) {
  if (volumeSize) *volumeSize = 0;
  return qn::failWith(kUdfErrnoModule, number);
}

}  // namespace

// ---- calendar and CRC -------------------------------------------------------

CivilTime civilFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to a Gregorian date, counted in 400-year eras
  // starting on 1 March so the leap day falls at the end of each year.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  CivilTime t{};
  t.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  t.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

namespace {

std::array<uint16_t, 256> makeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

const std::array<uint16_t, 256> kCrcTable = makeCrcTable();

}  // namespace

uint16_t ecmaCrc(std::span<const uint8_t> data) {
  uint16_t crc = 0;
  for (uint8_t b : data) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

namespace {

// ---- byte fields ----------------------------------------------------------

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// ISO 9660 both-byte-order fields: little-endian form, then big-endian.
void putBoth16(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16be(p + 2, v);
}
void putBoth32(uint8_t* p, uint32_t v) {
  put32(p, v);
  put32be(p + 4, v);
}
void putText(uint8_t* p, std::string_view text) { std::memcpy(p, text.data(), text.size()); }
void putPadded(uint8_t* p, size_t field, std::string_view text, char pad = ' ') {
  std::memset(p, pad, field);
  putText(p, text.substr(0, field));
}

// ECMA-167 descriptor tag (version 2, serial number 1) over a filled body:
// the CRC covers crcLength bytes after the 16-byte tag, the checksum the tag
// bytes except its own.
void putTag(uint8_t* d, uint16_t id, uint32_t location, uint16_t crcLength) {
  put16(d, id);
  put16(d + 2, 2);
  d[4] = 0;
  d[5] = 0;
  put16(d + 6, 1);
  put16(d + 8, ecmaCrc({d + 16, crcLength}));
  put16(d + 10, crcLength);
  put32(d + 12, location);
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum += d[i];
  d[4] = static_cast<uint8_t>(sum);
}

// Entity identifier: flags, 23 bytes of identifier, 8 bytes of suffix.
void putRegid(uint8_t* p, std::string_view id, std::initializer_list<uint8_t> suffix = {}, uint8_t flags = 0) {
  p[0] = flags;
  putText(p + 1, id.substr(0, 23));
  size_t i = 0;
  for (uint8_t b : suffix) p[24 + i++] = b;
}
// UDF revision 1.02 as an identifier suffix.
constexpr std::initializer_list<uint8_t> kUdfRevisionSuffix = {0x02, 0x01};

void putCharspec(uint8_t* p) {
  p[0] = 0;
  putText(p + 1, kOstaCharset);
}

// dstring: compression id 8, the 8-bit characters, and the used length in the
// field's last byte; an empty text leaves the field zero.
void putDstring(uint8_t* p, size_t field, std::string_view text) {
  if (text.empty()) return;
  p[0] = 8;
  putText(p + 1, text);
  p[field - 1] = static_cast<uint8_t>(text.size() + 1);
}

// Type-and-zone words of UDF timestamps: type 1 with the zone offset in
// minutes. File times come from UTC status times and say so; the fixed
// mastering time of the volume descriptor keeps its +60.
constexpr uint16_t kUtcTimestamp = 0x1000;
constexpr uint16_t kMasteringTimestamp = 0x103C;

void putUdfTimestamp(uint8_t* p, const CivilTime& t, uint16_t typeAndZone = kUtcTimestamp) {
  put16(p, typeAndZone);
  put16(p + 2, static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int64_t>(t.year, -32768, 32767))));
  p[4] = static_cast<uint8_t>(t.month);
  p[5] = static_cast<uint8_t>(t.day);
  p[6] = static_cast<uint8_t>(t.hour);
  p[7] = static_cast<uint8_t>(t.minute);
  p[8] = static_cast<uint8_t>(t.second);
}

// ISO 9660 directory-record date; the year byte counts from 1900.
void putIsoRecordDate(uint8_t* p, int64_t seconds) {
  const CivilTime t = civilFromSeconds(seconds);
  p[0] = static_cast<uint8_t>(std::clamp<int64_t>(t.year - 1900, 0, 255));
  p[1] = static_cast<uint8_t>(t.month);
  p[2] = static_cast<uint8_t>(t.day);
  p[3] = static_cast<uint8_t>(t.hour);
  p[4] = static_cast<uint8_t>(t.minute);
  p[5] = static_cast<uint8_t>(t.second);
  p[6] = 0;
}

// ISO 9660 volume-descriptor date: sixteen digits and the zone byte.
void putIsoDescriptorDate(uint8_t* p, int64_t seconds) {
  const CivilTime t = civilFromSeconds(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04ld%02d%02d%02d%02d%02d00",
                static_cast<long>(std::clamp<int64_t>(t.year, 0, 9999)), t.month, t.day, t.hour, t.minute,
                t.second);
  putText(p, std::string_view(text, 16));
  p[16] = 0;
}

uint64_t sectorsFor(uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

// ---- the folder listing ---------------------------------------------------

struct Times {
  int64_t created = 0;
  int64_t modified = 0;
};

struct DirRecord {
  std::string path;  // relative to the source folder, empty for the root
  std::string name;  // the last path component
  size_t parent = 0;  // list index; the root is its own parent
  uint64_t uniqueId = 0;
  Times times;
  uint32_t isoExtent = 0;
  uint32_t isoSize = 0;
  uint32_t fileEntrySector = 0;
  uint32_t fidAreaSize = 0;
  std::vector<size_t> childDirs;
  std::vector<size_t> files;  // indices into the file list, in directory order
};

struct FileRecord {
  std::string name;
  size_t parent = 0;
  uint64_t size = 0;
  uint64_t sectors = 0;
  uint64_t relative = 0;  // sector offset from the first data sector
  uint64_t uniqueId = 0;
  Times times;
  int dataRank = 0;
};

// Where a DVD-Video file goes in the data area: VIDEO_TS.IFO, .VOB, .BUP, then
// per title set VTS_nn_0.IFO, VTS_nn_0.VOB to VTS_nn_9.VOB, VTS_nn_0.BUP.
// -1 for any other name: only these files belong on the disc.
int dvdDataRank(std::string_view name) {
  if (name == "VIDEO_TS.IFO") return 0;
  if (name == "VIDEO_TS.VOB") return 1;
  if (name == "VIDEO_TS.BUP") return 2;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.size() != 12 || name.substr(0, 4) != "VTS_" || !digit(name[4]) || !digit(name[5]) || name[6] != '_' ||
      !digit(name[7]) || name[8] != '.')
    return -1;
  const int titleSet = (name[4] - '0') * 10 + (name[5] - '0');
  const int piece = name[7] - '0';
  const std::string_view ext = name.substr(9);
  const int base = 3 + 12 * titleSet;
  if (ext == "IFO" && piece == 0) return base;
  if (ext == "VOB") return base + 1 + piece;
  if (ext == "BUP" && piece == 0) return base + 11;
  return -1;
}

struct EntryStatus {
  bool ok = false;
  bool isDir = false;
  bool isFile = false;
  uint64_t size = 0;
  Times times;
};

EntryStatus statusOf(const std::string& path) {
  EntryStatus s;
  struct statx stx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &stx) != 0) return s;
  s.ok = true;
  s.isDir = S_ISDIR(stx.stx_mode);
  s.isFile = S_ISREG(stx.stx_mode);
  s.size = stx.stx_size;
  s.times.modified = stx.stx_mtime.tv_sec;
  // The disc records creation times. Linux's stat has none: statx gives the
  // birth time where the file system keeps one; elsewhere the modification
  // time stands in for it.
  s.times.created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : stx.stx_mtime.tv_sec;
  return s;
}

// Names of a folder in byte order (ISO 9660 wants directory records sorted, and
// the image should not depend on the order the file system lists them in).
bool listFolder(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

struct Listing {
  std::vector<DirRecord> dirs;
  std::vector<FileRecord> files;
  uint64_t nextUniqueId = kFirstUniqueId;
  const FileRecord* videoManagerIfo = nullptr;  // VIDEO_TS/VIDEO_TS.IFO
};

// Reads the DVD folder. The disc holds the root, AUDIO_TS and VIDEO_TS and the
// DVD-Video files of VIDEO_TS, nothing else: the image itself (udffs_dvd.*),
// a burner's scratch files, other folders and any other file are left out of
// both file systems (logged as warnings), so no stray file lands on the disc
// or shifts the data of the DVD files.
int scanFolder(const std::string& source, Listing& listing) {
  EntryStatus rootStatus = statusOf(source);
  std::vector<std::string> rootNames;
  if (!rootStatus.isDir || !listFolder(source, rootNames)) return kUdfNoSourceFolder;
  DirRecord root;
  root.times = rootStatus.times;
  listing.dirs.push_back(root);

  for (const std::string& name : rootNames) {
    const std::string full = source + "/" + name;
    const EntryStatus st = statusOf(full);
    if (!st.isDir || (name != "VIDEO_TS" && name != "AUDIO_TS")) {
      if (name.rfind("udffs_dvd.", 0) != 0) logEvent(4, __LINE__);
      continue;
    }
    // Only the top level holds directories, so the order of discovery is
    // already the order by depth that the path table needs.
    DirRecord dir;
    dir.path = name;
    dir.name = name;
    dir.parent = 0;
    dir.uniqueId = listing.nextUniqueId++;
    dir.times = st.times;
    const size_t dirIndex = listing.dirs.size();
    listing.dirs.push_back(dir);
    listing.dirs[0].childDirs.push_back(dirIndex);

    std::vector<std::string> names;
    if (!listFolder(full, names)) return kUdfNoSourceFolder;
    for (const std::string& fileName : names) {
      const int rank = name == "VIDEO_TS" ? dvdDataRank(fileName) : -1;
      const EntryStatus fs = rank >= 0 ? statusOf(full + "/" + fileName) : EntryStatus{};
      if (!fs.isFile) {
        logEvent(4, __LINE__);
        continue;
      }
      // ISO 9660 gives a file one extent with a 32-bit length.
      if (fs.size > 0xFFFFFFFFu) {
        logEvent(3, __LINE__);
        return kUdfTooLarge;
      }
      FileRecord file;
      file.name = fileName;
      file.parent = dirIndex;
      file.size = fs.size;
      file.sectors = sectorsFor(fs.size);
      file.uniqueId = listing.nextUniqueId++;
      file.times = fs.times;
      file.dataRank = rank;
      listing.files.push_back(file);
    }
  }
  return 0;
}

// ---- layout ---------------------------------------------------------------

uint32_t evenSize(size_t n) { return static_cast<uint32_t>((n + 1) & ~size_t{1}); }
uint32_t fidSize(size_t nameLength) { return static_cast<uint32_t>((38 + nameLength + 3) & ~size_t{3}); }
constexpr uint32_t kIsoDotRecordSize = 40;
uint32_t isoDirRecordSize(const std::string& name) { return evenSize(39 + name.size()); }
uint32_t isoFileRecordSize(const std::string& name) { return evenSize(41 + name.size()); }

struct Layout {
  uint32_t partitionStart = 0;  // P: the File Set Descriptor's sector
  uint32_t firstDataSector = 0;  // D
  uint64_t fileSectors = 0;
  uint32_t pathTableSize = 0;
  int64_t volumeSize = 0;
};

// Places a record of `size` bytes in a directory extent: a record never
// crosses a sector boundary.
uint32_t placeIsoRecord(uint32_t offset, uint32_t size) {
  if (offset % kSector + size > kSector) offset = static_cast<uint32_t>(sectorsFor(offset) * kSector);
  return offset;
}

Layout layOut(Listing& listing) {
  Layout layout;
  auto& dirs = listing.dirs;
  auto& files = listing.files;

  // Data order first: the relative places follow the order a player reads.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return files[a].dataRank < files[b].dataRank; });
  uint64_t relative = 0;
  for (size_t i : order) {
    files[i].relative = relative;
    relative += files[i].sectors;
  }
  layout.fileSectors = relative;

  // Directory entries in name order (VIDEO_TS.BUP, VIDEO_TS.IFO, ...).
  for (DirRecord& d : dirs) d.files.clear();
  std::vector<size_t> byName(files.size());
  for (size_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::stable_sort(byName.begin(), byName.end(), [&](size_t a, size_t b) {
    if (files[a].parent != files[b].parent) return files[a].parent < files[b].parent;
    return files[a].name < files[b].name;
  });
  for (size_t i : byName) dirs[files[i].parent].files.push_back(i);

  uint32_t sector = kFirstIsoDirectory;
  for (DirRecord& d : dirs) {
    uint32_t offset = 2 * kIsoDotRecordSize;
    for (size_t c : d.childDirs) {
      const uint32_t size = isoDirRecordSize(dirs[c].name);
      offset = placeIsoRecord(offset, size) + size;
    }
    for (size_t f : d.files) {
      const uint32_t size = isoFileRecordSize(files[f].name);
      offset = placeIsoRecord(offset, size) + size;
    }
    d.isoExtent = sector;
    d.isoSize = offset;
    sector += static_cast<uint32_t>(sectorsFor(offset));
  }

  layout.partitionStart = sector;
  uint64_t next = sector + 2;
  for (DirRecord& d : dirs) {
    uint32_t area = fidSize(0);
    for (size_t c : d.childDirs) area += fidSize(dirs[c].name.size() + 1);
    for (size_t f : d.files) area += fidSize(files[f].name.size() + 1);
    d.fidAreaSize = area;
    d.fileEntrySector = static_cast<uint32_t>(next);
    next += 1 + sectorsFor(area) + d.files.size();
  }
  layout.firstDataSector = static_cast<uint32_t>(std::max<uint64_t>(next, kMinFirstDataSector));

  for (const DirRecord& d : dirs) layout.pathTableSize += evenSize(8 + std::max<size_t>(d.name.size(), 1));
  layout.volumeSize = static_cast<int64_t>(layout.firstDataSector + layout.fileSectors + 1);
  return layout;
}

// ---- writers --------------------------------------------------------------

struct ImageWriter {
  const Listing& listing;
  const Layout& layout;
  std::string_view volumeName;
  std::vector<uint8_t>& image;

  uint8_t* sector(uint64_t n) { return image.data() + n * kSector; }
  uint32_t block(uint32_t sectorNumber) const { return sectorNumber - layout.partitionStart; }
  uint32_t partitionLength() const {
    return static_cast<uint32_t>(layout.firstDataSector + layout.fileSectors - layout.partitionStart);
  }
  // The disc's recording time is the creation time of VIDEO_TS.IFO; a disc
  // without it leaves the recording times zero.
  void putRecordingTime(uint8_t* p) const {
    if (listing.videoManagerIfo) putUdfTimestamp(p, civilFromSeconds(listing.videoManagerIfo->times.created));
  }

  void writeIsoVolumeDescriptors() {
    uint8_t* d = sector(16);
    d[0] = 1;
    putText(d + 1, "CD001");
    d[6] = 1;
    putPadded(d + 8, 32, "");
    putPadded(d + 40, 32, volumeName);
    putBoth32(d + 80, static_cast<uint32_t>(layout.volumeSize));
    putBoth16(d + 120, 1);
    putBoth16(d + 124, 1);
    putBoth16(d + 128, kSector);
    putBoth32(d + 132, layout.pathTableSize);
    put32(d + 140, kPathTableL);
    put32be(d + 148, kPathTableM);
    // The root record of the descriptor always states one sector and the
    // same date; readers take the root's own "." record for the rest.
    uint8_t* root = d + 156;
    root[0] = 34;
    putBoth32(root + 2, kFirstIsoDirectory);
    putBoth32(root + 10, kSector);
    const uint8_t rootDate[7] = {0x62, 0x08, 0x1C, 0x02, 0x0F, 0x0B, 0x04};
    std::memcpy(root + 18, rootDate, sizeof rootDate);
    root[25] = 2;
    putBoth16(root + 28, 1);
    root[32] = 1;
    root[33] = 0;
    putPadded(d + 190, 128, volumeName);
    putPadded(d + 318, 128, "");
    putPadded(d + 446, 128, "");
    putPadded(d + 574, 128, "");
    putPadded(d + 702, 37, "");
    putPadded(d + 739, 37, "");
    putPadded(d + 776, 37, "");
    if (listing.videoManagerIfo) {
      putIsoDescriptorDate(d + 813, listing.videoManagerIfo->times.created);
      putIsoDescriptorDate(d + 830, listing.videoManagerIfo->times.modified);
    } else {
      putPadded(d + 813, 16, "", '0');
      d[829] = 4;
      putPadded(d + 830, 16, "", '0');
      d[846] = 0;
    }
    putPadded(d + 847, 16, "", '0');
    putPadded(d + 864, 16, "", '0');
    d[881] = 1;

    uint8_t* t = sector(17);
    t[0] = 0xFF;
    putText(t + 1, "CD001");
    t[6] = 1;
    const char* recognition[3] = {"BEA01", "NSR02", "TEA01"};
    for (int i = 0; i < 3; ++i) {
      uint8_t* v = sector(18 + i);
      putText(v + 1, recognition[i]);
      v[6] = 1;
    }
  }

  void writeVolumeDescriptorSequence(uint32_t first) {
    uint8_t* d = sector(first);  // Primary Volume Descriptor
    put32(d + 16, 0);
    put32(d + 20, 0);
    putDstring(d + 24, 32, volumeName);
    put16(d + 56, 1);
    put16(d + 58, 1);
    put16(d + 60, 2);
    put16(d + 62, 2);
    put32(d + 64, 1);
    put32(d + 68, 1);
    putDstring(d + 72, 128, "251c0ed600000000");
    putCharspec(d + 200);
    putCharspec(d + 264);
    const CivilTime mastered{1998, 8, 28, 3, 54, 44};
    putUdfTimestamp(d + 376, mastered, kMasteringTimestamp);
    putRegid(d + 388, kImplementationId);
    putTag(d, 1, first, 496);

    d = sector(first + 1);  // Implementation Use Volume Descriptor
    put32(d + 16, 1);
    putRegid(d + 20, "*UDF LV Info", kUdfRevisionSuffix);
    putCharspec(d + 52);
    putDstring(d + 116, 128, volumeName);
    putRegid(d + 352, kImplementationId);
    putTag(d, 4, first + 1, 496);

    d = sector(first + 2);  // Partition Descriptor
    put32(d + 16, 2);
    put16(d + 20, 1);
    put16(d + 22, 0);
    putRegid(d + 24, "+NSR02", {}, 2);
    put32(d + 184, 1);
    put32(d + 188, layout.partitionStart);
    put32(d + 192, partitionLength());
    putRegid(d + 196, kImplementationId);
    putTag(d, 5, first + 2, 496);

    d = sector(first + 3);  // Logical Volume Descriptor
    put32(d + 16, 3);
    putCharspec(d + 20);
    putDstring(d + 84, 128, volumeName);
    put32(d + 212, kSector);
    putRegid(d + 216, kOstaDomain, {0x02, 0x01, 0x03});
    put32(d + 248, 2 * kSector);  // the file set: 4,096 bytes at block 0
    put32(d + 252, 0);
    put32(d + 264, 6);
    put32(d + 268, 1);
    putRegid(d + 272, kImplementationId);
    put32(d + 432, 2 * kSector);
    put32(d + 436, 64);
    const uint8_t partitionMap[6] = {1, 6, 1, 0, 0, 0};
    std::memcpy(d + 440, partitionMap, sizeof partitionMap);
    putTag(d, 6, first + 3, 430);

    d = sector(first + 4);  // Unallocated Space Descriptor
    put32(d + 16, 4);
    putTag(d, 7, first + 4, 8);

    putTag(sector(first + 5), 8, first + 5, 496);  // Terminating Descriptor
  }

  void writeIntegrity() {
    uint8_t* d = sector(64);
    putRecordingTime(d + 16);
    put32(d + 28, 1);  // closed
    // The counts and the next unique id are the real ones of this volume.
    put64(d + 40, listing.nextUniqueId);
    put32(d + 72, 1);
    put32(d + 76, 46);
    put32(d + 80, 0);
    put32(d + 84, partitionLength());
    uint8_t* use = d + 88;
    putRegid(use, kImplementationId);
    put32(use + 32, static_cast<uint32_t>(listing.files.size()));
    put32(use + 36, static_cast<uint32_t>(listing.dirs.size()));
    put16(use + 40, 0x0102);
    put16(use + 42, 0x0102);
    put16(use + 44, 0x0102);
    putTag(d, 9, 64, 118);
    putTag(sector(65), 8, 65, 496);

    d = sector(256);  // Anchor Volume Descriptor Pointer
    put32(d + 16, 16 * kSector);
    put32(d + 20, 32);
    put32(d + 24, 16 * kSector);
    put32(d + 28, 48);
    putTag(d, 2, 256, 496);
  }

  void writePathTables() {
    uint8_t* little = sector(kPathTableL);
    uint8_t* big = sector(kPathTableM);
    size_t at = 0;
    for (size_t i = 0; i < listing.dirs.size(); ++i) {
      const DirRecord& d = listing.dirs[i];
      const size_t nameLength = std::max<size_t>(d.name.size(), 1);
      const uint32_t parentNumber = static_cast<uint32_t>(d.parent + 1);
      for (uint8_t* t : {little, big}) {
        t[at] = static_cast<uint8_t>(nameLength);
        t[at + 1] = 0;
        putText(t + at + 8, d.name);
      }
      put32(little + at + 2, d.isoExtent);
      put16(little + at + 6, parentNumber);
      put32be(big + at + 2, d.isoExtent);
      put16be(big + at + 6, parentNumber);
      at += evenSize(8 + nameLength);
    }
  }

  static void putIsoRecord(uint8_t* r, uint32_t length, uint32_t extent, uint32_t dataLength, int64_t created,
                           bool directory, std::string_view name) {
    r[0] = static_cast<uint8_t>(length);
    putBoth32(r + 2, extent);
    putBoth32(r + 10, dataLength);
    putIsoRecordDate(r + 18, created);
    r[25] = directory ? 2 : 0;
    putBoth16(r + 28, 1);
    r[32] = static_cast<uint8_t>(name.size());
    putText(r + 33, name);
  }

  void writeIsoDirectories() {
    for (const DirRecord& d : listing.dirs) {
      uint8_t* extent = sector(d.isoExtent);
      const DirRecord& parent = listing.dirs[d.parent];
      auto sectorBytes = [](const DirRecord& r) { return static_cast<uint32_t>(sectorsFor(r.isoSize) * kSector); };
      putIsoRecord(extent, kIsoDotRecordSize, d.isoExtent, sectorBytes(d), d.times.created, true,
                   std::string_view("\0", 1));
      putIsoRecord(extent + kIsoDotRecordSize, kIsoDotRecordSize, parent.isoExtent, sectorBytes(parent),
                   parent.times.created, true, "\x01");
      uint32_t offset = 2 * kIsoDotRecordSize;
      for (size_t c : d.childDirs) {
        const DirRecord& child = listing.dirs[c];
        const uint32_t size = isoDirRecordSize(child.name);
        offset = placeIsoRecord(offset, size);
        putIsoRecord(extent + offset, size, child.isoExtent, sectorBytes(child), child.times.created, true,
                     child.name);
        offset += size;
      }
      for (size_t f : d.files) {
        const FileRecord& file = listing.files[f];
        const uint32_t size = isoFileRecordSize(file.name);
        offset = placeIsoRecord(offset, size);
        putIsoRecord(extent + offset, size, static_cast<uint32_t>(layout.firstDataSector + file.relative),
                     static_cast<uint32_t>(file.size), file.times.created, false, file.name + ";1");
        offset += size;
      }
    }
  }

  void writeFileSet() {
    const uint32_t at = layout.partitionStart;
    uint8_t* d = sector(at);
    putRecordingTime(d + 16);
    put16(d + 28, 3);
    put16(d + 30, 3);
    put32(d + 32, 1);
    put32(d + 36, 1);
    putCharspec(d + 48);
    putDstring(d + 112, 128, volumeName);
    putCharspec(d + 240);
    putDstring(d + 304, 32, volumeName);
    put32(d + 400, kSector);  // root directory ICB at block 2
    put32(d + 404, 2);
    putRegid(d + 416, kOstaDomain);
    putTag(d, 256, 0, 496);
    putTag(sector(at + 1), 8, 1, 496);
  }

  // ECMA-167 File Entry with the extended attributes a DVD-Video disc carries
  // (free EA space and CGMS information) and short allocation descriptors.
  void writeFileEntry(uint32_t at, uint8_t fileType, uint16_t linkCount, uint32_t permissions, uint64_t infoLength,
                      uint64_t firstBlock, uint64_t uniqueId, int64_t created) {
    uint8_t* d = sector(at);
    const uint32_t b = block(at);
    put16(d + 20, 4);  // ICB strategy 4
    put16(d + 24, 1);
    d[27] = fileType;
    put16(d + 34, 0x0210);  // contiguous, non-relocatable, short descriptors
    put32(d + 36, 0xFFFFFFFF);
    put32(d + 40, 0xFFFFFFFF);
    put32(d + 44, permissions);
    put16(d + 48, linkCount);
    put64(d + 56, infoLength);
    put64(d + 64, sectorsFor(infoLength));
    const CivilTime t = civilFromSeconds(created);
    putUdfTimestamp(d + 72, t);
    putUdfTimestamp(d + 84, t);
    putUdfTimestamp(d + 96, t);
    put32(d + 108, 1);
    putRegid(d + 128, kImplementationId);
    put64(d + 160, uniqueId);
    put32(d + 168, kExtendedAttributesSize);

    uint8_t* ea = d + kFileEntryFixedSize;
    put32(ea + 16, 24);
    put32(ea + 20, kExtendedAttributesSize);
    putTag(ea, 262, b, 8);
    auto putImplementationAttribute = [](uint8_t* a, uint32_t length, uint32_t useLength, std::string_view id) {
      put32(a, 2048);
      a[4] = 1;
      put32(a + 8, length);
      put32(a + 12, useLength);
      putRegid(a + 16, id, kUdfRevisionSuffix);
      unsigned sum = 0;
      for (int i = 0; i < 48; ++i) sum += a[i];
      put16(a + 48, sum);
    };
    putImplementationAttribute(ea + 24, 52, 4, "*UDF FreeEASpace");
    putImplementationAttribute(ea + 76, 56, 8, "*UDF DVD CGMS Info");

    uint8_t* ad = ea + kExtendedAttributesSize;
    uint32_t count = 0;
    for (uint64_t left = infoLength; left > 0; ++count) {
      const uint64_t length = std::min(left, kMaxExtentBytes);
      put32(ad + 8 * count, static_cast<uint32_t>(length));
      put32(ad + 8 * count + 4, static_cast<uint32_t>(firstBlock + uint64_t{kMaxExtentBlocks} * count));
      left -= length;
    }
    put32(d + 172, 8 * count);
    putTag(d, 261, b, static_cast<uint16_t>(kFileEntryFixedSize - 16 + kExtendedAttributesSize + 8 * count));
  }

  // A File Identifier Descriptor at `offset` of the area starting at `areaSector`.
  void putFid(uint32_t areaSector, uint32_t offset, uint8_t characteristics, uint32_t icbSector,
              std::string_view name) {
    uint8_t* f = sector(areaSector) + offset;
    const uint32_t size = fidSize(name.empty() ? 0 : name.size() + 1);
    put16(f + 16, 1);
    f[18] = characteristics;
    f[19] = static_cast<uint8_t>(name.empty() ? 0 : name.size() + 1);
    put32(f + 20, kSector);
    put32(f + 24, block(icbSector));
    if (!name.empty()) {
      f[38] = 8;
      putText(f + 39, name);
    }
    // The tag names the block holding the descriptor's first byte.
    putTag(f, 257, block(areaSector + offset / kSector), static_cast<uint16_t>(size - 16));
  }

  void writeUdfDirectories() {
    for (const DirRecord& d : listing.dirs) {
      const uint32_t at = d.fileEntrySector;
      const uint32_t areaSectors = static_cast<uint32_t>(sectorsFor(d.fidAreaSize));
      writeFileEntry(at, 4, 2, 0x14A5, d.fidAreaSize, block(at + 1), d.uniqueId, d.times.created);
      uint32_t offset = 0;
      putFid(at + 1, offset, 0x0A, listing.dirs[d.parent].fileEntrySector, "");
      offset += fidSize(0);
      for (size_t c : d.childDirs) {
        const DirRecord& child = listing.dirs[c];
        putFid(at + 1, offset, 0x02, child.fileEntrySector, child.name);
        offset += fidSize(child.name.size() + 1);
      }
      for (size_t k = 0; k < d.files.size(); ++k) {
        const FileRecord& file = listing.files[d.files[k]];
        const uint32_t fileEntry = at + 1 + areaSectors + static_cast<uint32_t>(k);
        putFid(at + 1, offset, 0x00, fileEntry, file.name);
        offset += fidSize(file.name.size() + 1);
        writeFileEntry(fileEntry, 5, 1, 0x1084, file.size,
                       layout.firstDataSector + file.relative - layout.partitionStart, file.uniqueId,
                       file.times.created);
      }
    }
  }
};

// Writes the image beside its final name and renames it over an earlier one
// only once it is complete and synced.
bool writeImageFile(const std::string& path, const std::vector<uint8_t>& image) {
  return qn::replaceFileSafely(path, image.data(), image.size());
}

bool validVolumeName(std::string_view name) {
  if (name.empty() || name.size() > 30) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

int32_t buildDiscImage(const char* sourceDir, const char* imagePath, const char* volumeName,
                       uint32_t* volumeSize) {
  if (!volumeName) volumeName = kUdfVolumeName;
  if (!sourceDir || !imagePath || !*imagePath || !validVolumeName(volumeName)) {
    logEvent(3, __LINE__);
    return fail(kUdfBadArgument, volumeSize);
  }
  try {
    std::string source = sourceDir;
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    Listing listing;
    if (const int error = scanFolder(source, listing)) {
      logEvent(3, __LINE__);
      return fail(static_cast<uint32_t>(error), volumeSize);
    }
    for (const FileRecord& f : listing.files)
      if (f.name == "VIDEO_TS.IFO" && listing.dirs[f.parent].name == "VIDEO_TS") listing.videoManagerIfo = &f;

    const Layout layout = layOut(listing);
    if (layout.volumeSize > 0x7FFFFFFF) {
      logEvent(3, __LINE__);
      return fail(kUdfTooLarge, volumeSize);
    }

    std::vector<uint8_t> image(size_t{layout.firstDataSector} * kSector, 0);
    ImageWriter writer{listing, layout, volumeName, image};
    writer.writeIsoVolumeDescriptors();
    writer.writeVolumeDescriptorSequence(32);
    writer.writeVolumeDescriptorSequence(48);
    writer.writeIntegrity();
    writer.writePathTables();
    writer.writeIsoDirectories();
    writer.writeFileSet();
    writer.writeUdfDirectories();

    if (!writeImageFile(imagePath, image)) {
      logEvent(3, __LINE__);
      return fail(kUdfImageNotWritten, volumeSize);
    }
    if (volumeSize) *volumeSize = static_cast<uint32_t>(layout.volumeSize);
    return static_cast<int32_t>(layout.volumeSize);
  } catch (const std::bad_alloc&) {
    logEvent(3, __LINE__);
    return fail(kUdfNoMemory, volumeSize);
  }
}

}  // namespace qndvd
