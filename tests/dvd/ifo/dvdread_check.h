// A disc folder made at test time and libdvdread as the reader of what the
// IFO component wrote: its log and stderr are kept, its tables compared.
#pragma once
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dvdcheck {

inline std::string makeDiscFolder(const std::string& name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "VIDEO_TS");
  return dir.string();
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The VMG is not this component's: a minimal one written by Python's struct.
inline bool writeMinimalVmg(const std::string& folder, int titleSets) {
  const char* python = std::getenv("QN_PYTHON");
  const char* source = std::getenv("QN_SOURCE_DIR");
  if (python == nullptr || source == nullptr) return false;
  std::string command = std::string(python) + " " + source + "/tests/dvd/ifo/minimal_vmg.py '" + folder + "' " +
                        std::to_string(titleSets);
  return std::system(command.c_str()) == 0;
}

inline void putPackHeader(uint8_t* s, uint32_t sector) {
  uint64_t scr = uint64_t{sector} * 300;
  s[0] = 0, s[1] = 0, s[2] = 1, s[3] = 0xBA;
  s[4] = static_cast<uint8_t>(0x44 | (scr >> 27 & 0x38) | (scr >> 28 & 0x03));
  s[5] = static_cast<uint8_t>(scr >> 20);
  s[6] = static_cast<uint8_t>((scr >> 12 & 0xF8) | 0x04 | (scr >> 13 & 0x03));
  s[7] = static_cast<uint8_t>(scr >> 5);
  s[8] = static_cast<uint8_t>((scr << 3 & 0xF8) | 0x04);
  s[9] = 0x01;
  s[10] = 0x01, s[11] = 0x89, s[12] = 0xC3, s[13] = 0xF8;
}

// A VOB of padding packs with a NAV pack (PCI and DSI naming its own sector)
// at each given sector.
inline std::vector<uint8_t> fakeVob(uint32_t sectors, const std::vector<uint32_t>& navSectors) {
  std::vector<uint8_t> vob(size_t{sectors} * 2048, 0);
  for (uint32_t i = 0; i < sectors; ++i) {
    uint8_t* s = vob.data() + size_t{i} * 2048;
    putPackHeader(s, i);
    s[14] = 0, s[15] = 0, s[16] = 1, s[17] = 0xBE, s[18] = 0x07, s[19] = 0xEA;
    std::fill(s + 20, s + 2048, 0xFF);
  }
  for (uint32_t nav : navSectors) {
    uint8_t* s = vob.data() + size_t{nav} * 2048;
    std::fill(s + 14, s + 2048, 0);
    const uint8_t system[24] = {0, 0, 1, 0xBB, 0, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                                0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::copy(system, system + 24, s + 14);
    const uint8_t pci[7] = {0, 0, 1, 0xBF, 0x03, 0xD4, 0x00};
    std::copy(pci, pci + 7, s + 0x26);
    const uint8_t dsi[7] = {0, 0, 1, 0xBF, 0x03, 0xFA, 0x01};
    std::copy(dsi, dsi + 7, s + 0x400);
    s[0x2D + 0] = static_cast<uint8_t>(nav >> 24), s[0x2E] = static_cast<uint8_t>(nav >> 16);
    s[0x2F] = static_cast<uint8_t>(nav >> 8), s[0x30] = static_cast<uint8_t>(nav);
    s[0x40B] = static_cast<uint8_t>(nav >> 24), s[0x40C] = static_cast<uint8_t>(nav >> 16);
    s[0x40D] = static_cast<uint8_t>(nav >> 8), s[0x40E] = static_cast<uint8_t>(nav);
  }
  return vob;
}

// libdvdread's messages, and whatever it printed on stderr meanwhile.
struct ReaderLog {
  std::vector<std::string> lines;
  static void log(void* self, dvd_logger_level_t, const char* format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    static_cast<ReaderLog*>(self)->lines.emplace_back(line);
  }
  // Messages of libdvdread's table checks: a field that breaks the format.
  std::vector<std::string> tableComplaints() const {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      if (l.find("CHECK_VALUE") != std::string::npos || l.find("Zero check") != std::string::npos ||
          l.find("zero") != std::string::npos || l.find("failed") != std::string::npos ||
          l.find("Invalid") != std::string::npos) {
        out.push_back(l);
      }
    }
    return out;
  }
};

class StderrCapture {
 public:
  StderrCapture() {
    path_ = (std::filesystem::temp_directory_path() / ("dvdread_stderr_" + std::to_string(getpid()))).string();
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* f = std::fopen(path_.c_str(), "w");
    if (f != nullptr) {
      dup2(fileno(f), 2);
      std::fclose(f);
    }
  }
  std::string finish() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::vector<uint8_t> text = readFile(path_);
    std::filesystem::remove(path_);
    return {text.begin(), text.end()};
  }
  ~StderrCapture() { finish(); }

 private:
  std::string path_;
  int saved_ = -1;
};

// Every NAV pack of a VOB domain, read back block by block: (sector, the
// sector its DSI names).
inline std::vector<std::pair<uint32_t, uint32_t>> navPacks(dvd_reader_t* dvd, int vts, dvd_read_domain_t domain) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  dvd_file_t* file = DVDOpenFile(dvd, vts, domain);
  if (file == nullptr) return out;
  ssize_t blocks = DVDFileSize(file);
  std::vector<unsigned char> block(2048);
  for (ssize_t b = 0; b < blocks; ++b) {
    if (DVDReadBlocks(file, static_cast<int>(b), 1, block.data()) != 1) break;
    if (block[0x26] == 0 && block[0x27] == 0 && block[0x28] == 1 && block[0x29] == 0xBF && block[0x2C] == 0x00 &&
        block[0x406] == 0x01) {
      dsi_t dsi;
      navRead_DSI(&dsi, block.data() + DSI_START_BYTE);
      uint32_t named = dsi.dsi_gi.nv_pck_lbn;
      out.emplace_back(static_cast<uint32_t>(b), named);
    }
  }
  DVDCloseFile(file);
  return out;
}

}  // namespace dvdcheck
