// A disc folder made at test time and libdvdread as the reader of what the
// IFO component wrote: its log and stderr are kept, its tables compared.
#pragma once
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// Without a logger of its own libdvdread prints its errors on stderr and its
// warnings (the table checks among them) on stdout: fd selects the stream.
class StderrCapture {
 public:
  explicit StderrCapture(int fd = 2) : fd_(fd) {
    path_ = (std::filesystem::temp_directory_path() /
             ("dvdread_out" + std::to_string(fd) + "_" + std::to_string(getpid()))).string();
    std::fflush(nullptr);
    saved_ = dup(fd_);
    FILE* f = std::fopen(path_.c_str(), "w");
    if (f != nullptr) {
      dup2(fileno(f), fd_);
      std::fclose(f);
    }
  }
  std::string finish() {
    std::fflush(nullptr);
    if (saved_ >= 0) {
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
    std::vector<uint8_t> text = readFile(path_);
    std::filesystem::remove(path_);
    return {text.begin(), text.end()};
  }
  ~StderrCapture() { finish(); }

 private:
  int fd_;
  std::string path_;
  int saved_ = -1;
};

// Every NAV pack of a VOB domain, read back block by block.
struct NavPack {
  uint32_t sector;
  uint32_t named;  // the sector its DSI names
  uint32_t cellId;
};
inline std::vector<NavPack> navPacks(dvd_reader_t* dvd, int vts, dvd_read_domain_t domain) {
  std::vector<NavPack> out;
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
      out.push_back({static_cast<uint32_t>(b), dsi.dsi_gi.nv_pck_lbn, dsi.dsi_gi.vobu_c_idn});
    }
  }
  DVDCloseFile(file);
  return out;
}

// What a title set should hold, as far as it does not depend on the packs.
struct TitleSetModel {
  int vtsn;
  uint32_t gop, rate100, divisor;
  uint32_t cells;
  uint32_t audioWord;  // 0, 0x4001 or 0x8001
  uint32_t pages;
  bool navCellIds;  // the VOB's NAV packs were written by the multiplexer
};

// The tables of an opened title set against its VOBs read back block by
// block: VOBU map, cells, cell addresses and time map name NAV packs.
inline void expectTitleSetMatchesVobs(dvd_reader_t* dvd, ifo_handle_t* ifo, const TitleSetModel& m) {
  const uint32_t n = m.cells;
  ASSERT_NE(ifo->vtsi_mat, nullptr);
  EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, m.audioWord != 0 ? 1 : 0);
  if (m.audioWord != 0) {
    EXPECT_EQ(ifo->vtsi_mat->vts_audio_attr[0].audio_format, m.audioWord == 0x4001 ? 2 : 4);
    EXPECT_EQ(ifo->vtsi_mat->vts_audio_attr[0].channels, 1);
  }
  EXPECT_EQ(ifo->vtsi_mat->vtsm_vobs, ifo->vtsi_mat->vtsi_last_sector + 1);

  ASSERT_NE(ifo->vts_ptt_srpt, nullptr);
  ASSERT_EQ(ifo->vts_ptt_srpt->nr_of_srpts, 1);
  ASSERT_EQ(ifo->vts_ptt_srpt->title[0].nr_of_ptts, n);
  for (uint32_t k = 0; k < n; ++k) {
    EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[k].pgcn, 1);
    EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[k].pgn, k + 1);
  }

  auto navs = navPacks(dvd, m.vtsn, DVD_READ_TITLE_VOBS);
  ASSERT_FALSE(navs.empty());
  std::vector<uint32_t> navSectors;
  for (const NavPack& nav : navs) {
    EXPECT_EQ(nav.sector, nav.named);
    navSectors.push_back(nav.sector);
  }
  const uint32_t vobus = static_cast<uint32_t>(navSectors.size());
  dvd_file_t* titleFile = DVDOpenFile(dvd, m.vtsn, DVD_READ_TITLE_VOBS);
  ASSERT_NE(titleFile, nullptr);
  const uint32_t titleSectors = static_cast<uint32_t>(DVDFileSize(titleFile));
  DVDCloseFile(titleFile);
  auto isNav = [&](uint32_t s) { return std::binary_search(navSectors.begin(), navSectors.end(), s); };

  ASSERT_NE(ifo->vts_vobu_admap, nullptr);
  uint32_t admapEntries = (ifo->vts_vobu_admap->last_byte + 1 - 4) / 4;
  ASSERT_EQ(admapEntries, vobus);
  EXPECT_EQ(std::vector<uint32_t>(ifo->vts_vobu_admap->vobu_start_sectors,
                                  ifo->vts_vobu_admap->vobu_start_sectors + admapEntries),
            navSectors);

  ASSERT_NE(ifo->vts_pgcit, nullptr);
  ASSERT_EQ(ifo->vts_pgcit->nr_of_pgci_srp, 1);
  const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(pgc->nr_of_programs, n);
  ASSERT_EQ(pgc->nr_of_cells, n);
  EXPECT_EQ(pgc->command_tbl->nr_of_pre, 1);
  EXPECT_EQ(pgc->command_tbl->nr_of_post, 2);
  ASSERT_NE(ifo->vts_c_adt, nullptr);
  uint32_t cadtEntries = (ifo->vts_c_adt->last_byte + 1 - 8) / 12;
  ASSERT_EQ(cadtEntries, n);
  for (uint32_t k = 0; k < n; ++k) {
    const cell_playback_t& play = pgc->cell_playback[k];
    EXPECT_EQ(pgc->program_map[k], k + 1);
    EXPECT_TRUE(isNav(play.first_sector)) << k;
    EXPECT_TRUE(isNav(play.last_vobu_start_sector)) << k;
    // The cell ends just before the next VOBU, or at the VOB's last sector.
    auto next = std::upper_bound(navSectors.begin(), navSectors.end(), play.last_vobu_start_sector);
    EXPECT_EQ(play.last_sector, next == navSectors.end() ? titleSectors - 1 : *next - 1) << k;
    if (k + 1 < n) {
      EXPECT_EQ(pgc->cell_playback[k + 1].first_sector, play.last_sector + 1);
    }
    if (m.navCellIds) {
      // The NAV packs inside the cell carry its number.
      for (const NavPack& nav : navs) {
        if (nav.sector >= play.first_sector && nav.sector <= play.last_sector) {
          EXPECT_EQ(nav.cellId, k + 1) << nav.sector;
        }
      }
    }
    const cell_adr_t& adr = ifo->vts_c_adt->cell_adr_table[k];
    EXPECT_EQ(adr.vob_id, 1);
    EXPECT_EQ(adr.cell_id, k + 1);
    EXPECT_EQ(adr.start_sector, play.first_sector);
    EXPECT_EQ(adr.last_sector, play.last_sector);
  }
  EXPECT_EQ(pgc->cell_playback[0].first_sector, 0u);
  EXPECT_EQ(pgc->cell_playback[n - 1].last_sector, titleSectors - 1);

  ASSERT_NE(ifo->vts_tmapt, nullptr);
  ASSERT_EQ(ifo->vts_tmapt->nr_of_tmaps, 1);
  const vts_tmap_t& tmap = ifo->vts_tmapt->tmap[0];
  EXPECT_EQ(tmap.tmu, 2);
  ASSERT_EQ(tmap.nr_of_entries, m.divisor * m.gop * vobus / m.rate100 / 2);
  for (uint32_t j = 0; j < tmap.nr_of_entries; ++j) {
    uint32_t sector = tmap.map_ent[j] & 0x7FFFFFFF;
    EXPECT_TRUE(isNav(sector)) << j;
    EXPECT_EQ(sector, navSectors[std::min<size_t>(2ull * j * m.rate100 / m.divisor / m.gop + 3, vobus - 1)]) << j;
    EXPECT_EQ(tmap.map_ent[j] >> 31, j + 1 == tmap.nr_of_entries ? 1u : 0u);
  }

  ASSERT_NE(ifo->pgci_ut, nullptr);
  ASSERT_EQ(ifo->pgci_ut->nr_of_lus, 1);
  EXPECT_EQ(ifo->pgci_ut->lu[0].exists, m.pages > 0 ? 0x88 : 0x80);
  ASSERT_EQ(ifo->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, m.pages + 1);
  ASSERT_NE(ifo->menu_c_adt, nullptr);
  ASSERT_NE(ifo->menu_vobu_admap, nullptr);
  auto menuNavs = navPacks(dvd, m.vtsn, DVD_READ_MENU_VOBS);
  uint32_t menuEntries = (ifo->menu_vobu_admap->last_byte + 1 - 4) / 4;
  ASSERT_EQ(menuEntries, menuNavs.size());
  for (uint32_t i = 0; i < menuEntries; ++i) {
    EXPECT_EQ(ifo->menu_vobu_admap->vobu_start_sectors[i], menuNavs[i].sector);
  }
  dvd_file_t* menuFile = DVDOpenFile(dvd, m.vtsn, DVD_READ_MENU_VOBS);
  ASSERT_NE(menuFile, nullptr);
  const uint32_t menuSectors = static_cast<uint32_t>(DVDFileSize(menuFile));
  DVDCloseFile(menuFile);
  EXPECT_EQ(ifo->vtsi_mat->vtstt_vobs, ifo->vtsi_mat->vtsm_vobs + menuSectors);
  uint32_t menuCells = (ifo->menu_c_adt->last_byte + 1 - 8) / 12;
  EXPECT_EQ(menuCells, m.pages >= 2 ? m.pages : 1);
  EXPECT_EQ(ifo->menu_c_adt->cell_adr_table[menuCells - 1].last_sector, menuSectors - 1);
}

}  // namespace dvdcheck
