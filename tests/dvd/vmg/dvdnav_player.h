// A player over libdvdnav for the disc suites, and log collectors that keep
// what libdvdread and libdvdnav report.
#pragma once
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

inline void appendLogLine(void* priv, const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  *static_cast<std::string*>(priv) += std::string(line) + "\n";
}
inline void collectReaderLog(void* priv, dvd_logger_level_t, const char* format, va_list args) {
  appendLogLine(priv, format, args);
}
inline void collectNavLog(void* priv, dvdnav_logger_level_t, const char* format, va_list args) {
  appendLogLine(priv, format, args);
}

// A player over libdvdnav: blocks are read until the wanted state shows.
struct Player {
  dvdnav_t* nav = nullptr;
  uint8_t block[DVD_VIDEO_LB_LEN];
  int lastEvent = -1;
  int stillLength = -1;
  std::string log;
  dvdnav_logger_cb logger{collectNavLog};
  explicit Player(const std::string& path) {
    if (dvdnav_open2(&nav, &log, &logger, path.c_str()) != DVDNAV_STATUS_OK) nav = nullptr;
  }
  ~Player() {
    if (nav) dvdnav_close(nav);
  }
  // Reads until a still frame (true) or a stop / too many blocks (false).
  bool untilStill(int limit = 20000) {
    for (int i = 0; i < limit; ++i) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) return false;
      lastEvent = event;
      if (event == DVDNAV_STILL_FRAME) {
        stillLength = reinterpret_cast<dvdnav_still_event_t*>(block)->length;
        return true;
      }
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
      if (event == DVDNAV_STOP) return false;
    }
    return false;
  }
  // Reads until the title domain plays (true).
  bool untilTitle(int limit = 20000) {
    for (int i = 0; i < limit; ++i) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) return false;
      if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
      if (event == DVDNAV_STOP) return false;
      if (event == DVDNAV_BLOCK_OK && dvdnav_is_domain_vts(nav)) return true;
    }
    return false;
  }
  // The titles played, in order, until a still frame outside the titles.
  std::vector<int> titlesUntilMenuStill(int limit = 50000) {
    std::vector<int> played;
    for (int i = 0; i < limit; ++i) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) break;
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
      if (event == DVDNAV_STOP) break;
      if (event == DVDNAV_VTS_CHANGE && dvdnav_is_domain_vts(nav)) played.push_back(title());
      if (event == DVDNAV_STILL_FRAME) {
        if (dvdnav_is_domain_vts(nav)) {
          dvdnav_still_skip(nav);
          continue;
        }
        stillLength = reinterpret_cast<dvdnav_still_event_t*>(block)->length;
        break;
      }
    }
    return played;
  }
  int title() {
    int32_t t = 0, p = 0;
    dvdnav_current_title_info(nav, &t, &p);
    return t;
  }
  int part() {
    int32_t t = 0, p = 0;
    dvdnav_current_title_info(nav, &t, &p);
    return p;
  }
  bool inMenu() { return dvdnav_is_domain_vmgm(nav) || dvdnav_is_domain_vtsm(nav); }
  // One block, stills and waits passed; false at a stop or an error.
  bool step(int* event) {
    int len = 0;
    if (dvdnav_get_next_block(nav, block, event, &len) != DVDNAV_STATUS_OK) return false;
    if (*event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
    if (*event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
    return *event != DVDNAV_STOP;
  }
  // Reads until a menu's NAV packet names buttons (menus with motion have no still).
  pci_t* untilMenuButtons(int limit = 20000) {
    int event = 0;
    for (int i = 0; i < limit && step(&event); ++i) {
      if (event == DVDNAV_NAV_PACKET && inMenu()) {
        pci_t* pci = dvdnav_get_current_nav_pci(nav);
        if (pci != nullptr && pci->hli.hl_gi.btn_ns > 0) return pci;
      }
    }
    return nullptr;
  }
  // The Menu key pressed while a title plays: the menu the player lands in,
  // as the PCI of its first NAV packet that names buttons (null when none).
  pci_t* menuKeyInTitle() {
    if (!dvdnav_is_domain_vts(nav) || dvdnav_menu_call(nav, DVD_MENU_Root) != DVDNAV_STATUS_OK) return nullptr;
    return untilMenuButtons();
  }
  // NAV packets met in `blocks` blocks; -1 when the menu was left.
  int menuNavPacketsIn(int blocks) {
    int event = 0, navs = 0;
    for (int i = 0; i < blocks; ++i) {
      if (!step(&event) || !inMenu()) return -1;
      if (event == DVDNAV_NAV_PACKET) ++navs;
    }
    return navs;
  }
};
