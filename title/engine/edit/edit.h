// Editing the text of a box: the attribute setters that copy one attribute (or
// one group) from currentAttributes into the marked block or the cursor's
// paragraph (selection.cpp, paragraph.cpp), the keys, the pointer placement of
// the cursor and the marked block (textedit.cpp), and the editor's own
// character clipboard beside the system clipboard (clipboard.cpp).
#pragma once

#include <cstdint>

#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "records.h"

// Which surface a fill setter changes; the shadow and the mask live in the
// generation-3 extension. Other values change no field.
enum SurfaceId : uint32_t {
  SURFACE_FACE = 1,
  SURFACE_BORDER = 2,
  SURFACE_SHADOW = 3,
  SURFACE_SIDE = 4,
  SURFACE_MASK = 5,
};

// Editing keys of a key GuiMessage (PARAGRAPH_MARKER 0xE004 is typed as text).
constexpr uint16_t KEY_BACKSPACE = 0xE001;
constexpr uint16_t KEY_DELETE = 0xE002;
constexpr uint16_t KEY_SYMBOL = 0xE003;
constexpr uint16_t KEY_UP = 0xE005;
constexpr uint16_t KEY_DOWN = 0xE006;
constexpr uint16_t KEY_LEFT = 0xE007;
constexpr uint16_t KEY_RIGHT = 0xE008;
constexpr uint16_t KEY_HOME = 0xE00A;
constexpr uint16_t KEY_END = 0xE00B;
constexpr uint16_t KEY_TEXT_END = 0xE00C;
constexpr uint16_t KEY_TEXT_START = 0xE00D;

// Key qualifiers the editing reads.
constexpr uint16_t QUAL_RETURN_ONLY = 0x0020;  // only Return is taken as text

// Groups of copyCharAttributes.
constexpr uint32_t ATTR_FONT_NAME = 0x1;
constexpr uint32_t ATTR_SIZE = 0x2;
constexpr uint32_t ATTR_STYLE = 0x4;
constexpr uint32_t ATTR_ALIGNMENT = 0x8;

// The rendering stage a changed character goes through; tests watch it.
using CharRenderer = int32_t (*)(const TitleDocument* doc, TitleBox* box, TitleChar* ch);
extern CharRenderer editRenderChar;

// ---- Selection attribute setters (selection.cpp) ----
void setSelectionStyle(const TitleChar* style);
void setSelectionCurrentStyle();
void setSelectionFontSize(int32_t size26);
void setSelectionFontAndSize();
void resetSelectionText();
void setSelectionFillType(uint32_t surface, uint32_t fillType);
void resetSelectionFaceBorderShadow();
void resetSelection3DMaskDistortion();
void setSelectionFillColor(uint32_t surface, uint32_t color);
void setSelectionFillTexture(uint32_t surface, const TextureSettings* settings);
void setSelectionFillMapping(uint32_t surface, uint32_t mapping);
void setSelectionFillScale(uint32_t surface, int32_t scale);
void setSelectionItalic();
void setSelectionTextFlag(uint32_t flag);
void setSelectionBorderWidth();
void setSelectionBorderMode();
void setSelectionShadowDirection();
void setSelectionShadowDistance();
void setSelectionShadowBlur();
void setSelection3DDirection();
void setSelection3DDepth();
void setSelectionMaskSpacing();
void setSelectionEffectFlags();
void setSelectionStyleWithExt(const TitleChar* style);
void setSelectionBevelWidth();
void setSelectionDistortionMode();
void setSelectionDistortionAmount();
void setSelectionDistortionSubdivisions();
void setSelectionSoftEdge();
void setSelectionTracking(TitleBox* box, int32_t percent);
void setSelectionWidth(TitleBox* box, int32_t percent);
void setSelectionLineSpacing(TitleBox* box, int32_t percent);
void setSelectionAlignment(int32_t alignment);
void setSelectionAlignmentCenter();

// Kinds: 0 font size in slider steps of 5 pixels, 1 width %, 2 tracking %,
// 3 line spacing %, 4 alignment. -1 when the marked characters differ.
int32_t getSelectionAttribute(int32_t kind, int32_t defaultValue);

// ---- Paragraph attribute setters (paragraph.cpp) ----
void setParagraphCurrentStyleAndSize();
void setParagraphFontSizeWithBusyPointer();
void setParagraphItalic();
void setParagraphTextFlag(uint32_t flag);
void setParagraphBorderWidth();
void setParagraphBorderMode();
void setParagraphShadowDirection();
void setParagraphShadowDistance();
void setParagraphShadowBlur();
void setParagraph3DDirection();
void setParagraph3DDepth();
void setParagraphPatternSpacing();
void setParagraphEffectFlags();
void setParagraphStyleWithExt(const TitleChar* style);
void setParagraphBevelWidth();
void setParagraphDistortionAmount();
void setParagraphCurrentStyle();
void setParagraphDistortionMode();
void setParagraphFillType(uint32_t surface, uint32_t fillType);
void resetParagraphFaceBorderShadow();
void resetParagraph3DMaskDistortion();
void setParagraphFillColor(uint32_t surface, uint32_t color);
void setParagraphFillTexture(uint32_t surface, const TextureSettings* settings);
void setParagraphFillMapping(uint32_t surface, uint32_t mapping);
void setParagraphFillScale(uint32_t surface, int32_t scale);
void setParagraphSoftEdge();
void setParagraphFontName();
void resetParagraphText();
void setParagraphFontSize();
void renderCharImagesOfBox();

// ---- Text editing (textedit.cpp) ----
TitleChar* handleEditKey(TitleBox* box, const GuiMessage* key, TitleChar* cursorChar);
TitleChar* insertCharAfter(TitleBox* box, TitleChar* after, uint16_t code);
TitleChar* newCharFromCurrentAttributes(TitleBox* box, uint16_t code);
int32_t placeCursorAtPoint(TitleBox* box, int16_t x, int16_t y, int32_t extend);
void deleteSelection(TitleBox* box);
int32_t setBlockMark(TitleBox* box, int32_t on);
int32_t selectAllText(TitleBox* box);
void deleteCursorParagraph(TitleBox* box);
// What an editing loop leaves when it ends: no characters on the clipboard, no
// marked block, and the current page keeps the box that was current in it.
void leaveEditingLoop();
void clearBoxText();
void copyCharAttributes(TitleBox* box, const TitleChar* source, TitleChar* target, uint32_t groups);

// The symbol requester of the requester library (found by name at run time).
using SymbolRequester = int32_t (*)(SymbolRequestDescriptor* desc);
// Null until first used; then the requester library's vreqSymbolRequest, or
// null when the running process does not offer it.
extern SymbolRequester symbolRequester;

// ---- Character clipboard (clipboard.cpp) ----
extern NodeList charClipboard;  // of TitleChar copies
TitleChar* copyCharForClipboard(const TitleChar* ch);
void clearCharClipboard();
int32_t copySelectionToClipboard(TitleBox* box);
int32_t copySelection(TitleBox* box);
int32_t cutSelection(TitleBox* box);
int32_t pasteClipboard(TitleBox* box);
void pasteCharClipboard(TitleBox* box);
void pasteParagraphClipboard(TitleBox* box);
int32_t pasteAttributes();
void copyParagraphToClipboard();
