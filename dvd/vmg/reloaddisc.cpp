// Re-reading a finished disc below the library-wide image path: the image's
// volume size, the provider id and title table of VIDEO_TS.IFO, and each
// title's video flags, length and cell sectors from its title set's IFO.
// The files may come from another program, so every offset and count read is
// checked against the file and the table it points into.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvdcontext.h"
#include "logger.h"
#include "psmux.h"
#include "titlebuttons.h"
#include "vmgifo.h"

#define LOG_SOURCE "src\\dvdvideo"

namespace {

constexpr long kSector = 2048;
constexpr long kIsoDescriptorOffset = 16 * kSector;
constexpr uint32_t kTitleSearchEntry = 12;
constexpr uint32_t kCellPlaybackEntry = 24;


void warn() { loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " "); }

struct File {
  std::FILE* f = nullptr;
  explicit File(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {}
  ~File() {
    if (f) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  long size() const {
    if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
  }
  // Positions at offset only when it lies inside the file.
  bool seekInside(uint64_t offset) const {
    long total = size();
    return total >= 0 && offset < static_cast<uint64_t>(total) && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
  }
  bool read(void* out, size_t n) const { return std::fread(out, 1, n, f) == n; }
};

uint32_t bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }

// A playback time (hh mm ss ff in BCD, the frame rate in bits 7-6 of ff) in frames.
uint32_t playbackFrames(const uint8_t* t) {
  uint32_t fps = (t[3] >> 6) == 1 ? 25 : 30;
  uint32_t frames = ((t[3] >> 4) & 3u) * 10u + (t[3] & 0x0F);
  return ((bcd(t[0]) * 60 + bcd(t[1])) * 60 + bcd(t[2])) * fps + frames;
}

uint32_t videoFlags(uint8_t b0, uint8_t b1) {
  uint32_t flags = (b1 & 1) ? 0x80 : 0;
  if (((b0 >> 4) & 3) == 0) flags += 1;
  if (((b0 >> 2) & 3) == 3) flags += (b0 & 3) == 2 ? 4 : 8;
  return flags;
}

struct TitleTimes {
  uint32_t length = 0, firstSector = 0, lastSector = 0;
};

// Sums the chains of the title in the program chain table; false when an
// entry, chain or cell table of a matching chain lies outside the table.
bool readTitleTimes(const std::vector<uint8_t>& table, uint32_t titleInVts, TitleTimes& out) {
  const size_t size = table.size();
  const uint8_t* t = table.data();
  uint32_t entries = psmux::getBe16(t);
  if (8 + static_cast<uint64_t>(entries) * 8 > size) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* entry = t + 8 + 8 * i;
    if ((entry[0] & 0x7F) != titleInVts) continue;
    uint64_t chain = psmux::getBe32(entry + 4);
    if (chain + 0xEC > size) return false;
    const uint8_t* pgc = t + chain;
    out.length += playbackFrames(pgc + 4);
    out.firstSector = 0;
    out.lastSector = 0;
    uint32_t cells = pgc[3];
    if (cells == 0) continue;
    uint64_t cellTable = chain + psmux::getBe16(pgc + 0xE8);
    if (cellTable + static_cast<uint64_t>(cells) * kCellPlaybackEntry > size) return false;
    out.firstSector = psmux::getBe32(t + cellTable + 8);
    out.lastSector = psmux::getBe32(t + cellTable + (cells - 1) * kCellPlaybackEntry + 20);
  }
  return true;
}

void reloadTitle(DvdTitleRecord& record, const char* imagePath) {
  // A title set number outside 1..99 names no title set of the disc.
  if (record.vtsNumber < 1 || record.vtsNumber > DVD_MAX_TITLES) {
    warn();
    return;
  }
  char name[DVD_LIBRARY_PATH_BYTES + 32];
  std::snprintf(name, sizeof name, "%s/VIDEO_TS/VTS_%02u_0.IFO", imagePath, record.vtsNumber);
  File ifo(name);
  if (ifo.f == nullptr) {
    warn();
    return;
  }
  uint8_t mat[kSector];
  if (!ifo.seekInside(0) || !ifo.read(mat, sizeof mat)) return;
  if (std::memcmp(mat, "DVDVIDEO-VTS", 13) != 0) {
    warn();
    return;
  }
  record.videoFlags = videoFlags(mat[0x200], mat[0x201]);
  uint64_t tableOffset = static_cast<uint64_t>(psmux::getBe32(mat + 0xCC)) * kSector;
  if (!ifo.seekInside(tableOffset)) {
    warn();
    return;
  }
  uint8_t header[8];
  if (!ifo.read(header, sizeof header)) {
    warn();
    return;
  }
  uint64_t size = static_cast<uint64_t>(psmux::getBe32(header + 4)) + 1;
  // The table cannot be larger than what the file holds from its start.
  if (size < 8 || tableOffset + size > static_cast<uint64_t>(ifo.size())) {
    warn();
    return;
  }
  std::vector<uint8_t> table(static_cast<size_t>(size));
  std::memcpy(table.data(), header, sizeof header);
  if (std::fseek(ifo.f, static_cast<long>(tableOffset + 8), SEEK_SET) != 0 || !ifo.read(table.data() + 8, table.size() - 8))
    return;
  TitleTimes times;
  if (!readTitleTimes(table, record.titleInVts, times)) {
    warn();
    return;
  }
  record.lengthFrames = times.length;
  record.firstCellSector = times.firstSector;
  record.lastCellSector = times.lastSector;
}

}  // namespace

int dvdvReloadDiscInfo(DvdContext* ctx) {
  if (ctx == nullptr) return -1;
  const char* imagePath = dvdLibraryImagePath();
  char name[DVD_LIBRARY_PATH_BYTES + 32];

  std::snprintf(name, sizeof name, "%s/udffs_dvd.img", imagePath);
  {
    File image(name);
    if (image.f == nullptr) {
      ctx->volumeSize = 0;
    } else {
      uint8_t pvd[kSector];
      // The primary volume descriptor's volume space size counts every sector
      // of the volume, the 16 of the system area included.
      if (image.seekInside(kIsoDescriptorOffset) && image.read(pvd, sizeof pvd) && std::memcmp(pvd + 1, "CD001", 5) == 0)
        ctx->volumeSize = psmux::getBe32(pvd + 84);
    }
  }

  std::snprintf(name, sizeof name, "%s/VIDEO_TS/VIDEO_TS.IFO", imagePath);
  File vmg(name);
  if (vmg.f == nullptr) return -1;
  uint8_t mat[kSector];
  if (!vmg.read(mat, sizeof mat) || std::memcmp(mat, "DVDVIDEO-VMG", 13) != 0) return 0;
  std::memcpy(ctx->providerId, mat + 0x40, DVD_PROVIDER_ID_BYTES);

  uint8_t header[8];
  if (!vmg.seekInside(static_cast<uint64_t>(psmux::getBe32(mat + 0xC4)) * kSector) || !vmg.read(header, sizeof header)) return 0;
  uint32_t n = psmux::getBe16(header);
  if (n > DVD_MAX_TITLES) n = DVD_MAX_TITLES;
  ctx->titleCount = 0;
  if (n < 1) return 0;
  for (uint32_t t = 1; t <= n; ++t) {
    uint8_t entry[kTitleSearchEntry];
    if (!vmg.read(entry, sizeof entry)) break;
    DvdTitleRecord& record = ctx->titles[t];
    snxprintf(record.name, DVD_NAME_UNITS, u"Film %ld", static_cast<long>(t));
    record.vtsNumber = entry[6];
    record.titleInVts = entry[7];
    record.chapterCount = psmux::getBe16(entry + 2);
    record.angleCount = entry[1];
    record.rereadWord = 24;
    record.vtsStartSector = psmux::getBe32(entry + 8);
    ctx->titleCount += 1;
    layoutTitleButtons(ctx);
  }
  for (uint32_t t = 1; t <= n; ++t) reloadTitle(ctx->titles[t], imagePath);
  return 0;
}
