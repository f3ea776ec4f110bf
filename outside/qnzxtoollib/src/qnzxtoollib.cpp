#include "qnzxtoollib.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "qncommon/moderr.h"
#include "qncommon/safefile.h"
#include "qnzxtoollib_test.h"

namespace {

constexpr uint32_t kModule = 0x135;

int fail(uint32_t number) { return qn::failWith(kModule, number); }

// ---------------------------------------------------------------- name files

enum class NameFileKind { Ucn, Uci };

const char* extensionOf(NameFileKind kind) { return kind == NameFileKind::Ucn ? ".ucn" : ".uci"; }

bool isPlainName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  size_t n = std::strlen(name);
  if (n > ZXTL_SHORT_NAME_ARG_MAX) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == '/' || c == '\\') return false;
  }
  return std::strstr(name, "..") == nullptr;
}

std::string joinPath(const char* dir, const std::string& name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// The stem of a folder entry: its name up to the first '.'.
std::string stemOf(const char* entry) {
  const char* dot = std::strchr(entry, '.');
  return dot ? std::string(entry, dot) : std::string(entry);
}

// Reads a whole name file as code units after its byte-order mark. Sets the
// module errno and answers false when the file is missing or not a name file.
// Only a regular file is read, and it is opened without blocking, so a pipe or
// device put in place of a name file cannot stall a folder scan.
bool readUnits(const std::string& path, std::u16string& units) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(ZXTL_ERR_NO_FILE), false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > ZXTL_NAME_FILE_MAX) {
    close(fd);
    return fail(ZXTL_ERR_BAD_FILE), false;
  }
  std::string bytes;
  char chunk[4096];
  bool readError = false;
  while (bytes.size() <= ZXTL_NAME_FILE_MAX) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readError = true;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  if (readError) return fail(ZXTL_ERR_NO_FILE), false;
  if (bytes.size() > ZXTL_NAME_FILE_MAX || bytes.size() < 2 || bytes.size() % 2 != 0 ||
      static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    return fail(ZXTL_ERR_BAD_FILE), false;
  }
  units.clear();
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return true;
}

// The display name a name file holds (see the header for the two forms).
bool parseName(const std::u16string& units, NameFileKind kind, std::u16string& name) {
  size_t pos = 0;
  while (pos <= units.size()) {
    size_t end = units.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) end = units.size();
    std::u16string line = units.substr(pos, end - pos);
    line = line.substr(0, line.find(u'\0'));
    if (kind == NameFileKind::Ucn) {
      name = line;
      return !name.empty();
    }
    size_t separator = line.find(u": ");
    if (separator != std::u16string::npos) {
      name = line.substr(separator + 2);
      return !name.empty();
    }
    if (end == units.size()) break;
    pos = end + 1;
    if (units[end] == u'\r' && pos < units.size() && units[pos] == u'\n') ++pos;
  }
  return false;
}

bool readDisplayName(const std::string& path, NameFileKind kind, std::u16string& name) {
  std::u16string units;
  if (!readUnits(path, units)) return false;
  if (!parseName(units, kind, name)) return fail(ZXTL_ERR_BAD_FILE), false;
  return true;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

void storeBounded(const std::u16string& text, XCHAR* out, size_t outSize) {
  size_t n = text.size() < outSize - 1 ? text.size() : outSize - 1;
  if (n > 0 && n < text.size() && isHighSurrogate(text[n - 1])) --n;
  for (size_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
}

int readNameFile(const char* dir, const char* shortName, XCHAR* name, size_t nameSize, NameFileKind kind) {
  if (dir == nullptr || name == nullptr || nameSize == 0 || !isPlainName(shortName)) return fail(ZXTL_ERR_ARGUMENT);
  std::u16string text;
  if (!readDisplayName(joinPath(dir, std::string(shortName) + extensionOf(kind)), kind, text)) return -1;
  storeBounded(text, name, nameSize);
  return 0;
}

bool writeWhole(FILE* f, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 &&
         fsync(fileno(f)) == 0;
}

// Takes the ASCII letters and digits of a display name for a readable stem.
std::string stemFromDisplayName(const XCHAR* name) {
  std::string stem;
  for (const XCHAR* p = name; *p != 0 && stem.size() < 16; ++p) {
    char16_t c = *p;
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      stem += static_cast<char>(c);
    }
  }
  return stem.empty() ? "item" : stem;
}

// ----------------------------------------------------------------- UTF-8

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at p, advancing p past it; an ill-formed sequence is
// one maximal ill-formed part (the lead and the continuations that were
// still possible), answered as U+FFFD.
char32_t decodeUtf8(const unsigned char*& p) {
  unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int more;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return kReplacement;
  }
  for (int i = 0; i < more; ++i) {
    unsigned char c = *p;
    unsigned char lo = i == 0 ? low : 0x80, hi = i == 0 ? high : 0xBF;
    if (c < lo || c > hi) return kReplacement;  // c is not consumed: it starts the next character
    cp = (cp << 6) | (c & 0x3F);
    ++p;
  }
  return cp;
}

// --------------------------------------------------------------- time

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t secondsOf(const ZxtlTm& tm) {
  int64_t months = static_cast<int64_t>(tm.tm_mon);
  int64_t year = 1900 + static_cast<int64_t>(tm.tm_year) + floorDiv(months, 12);
  int64_t month = months - floorDiv(months, 12) * 12 + 1;
  int64_t days = daysFromCivil(year, month, 1) + static_cast<int64_t>(tm.tm_mday) - 1;
  return days * 86400 + static_cast<int64_t>(tm.tm_hour) * 3600 + static_cast<int64_t>(tm.tm_min) * 60 +
         tm.tm_sec;
}

int brokenDown(uint64_t time, ZxtlTm* out) {
  if (out == nullptr) return fail(ZXTL_ERR_ARGUMENT);
  int64_t seconds = static_cast<int64_t>(time);
  int64_t days = floorDiv(seconds, 86400);
  int64_t rest = seconds - days * 86400;
  int64_t y, m, d;
  civilFromDays(days, y, m, d);
  if (y - 1900 > INT32_MAX || y - 1900 < INT32_MIN) return fail(ZXTL_ERR_RANGE);
  out->tm_sec = static_cast<int32_t>(rest % 60);
  out->tm_min = static_cast<int32_t>(rest / 60 % 60);
  out->tm_hour = static_cast<int32_t>(rest / 3600);
  out->tm_mday = static_cast<int32_t>(d);
  out->tm_mon = static_cast<int32_t>(m - 1);
  out->tm_year = static_cast<int32_t>(y - 1900);
  // 1970-01-01 was a Thursday.
  out->tm_wday = static_cast<int32_t>(floorDiv(days + 4, 7) * -7 + days + 4);
  out->tm_yday = static_cast<int32_t>(days - daysFromCivil(y, 1, 1));
  out->tm_isdst = 0;
  return 0;
}

// ------------------------------------------------------- process-wide state

std::atomic<int> timeFormat{0};
std::atomic<int> pictureXOffset{0};
std::atomic<int> pictureYOffset{0};
// Software-only model; status bit 0: no codec hardware.
std::atomic<int> deviceModel{7};
std::atomic<uint32_t> hardwareStatus{1};

// Unicode compare key: code point order for UTF-16 (surrogates above the
// rest of the basic plane), then ASCII and Latin-1 capitals folded.
uint32_t codePointOrder(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c + 0x2000u;
  if (c >= 0xE000) return c - 0x800u;
  return c;
}

uint32_t folded(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32u;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32u;
  return codePointOrder(c);
}

int compareBy(const XCHAR* a, const XCHAR* b, uint32_t (*key)(char16_t)) {
  for (;; ++a, ++b) {
    uint32_t ka = key(*a), kb = key(*b);
    if (ka != kb) return ka < kb ? -1 : 1;
    if (*a == 0) return 0;
  }
}

}  // namespace

int zxtlUcFnReadUcn(const char* dir, const char* shortName, XCHAR* name, size_t nameSize) {
  return readNameFile(dir, shortName, name, nameSize, NameFileKind::Ucn);
}

int zxtlUcFnReadUci(const char* dir, const char* shortName, XCHAR* name, size_t nameSize) {
  return readNameFile(dir, shortName, name, nameSize, NameFileKind::Uci);
}

int zxtlUcFnWriteUcn(const char* dir, const char* shortName, const XCHAR* name) {
  if (dir == nullptr || name == nullptr || !isPlainName(shortName)) return fail(ZXTL_ERR_ARGUMENT);
  size_t length = xcslen(name);
  if (length == 0 || length > ZXTL_DISPLAY_NAME_MAX) return fail(ZXTL_ERR_ARGUMENT);
  std::string bytes = "\xFF\xFE";
  auto unit = [&](char16_t c) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  };
  for (size_t i = 0; i < length; ++i) unit(name[i]);
  unit(u'\r');
  unit(u'\n');

  std::string target = joinPath(dir, std::string(shortName) + ".ucn");
  // The new file's name shares the item's stem, so no other item can take it,
  // and has no name-file extension, so no scan lists it.
  std::string fresh = joinPath(dir, std::string(shortName) + ".new" + std::to_string(getpid()));
  // Created afresh: a stale new file of an earlier run is removed first, and
  // whatever else stands there (a pipe, a link) is never opened.
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && unlink(fresh.c_str()) == 0) {
    fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd < 0) return fail(ZXTL_ERR_WRITE);
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    std::remove(fresh.c_str());
    return fail(ZXTL_ERR_WRITE);
  }
  bool written = writeWhole(f, bytes);
  // Synced before the rename and the folder after it, so that a crash leaves
  // the old name file or the new one, never an empty one.
  written = std::fflush(f) == 0 && fsync(fileno(f)) == 0 && written;
  written = std::fclose(f) == 0 && written;
  if (!written || std::rename(fresh.c_str(), target.c_str()) != 0) {
    std::remove(fresh.c_str());
    return fail(ZXTL_ERR_WRITE);
  }
  qn::syncFolderOf(target);
  return 0;
}

int zxtlUcFnMakeUcn(const char* dir, const XCHAR* name, char* shortName) {
  if (dir == nullptr || name == nullptr || name[0] == 0 || shortName == nullptr) return fail(ZXTL_ERR_ARGUMENT);
  DIR* folder = opendir(dir[0] != '\0' ? dir : ".");
  if (folder == nullptr) return fail(ZXTL_ERR_DIRECTORY);
  std::set<std::string> stems;
  std::u16string wanted(name, xcslen(name));
  bool inUse = false;
  while (dirent* entry = readdir(folder)) {
    const char* entryName = entry->d_name;
    stems.insert(stemOf(entryName));
    size_t n = std::strlen(entryName);
    if (n <= 4 || inUse) continue;
    const char* extension = entryName + n - 4;
    NameFileKind kind;
    if (std::strcmp(extension, ".ucn") == 0) kind = NameFileKind::Ucn;
    else if (std::strcmp(extension, ".uci") == 0) kind = NameFileKind::Uci;
    else continue;
    std::u16string held;
    int savedErrno = errno;
    if (readDisplayName(joinPath(dir, entryName), kind, held) && held == wanted) inUse = true;
    errno = savedErrno;
  }
  closedir(folder);
  if (inUse) return fail(ZXTL_ERR_NAME_IN_USE);
  std::string stem = stemFromDisplayName(name);
  for (unsigned number = 1; number <= 0xFFFF; ++number) {
    char candidate[ZXTL_SHORT_NAME_SIZE];
    std::snprintf(candidate, sizeof candidate, "%s_%04x", stem.c_str(), number);
    if (stems.count(candidate) == 0) {
      std::memcpy(shortName, candidate, std::strlen(candidate) + 1);
      return 0;
    }
  }
  return fail(ZXTL_ERR_NO_NAME);
}

int zxtlUcFnDeleteUcn(const char* dir, const char* shortName) {
  if (dir == nullptr || !isPlainName(shortName)) return fail(ZXTL_ERR_ARGUMENT);
  bool found = false;
  bool failed = false;
  for (NameFileKind kind : {NameFileKind::Ucn, NameFileKind::Uci}) {
    std::string path = joinPath(dir, std::string(shortName) + extensionOf(kind));
    if (std::remove(path.c_str()) == 0) {
      found = true;
    } else if (errno != ENOENT) {
      found = true;
      failed = true;
    }
  }
  if (failed) return fail(ZXTL_ERR_WRITE);
  if (!found) return fail(ZXTL_ERR_NO_FILE);
  return 0;
}

int zxtlUcStrCmp(const XCHAR* a, const XCHAR* b) {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  int byFolded = compareBy(a, b, folded);
  return byFolded != 0 ? byFolded : compareBy(a, b, codePointOrder);
}

size_t zxtlGetUTF8toXCHARlen(const char* utf8) {
  if (utf8 == nullptr) return 0;
  size_t units = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) units += decodeUtf8(p) > 0xFFFF ? 2 : 1;
  return units;
}

size_t zxtlUTF8toXCHAR(const char* utf8, XCHAR* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  size_t used = 0;
  if (utf8 != nullptr) {
    for (auto p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
      char32_t cp = decodeUtf8(p);
      if (cp > 0xFFFF) {
        if (used + 2 >= outSize) break;
        cp -= 0x10000;
        out[used++] = static_cast<XCHAR>(0xD800 + (cp >> 10));
        out[used++] = static_cast<XCHAR>(0xDC00 + (cp & 0x3FF));
      } else {
        if (used + 1 >= outSize) break;
        out[used++] = static_cast<XCHAR>(cp);
      }
    }
  }
  out[used] = 0;
  return used;
}

uint32_t zxtlGetUniqueID(void) {
  static std::mutex lock;
  static uint32_t last = 0;
  std::lock_guard<std::mutex> hold(lock);
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  last = now > last ? now : last + 1;
  if (last == 0) last = 1;
  return last;
}

int zxtlConvertTime(uint64_t time, ZxtlTm* out) { return brokenDown(time, out); }

int zxtlGetTime(uint64_t time, ZxtlTm* out) { return brokenDown(time, out); }

uint64_t zxtlMakeTime(const ZxtlTm* tm) {
  if (tm == nullptr) {
    fail(ZXTL_ERR_ARGUMENT);
    return 0;
  }
  return static_cast<uint64_t>(secondsOf(*tm));
}

uint64_t zxtlConvertTime2(ZxtlTm* tm) {
  if (tm == nullptr) {
    fail(ZXTL_ERR_ARGUMENT);
    return 0;
  }
  uint64_t time = static_cast<uint64_t>(secondsOf(*tm));
  ZxtlTm normal;
  if (brokenDown(time, &normal) == 0) *tm = normal;
  return time;
}

int zxtlGetTimeFormat(void) { return timeFormat.load(); }

int zxtlSetTimeFormat(int format) {
  if (format < 0 || format > 2) return fail(ZXTL_ERR_RANGE);
  timeFormat.store(format);
  return 0;
}

int zxtlGetVelm2Type(void) { return deviceModel.load(); }

uint32_t zxtlGetHardwareStatus(void) { return hardwareStatus.load(); }

int zxtlSetXOffset(int offset) {
  pictureXOffset.store(offset);
  return 0;
}

int zxtlSetYOffset(int offset) {
  pictureYOffset.store(offset);
  return 0;
}

int zxtlGetXOffset(void) { return pictureXOffset.load(); }

int zxtlGetYOffset(void) { return pictureYOffset.load(); }

void zxtlTestSetVelm2Type(int model) { deviceModel.store(model); }

void zxtlTestSetHardwareStatus(uint32_t status) { hardwareStatus.store(status); }
