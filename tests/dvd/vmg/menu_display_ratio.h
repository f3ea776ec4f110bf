// The aspect of every menu picture of a disc, as its IFO declares it and as
// ffprobe reads the menu VOB's video.
#pragma once
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct MenuAspect {
  std::string vob;
  std::string declared, coded;  // "4:3" or "16:9"; ffprobe's display aspect
};

inline std::string probeDisplayAspect(const std::string& path) {
  const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio "
                              "-of default=nw=1:nk=1 '" + path + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// VIDEO_TS.VOB and each title set's menu VOB below `folder`, in that order.
inline std::vector<MenuAspect> menuAspects(const std::string& folder) {
  std::vector<MenuAspect> menus;
  dvd_reader_t* dvd = DVDOpen(folder.c_str());
  if (dvd == nullptr) return menus;
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  const int sets = vmg != nullptr ? vmg->vmgi_mat->vmg_nr_of_title_sets : -1;
  for (int v = 0; v <= sets; ++v) {
    ifo_handle_t* ifo = v == 0 ? vmg : ifoOpen(dvd, v);
    if (ifo == nullptr) continue;
    const video_attr_t& attr = v == 0 ? ifo->vmgi_mat->vmgm_video_attr : ifo->vtsi_mat->vtsm_video_attr;
    char name[32];
    std::snprintf(name, sizeof name, v == 0 ? "VIDEO_TS.VOB" : "VTS_%02d_0.VOB", v);
    const std::string path = folder + "/VIDEO_TS/" + name;
    if (std::filesystem::exists(path))
      menus.push_back({name, attr.display_aspect_ratio == 3 ? "16:9" : "4:3", probeDisplayAspect(path)});
    if (v > 0) ifoClose(ifo);
  }
  if (vmg != nullptr) ifoClose(vmg);
  DVDClose(dvd);
  return menus;
}

// One line for each menu whose picture is not of the aspect its IFO declares.
inline std::string menuAspectMismatches(const std::string& folder) {
  std::string out;
  for (const MenuAspect& m : menuAspects(folder))
    if (m.coded != m.declared) out += m.vob + ": IFO " + m.declared + ", picture " + m.coded + "\n";
  return out;
}
