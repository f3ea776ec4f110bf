/* A small host in C, built from an installation through pkg-config alone: it
 * authors a one-title disc and draws a stored title, then names every shared
 * object it runs with, so that the test can tell where each one came from. */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "lettrino.h"
#include "qndvdvideo.h"

static int authorDisc(const char* video, const char* audio, const char* disc) {
  static const XCHAR name[] = {'H', 'o', 's', 't', 0};
  DvdContext* dvd = dvdvNewDVD();
  if (!dvd) return 1;
  int failed = mkdir(disc, 0777) != 0 || dvdvSetImagePath(dvd, disc) != 0 || dvdvCleanDVD(dvd) != 0 ||
               dvdvSetVideoMode(dvd, 0) != 0 || dvdvSetAudioMode(dvd, 0) != 0 ||
               dvdvSetTitleDimension(dvd, 720, 576) != 0 || dvdvInsertTitle(dvd, 1, name) != 0 ||
               dvdvCreateVTS(dvd, video, audio, disc, 1, NULL) != 0 || dvdvCreateVMG(dvd, disc) != 0 ||
               dvdvMakeUDFImage(dvd, "udffs_dvd.img") != 0;
  if (!failed) printf("disc: %u sectors\n", dvdvGetVolumeSize(dvd));
  dvdvDeleteDVD(dvd);
  return failed;
}

/* Draws every box and line of the title's first page; counts the opaque pixels. */
static int drawTitle(uint32_t id) {
  titleSetDocumentScale(720, 288);
  void* doc = titleLoadDocument(id);
  OpImage* frame = opAllocImage(720, 576, 1, 0);
  if (!doc || !frame) return 1;
  int failed = 0;
  TitleNodeHeader* page = ((TitleDocNode*)TITLE_NODE_OF(doc))->header.firstChild;
  for (TitleNodeHeader* b = page ? page->firstChild : NULL; b; b = b->next) {
    const TitleBoxNode* box = (const TitleBoxNode*)b;
    const int32_t x = box->x0 / 64 + box->originX, y = box->y0 / 64 + 2 * box->originY;
    failed |= titleDrawBox(frame, TITLE_HANDLE_OF(b), x * 64, y * 64) != TITLE_OK;
    for (TitleNodeHeader* l = b->firstChild; l; l = l->next) {
      const TitleLineNode* line = (const TitleLineNode*)l;
      if (line->charCount == 0) continue;
      OpImage* place = titleCreateLineImage(TITLE_HANDLE_OF(l), 0, line->charCount);
      failed |= !place || titleDrawText(frame, TITLE_HANDLE_OF(l), (x + place->xOffset) * 64,
                                        (y + place->yOffset) * 64, 0, line->charCount) != TITLE_OK;
      if (place) opFreeImage(place);
    }
  }
  unsigned long opaque = 0;
  for (int row = 0; row < frame->height; ++row)
    for (int col = 0; col < frame->width; ++col) opaque += frame->data[row * frame->bytesPerRow + 4 * col] != 0;
  printf("title: %lu opaque pixels\n", opaque);
  opFreeImage(frame);
  titleUnloadDocument(doc);
  return failed || opaque == 0;
}

static int nameObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  if (info->dlpi_name && info->dlpi_name[0]) printf("object: %s\n", info->dlpi_name);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: host VIDEO AUDIO DISC TITLE-ID\n");
    return 2;
  }
  int failed = authorDisc(argv[1], argv[2], argv[3]);
  failed |= drawTitle((uint32_t)strtoul(argv[4], NULL, 0));
  dl_iterate_phdr(nameObject, NULL);
  return failed;
}
