#include "vreqsettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logger.h"
#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "qncommon/safefile.h"

namespace vreq {
namespace {

constexpr uint32_t kLogModule = 0x1330000;
constexpr char kLogSource[] = "src\\vreqBase";
constexpr char kSettingsFolder[] = "/velmorande/save/misc/";
constexpr char kDefaultSoundPath[] = "/velmorande/save/misc/complete.mp3";
constexpr mode_t kCreateMode = 0600;

void warn(int line) { loggerMessage(4, line, kLogSource, kLogModule, " "); }

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Up to size bytes from the start of the file; fewer when it is shorter or a
// read fails.
std::vector<uint8_t> readPrefix(int fd, size_t size) {
  std::vector<uint8_t> bytes(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

enum class WriteResult { notCreated, writeFailed, written };

// Writes bytes, then whatever tailFd still holds (-1: nothing), into a new
// file of a name of its own beside path, and renames that over path once it
// is synced; the folder is synced after the rename.
WriteResult writeReplacing(const std::string& path, const std::vector<uint8_t>& bytes, int tailFd,
                           mode_t mode) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return WriteResult::notCreated;
  bool ok = ::fchmod(fd, mode) == 0;
  ok = writeAll(fd, bytes.data(), bytes.size()) && ok;
  if (ok && tailFd >= 0) {
    uint8_t chunk[4096];
    for (;;) {
      ssize_t n = ::read(tailFd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      if (!writeAll(fd, chunk, static_cast<size_t>(n))) {
        ok = false;
        break;
      }
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return WriteResult::writeFailed;
  }
  qn::syncFolderOf(path);
  return WriteResult::written;
}

template <typename Record>
void loadRecord(const char* fileName, Record& record, size_t storedSize, Record defaults) {
  std::string path = settingsPath(fileName);
  if (path.empty()) {
    warn(__LINE__);
    return;
  }
  // Reading needs no more than reading: a read-only file still gives its values.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that is not there is made anew: one that exists but cannot
    // be opened is never replaced by the defaults.
    if (errno != ENOENT) {
      warn(__LINE__);
      return;
    }
    Record fresh = defaults;
    switch (writeReplacing(path, encodeSettings(fresh), -1, kCreateMode)) {
      case WriteResult::notCreated:
        warn(__LINE__);
        return;
      case WriteResult::writeFailed:
        record = fresh;
        warn(__LINE__);
        return;
      case WriteResult::written:
        record = fresh;
        return;
    }
    return;
  }
  std::vector<uint8_t> bytes = readPrefix(fd, storedSize);
  ::close(fd);
  // A file shorter than its record holds no whole record: the defaults, whole,
  // rather than some fields from the file and the rest from before.
  Record read = defaults;
  if (decodeSettings(bytes, read)) {
    record = read;
  } else {
    record = defaults;
    warn(__LINE__);
  }
}

template <typename Record>
bool saveRecord(const char* fileName, const Record& record, size_t storedSize) {
  std::string path = settingsPath(fileName);
  if (path.empty()) {
    warn(__LINE__);
    return false;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    warn(__LINE__);
    return false;
  }
  struct stat st {};
  mode_t mode = ::fstat(fd, &st) == 0 ? (st.st_mode & 07777) : kCreateMode;
  // Bytes beyond the record stay where they are.
  int tail = ::lseek(fd, static_cast<off_t>(storedSize), SEEK_SET) >= 0 ? fd : -1;
  const bool written = writeReplacing(path, encodeSettings(record), tail, mode) == WriteResult::written;
  if (!written) warn(__LINE__);
  ::close(fd);
  return written;
}

}  // namespace

AreaSteps defaultAreaSteps() { return AreaSteps{2, 2}; }

DefaultColors defaultDefaultColors() {
  return DefaultColors{{0x108080FF, 0xEB8080FF, 0x3E80D6FF, 0x3E2A36FF, 0x3ED659FF, 0xAD2093FF}};
}

CompletionSoundSettings defaultCompletionSound() {
  CompletionSoundSettings s;
  std::memcpy(s.soundPath, kDefaultSoundPath, sizeof kDefaultSoundPath);
  s.soundSeconds = 2;
  s.soundRepeats = 1;
  return s;
}

std::vector<uint8_t> encodeSettings(const AreaSteps& record) {
  qn::ByteWriter w(kAreaStepsBytes);
  w.u16(record.stepX);
  w.u16(record.stepY);
  return w.take();
}

std::vector<uint8_t> encodeSettings(const DefaultColors& record) {
  qn::ByteWriter w(kDefaultColorsBytes);
  for (uint32_t c : record.colors) w.u32(c);
  return w.take();
}

std::vector<uint8_t> encodeSettings(const CompletionSoundSettings& record) {
  qn::ByteWriter w(kCompletionSoundBytes);
  size_t length = strnlen(record.soundPath, kSoundPathBytes - 1);
  w.bytes(record.soundPath, length);
  w.padTo(kSoundPathBytes);
  w.u32(record.soundSeconds);
  w.u32(record.soundRepeats);
  return w.take();
}

bool decodeSettings(std::span<const uint8_t> bytes, AreaSteps& record) {
  qn::ByteReader r(bytes);
  uint16_t* fields[] = {&record.stepX, &record.stepY};
  for (uint16_t* field : fields) {
    uint16_t v = r.u16();
    if (!r.ok()) return false;
    *field = v;
  }
  return true;
}

bool decodeSettings(std::span<const uint8_t> bytes, DefaultColors& record) {
  qn::ByteReader r(bytes);
  for (uint32_t& field : record.colors) {
    uint32_t v = r.u32();
    if (!r.ok()) return false;
    field = v;
  }
  return true;
}

bool decodeSettings(std::span<const uint8_t> bytes, CompletionSoundSettings& record) {
  qn::ByteReader r(bytes);
  auto path = r.view(kSoundPathBytes);
  if (!r.ok()) return false;
  std::memcpy(record.soundPath, path.data(), kSoundPathBytes);
  record.soundPath[kSoundPathBytes - 1] = '\0';
  uint32_t* fields[] = {&record.soundSeconds, &record.soundRepeats};
  for (uint32_t* field : fields) {
    uint32_t v = r.u32();
    if (!r.ok()) return false;
    *field = v;
  }
  return true;
}

std::string settingsPath(const char* fileName) {
  return qn::homePath(std::string(kSettingsFolder) + fileName);
}

void loadSettingsFile(const char* fileName, AreaSteps& record) {
  loadRecord(fileName, record, kAreaStepsBytes, defaultAreaSteps());
}
void loadSettingsFile(const char* fileName, DefaultColors& record) {
  loadRecord(fileName, record, kDefaultColorsBytes, defaultDefaultColors());
}
void loadSettingsFile(const char* fileName, CompletionSoundSettings& record) {
  loadRecord(fileName, record, kCompletionSoundBytes, defaultCompletionSound());
}

bool saveSettingsFile(const char* fileName, const AreaSteps& record) {
  return saveRecord(fileName, record, kAreaStepsBytes);
}
bool saveSettingsFile(const char* fileName, const DefaultColors& record) {
  return saveRecord(fileName, record, kDefaultColorsBytes);
}
bool saveSettingsFile(const char* fileName, const CompletionSoundSettings& record) {
  return saveRecord(fileName, record, kCompletionSoundBytes);
}

}  // namespace vreq
