// Surface, overlay, bevel, distortion and font requesters of a box.
#include "surfacerequest.h"

#include <cstring>
#include <memory>

#include "boxops.h"
#include "editorstate.h"
#include "glyph.h"
#include "guientries.h"
#include "logger.h"
#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "redraw.h"
#include "txlib.h"

namespace {

constexpr const char* kSource = "src\\surfacerequest";

// The font requester names at most this many code units.
constexpr uint16_t kFontNameLength = 63;

template <typename Copy>
void copyIntoBox(TitleBox* box, Copy&& copy) {
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) copy(*reinterpret_cast<TitleChar*>(n));
}

// The box rendered as one line and put back on the screen over the page picture.
bool previewBox(TitleBox* box) {
  if (!renderBoxPreviewLine(box)) return false;
  if (box->boxImage) repaintBox(box, 1, 0);
  return true;
}

// The fill's requester by its type; -1 for a type no requester edits.
int32_t editFill(SurfaceFill& fill, TitleChar* ch, TitleBox* box, uint32_t selector) {
  switch (fill.fillType) {
    case FILL_COLOR:
      return editFillColour(fill);
    case FILL_LIBRARY_TEXTURE:
      return editFillLibraryTexture(fill);
    case FILL_TEXTURE_FILE: {
      // A program without the editor's GUI has no texture-file editing.
      const auto browse = guiEntryPoints().runTextureBrowser;
      if (!browse) {
        loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
        return 0;
      }
      return browse(ch, box, selector) == 1 ? 1 : 0;
    }
    default:
      return -1;
  }
}

}  // namespace

int32_t editFillColour(SurfaceFill& fill) {
  PaletteRequestDescriptor desc{};
  desc.title = nullptr;
  desc.flags = PALETTE_OPACITY;
  desc.colour = fill.color;
  desc.opacityMinimum = 0;
  desc.opacityMaximum = 100;
  desc.result = 0;
  if (vreqPaletteRequest(&desc) != 0 || !(desc.flags & PALETTE_CHANGED)) return 0;
  // The requester's word is trusted only as far as the colour really differs.
  if (desc.colour == fill.color) return 0;
  fill.color = desc.colour;
  return 1;
}

int32_t editFillLibraryTexture(SurfaceFill& fill) {
  TxRequest* request = txAllocRequest(0);
  if (!request) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  int32_t changed = 0;
  txSetPrefs(request, fill.textureSettings.bytes);
  txAddOptions(request, 1);
  txRequest(request, 0);
  if (txGetStatus(request) == 1) {
    txGetPrefs(request, fill.textureSettings.bytes, TEXTURE_SETTINGS_SIZE);
    changed = 1;
  }
  txFreeRequest(request);
  return changed;
}

uint32_t applyFaceSurfaceToBox(TitleChar* ch, TitleBox* box, uint32_t flags) {
  if (!ch) return 0;
  if (flags & SURFACE_EDIT) {
    if (editFill(ch->face, ch, box, TEXTURE_FACE) != 1) return 0;
  }
  if (!box) return 1;
  copyIntoBox(box, [&](TitleChar& c) { c.face = ch->face; });
  if (flags & SURFACE_PREVIEW) previewBox(box);
  return 1;
}

uint32_t applyBorderToBox(TitleChar* ch, TitleBox* box, uint32_t flags) {
  if (!ch) return 0;
  const int32_t changed = (flags & SURFACE_EDIT) ? editFill(ch->border, ch, box, TEXTURE_BORDER) : 0;
  if (!box) return changed == 1;
  copyIntoBox(box, [&](TitleChar& c) {
    c.borderWidth = ch->borderWidth;
    c.border = ch->border;
  });
  if (flags & SURFACE_PREVIEW) previewBox(box);
  return changed == 1;
}

uint32_t apply3DSideToBox(TitleChar* ch, TitleBox* box, uint32_t flags) {
  if (!ch) return 0;
  const int32_t changed = (flags & SURFACE_EDIT) ? editFill(ch->side, ch, box, TEXTURE_SIDE) : 0;
  if (!box) return changed == 1;
  copyIntoBox(box, [&](TitleChar& c) {
    c.depth3D = ch->depth3D;
    c.direction3D = ch->direction3D;
    c.option3D = ch->option3D;
    c.side = ch->side;
  });
  if (flags & SURFACE_PREVIEW) previewBox(box);
  return changed == 1;
}

uint32_t applyOverlayToBox(TitleChar* ch, TitleBox* box, uint32_t flags) {
  if (!ch) return 0;
  uint32_t result = 1;
  if (flags & SURFACE_EDIT) {
    if (const auto browse = guiEntryPoints().runOverlayBrowser) {
      result = browse(ch, box);
    } else {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      result = 0;
    }
  }
  if (!box) return result;
  copyIntoBox(box, [&](TitleChar& c) {
    std::memcpy(c.overlayFolder, ch->overlayFolder, sizeof c.overlayFolder);
    std::memcpy(c.overlayFile, ch->overlayFile, sizeof c.overlayFile);
    c.overlayMode = ch->overlayMode;
    c.overlaySize = ch->overlaySize;
    c.maskSpacing = ch->maskSpacing;
  });
  if (flags & SURFACE_PREVIEW) previewBox(box);
  return result;
}

uint32_t applyBevelToBox(TitleChar* ch, TitleBox* box) {
  if (!ch || !box) return 1;
  copyIntoBox(box, [&](TitleChar& c) {
    c.bevelWidth = ch->bevelWidth;
    c.bevelSecond = ch->bevelSecond;
  });
  return previewBox(box) ? 1 : 0;
}

uint32_t applyDistortionToBox(TitleChar* ch, TitleBox* box) {
  if (!ch || !box) return 1;
  copyIntoBox(box, [&](TitleChar& c) {
    c.distortionAmount = ch->distortionAmount;
    c.distortionSubdivision = ch->distortionSubdivision;
    c.distortionStyle = ch->distortionStyle;
    c.distortionScope = ch->distortionScope;
  });
  return previewBox(box) ? 1 : 0;
}

uint32_t requestFontForBox(TitleChar* ch, TitleBox* box) {
  if (!ch) return 0;
  constexpr size_t nameUnits = sizeof ch->fontName / sizeof ch->fontName[0];
  std::unique_ptr<XCHAR[]> current(new (std::nothrow) XCHAR[nameUnits + 1]());
  std::unique_ptr<XCHAR[]> answer(new (std::nothrow) XCHAR[64]());
  if (!current || !answer) return 0;
  std::memcpy(current.get(), ch->fontName, sizeof ch->fontName);
  FontRequestDescriptor desc{};
  desc.size = uint16_t(ch->size / 64);
  desc.currentName = current.get();
  desc.result = 0;
  desc.nameBuffer = answer.get();
  desc.maxNameLength = kFontNameLength;
  vreqFontRequestExt(&desc, 0);
  if (desc.result != 1) return 0;
  answer[kFontNameLength] = 0;
  std::memset(ch->fontName, 0, sizeof ch->fontName);
  std::memcpy(ch->fontName, answer.get(), kFontNameLength * sizeof(XCHAR));
  ch->size = int32_t(desc.size) * 64;
  ch->widthSize = ch->size;
  if (box) {
    copyIntoBox(box, [&](TitleChar& c) {
      std::memcpy(c.fontName, ch->fontName, sizeof c.fontName);
      c.size = ch->size;
      c.widthSize = ch->widthSize;
    });
    if (renderBoxPreviewLine(box)) repaintBox(box, 1, 0);
  }
  return 1;
}

uint32_t applyBoxShadow(TitleBox* box, uint32_t flags) {
  if (!box) return 0;
  const int32_t changed = (flags & SURFACE_EDIT) ? editFill(box->shadowFill, nullptr, box, TEXTURE_SHADOW) : 0;
  vgBusyPointer();
  copyIntoBox(box, [&](TitleChar& c) { renderShadowImage(currentDocument, box, &c); });
  if (flags & SURFACE_PREVIEW) redrawBox(currentDocument, box, box->cursor, REDRAW_CURSOR | REDRAW_SHOW);
  vgStandardPointer();
  return changed == 1;
}
