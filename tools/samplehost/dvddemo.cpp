// The DVD job of the sample host: one disc authored end to end through the
// exported functions of qndvdvideo, from an MPEG-2 title with chapters and
// PCM audio made at run time, to the title sets, the title menu and the
// file-system image.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <vector>

#include "dvddemo.h"
#include "workfolder.h"
#include "qndvdvideo.h"

namespace {

struct DvdApi {
  DvdContext* (*newDvd)();
  void (*deleteDvd)(DvdContext*);
  int (*setImagePath)(DvdContext*, const char*);
  int (*cleanDvd)(DvdContext*);
  int (*setVideoMode)(DvdContext*, uint32_t);
  int (*setAudioMode)(DvdContext*, uint32_t);
  int (*setTitleDimension)(DvdContext*, int, int);
  int (*insertTitle)(DvdContext*, int, const char16_t*);
  int (*addChapter)(DvdContext*, uint32_t);
  int (*createVts)(DvdContext*, const char*, const char*, const char*, int, const DvdIoCallbacks*);
  int (*createVmg)(DvdContext*, const char*);
  int (*makeImage)(DvdContext*, const char*);
  uint32_t (*volumeSize)(DvdContext*);
  int (*setDiscAttr)(DvdContext*, uint32_t, uint32_t);
  int (*setTitleAttr)(DvdContext*, uint32_t, uint32_t, uintptr_t);
};

template <typename Fn>
bool bind(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(lib, name));
  if (out == nullptr) std::printf("  qndvdvideo has no %s\n", name);
  return out != nullptr;
}

bool bindAll(void* lib, DvdApi& api) {
  return bind(lib, "dvdvNewDVD", api.newDvd) && bind(lib, "dvdvDeleteDVD", api.deleteDvd) &&
         bind(lib, "dvdvSetImagePath", api.setImagePath) && bind(lib, "dvdvCleanDVD", api.cleanDvd) &&
         bind(lib, "dvdvSetVideoMode", api.setVideoMode) && bind(lib, "dvdvSetAudioMode", api.setAudioMode) &&
         bind(lib, "dvdvSetTitleDimension", api.setTitleDimension) && bind(lib, "dvdvInsertTitle", api.insertTitle) &&
         bind(lib, "dvdvAddChapter", api.addChapter) && bind(lib, "dvdvCreateVTS", api.createVts) &&
         bind(lib, "dvdvCreateVMG", api.createVmg) && bind(lib, "dvdvMakeUDFImage", api.makeImage) &&
         bind(lib, "dvdvGetVolumeSize", api.volumeSize) && bind(lib, "dvdvSetDiscAttr", api.setDiscAttr) &&
         bind(lib, "dvdvSetTitleAttr", api.setTitleAttr);
}

bool run(const std::string& command) { return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0; }

// Four seconds of PAL test picture as ffmpeg's MPEG-2 encoder makes it by
// default (GOPs of 12, two B pictures between references), 4:3, and a 48 kHz
// tone.
bool makeStreams(const std::string& video, const std::string& audio) {
  return run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 96 -c:v mpeg2video -g 12 -bf 2 "
             "-b:v 4M -aspect 4:3 -f mpeg2video '" + video + "'") &&
         run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -ac 2 -f s16le '" + audio +
             "'");
}

}  // namespace

int runDvdDemo(const std::string& libraryDir, std::string* discFolder) {
  std::printf("DVD authoring: one disc end to end\n");
  void* lib = dlopen((libraryDir + "/libqndvdvideo.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  DvdApi api{};
  if (lib == nullptr || !bindAll(lib, api)) return 1;

  const std::string work = makeJobFolder("dvd");
  if (work.empty()) {
    std::printf("  no folder to work in\n");
    return 1;
  }
  const std::string disc = work + "/disc";
  const std::string video = work + "/title.m2v", audio = work + "/title.pcm";
  if (!makeStreams(video, audio)) {
    std::printf("  ffmpeg could not make the title streams\n");
    return 1;
  }
  std::printf("  streams: %s, %s\n", video.c_str(), audio.c_str());

  DvdContext* ctx = api.newDvd();
  if (ctx == nullptr) return 1;
  int failures = 0;
  // The clean-up makes VIDEO_TS and AUDIO_TS inside the image folder.
  if (mkdir(disc.c_str(), 0777) != 0 || api.setImagePath(ctx, disc.c_str()) != 0 || api.cleanDvd(ctx) != 0) ++failures;
  api.setVideoMode(ctx, 0);   // PAL 4:3
  api.setAudioMode(ctx, 0);   // LPCM
  api.setTitleDimension(ctx, 720, 576);
  api.insertTitle(ctx, 1, u"Demo");
  for (uint32_t frame : {24u, 48u, 72u}) api.addChapter(ctx, frame);
  // A chapter menu of one page: four buttons on a grey background, reached
  // from the title menu.
  api.setDiscAttr(ctx, DVDV_DISC_INTERFACE_LEVEL, 1);
  api.setDiscAttr(ctx, DVDV_DISC_MENU_TARGETS, 1);
  api.setTitleAttr(ctx, 0, DVDV_PAGE_CHAPTERS_PER_PAGE, 4);
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t x = 120 + 260 * (k % 2), y = 140 + 200 * (k / 2);
    const uint32_t corners[4] = {x, y, x + 220, y + 140};  // x0, y0, x1, y1
    for (uint32_t f = 0; f < 4; ++f) api.setTitleAttr(ctx, 0, DVDV_PAGE_CHAPTER_BUTTON + 16 * k + f, corners[f]);
  }
  // Mid grey in the YUVA order of the library's pictures: Y, U, V, alpha.
  std::vector<uint32_t> grey(720 * 576, 0x808080FFu);
  DvdImage background{grey.data(), 720, 576};
  if (api.setTitleAttr(ctx, 0, DVDV_PAGE_BACKGROUND, reinterpret_cast<uintptr_t>(&background)) != 0) ++failures;
  if (failures == 0 && api.createVts(ctx, video.c_str(), audio.c_str(), disc.c_str(), 1, nullptr) != 0) {
    std::printf("  the title set could not be written\n");
    ++failures;
  }
  if (failures == 0 && api.createVmg(ctx, disc.c_str()) != 0) {
    std::printf("  the video manager could not be written\n");
    ++failures;
  }
  if (failures == 0 && api.makeImage(ctx, "udffs_dvd.img") != 0) {
    std::printf("  the file-system image could not be built\n");
    ++failures;
  }
  if (failures == 0) {
    std::printf("  title set 1: 4 chapters, LPCM audio, a chapter menu of one page; a title menu\n");
    std::printf("  disc folder: %s/VIDEO_TS\n", disc.c_str());
    std::printf("  file-system image: %s/udffs_dvd.img (volume of %u sectors)\n", disc.c_str(), api.volumeSize(ctx));
  }
  api.deleteDvd(ctx);
  if (discFolder != nullptr) *discFolder = disc;
  return failures == 0 ? 0 : 1;
}
