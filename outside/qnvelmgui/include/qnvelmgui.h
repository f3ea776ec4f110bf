/* The host's GUI toolkit, headless.
 *
 * Panels and gadgets are 32-bit handles that are never reused and start at
 * 0x20000, above every key code and small number a receive loop compares a
 * gadget id with. Coordinates of a panel are relative to its parent; root
 * panels stand on the screen. Panel 0 in a drawing call means the screen.
 *
 * Input reaches a program as 44-byte GuiMessage records in the toolkit's
 * output queue (a kernel message queue); requesters redirect it to their own
 * queue with vgSwapOutputMsgQ and hand on what is not theirs with
 * vgSendtoOldMsgQ, which reaches the queue in force before the top one.
 *
 * Colours are YuvaColor words (Y in bits 31-24, U 23-16, V 15-8, alpha 7-0).
 * RGB words are R G B A from the high byte down. The one conversion rule is
 * BT.601 at video levels:
 *   Y = 16 + ( 65.738 R + 129.057 G +  25.064 B) / 256
 *   U = 128 + (-37.945 R -  74.494 G + 112.439 B) / 256
 *   V = 128 + (112.439 R -  94.154 G -  18.285 B) / 256
 * rounded to the nearest integer and clamped to 0..255, and its inverse for
 * vgYUV2RGB. Hue, brightness and saturation (the HBS calls) are the polar form
 * of the chroma: hue -180..180 degrees is atan2(V - 128, U - 128), saturation
 * 0..200 is the chroma radius scaled so that 112 gives 200, brightness 0..200
 * is (Y - 16) scaled so that 219 gives 200.
 *
 * Image formats of toolkit images (the format bit of the flags word); the
 * 32-bit ones are one native u32 a pixel, named from the high byte down:
 *   1 = R G B A (the operator library's type 0x62), 2 = Y U V A (its type 1),
 *   0x40 = 4:2:2 bytes U Y0 V Y1 (chroma first), 0x80 = 4:2:2 bytes Y0 U Y1 V,
 *   0x100 = A R G B, 0x200 = 8-bit luma, 0x1000 = Y U V A with the colour
 *   premultiplied by alpha, 0x4000 = A Y U V (its type 0x60).
 * Flag 0x10 in a written image's flags word shows each stored row twice (a
 * field shown on a frame screen). */
#ifndef QNVELMGUI_H
#define QNVELMGUI_H
#include <stddef.h>
#include <stdint.h>

#include "qnapi.h"
#include "qnlstlib.h"
#include "qnmsgq.h"
#include "xchar.h"

typedef uint32_t VgHandle;   /* a panel or a gadget */
typedef uint32_t YuvaColor;

/* Message types. */
#define GUI_MSG_KEY 1
#define GUI_MSG_POINTER_MOVE 2
#define GUI_MSG_BUTTON 3
#define GUI_MSG_GADGET 4
#define GUI_MSG_QUIT 6
#define GUI_MSG_WINDOW_CLOSED 7
#define GUI_MSG_CLIPBOARD_CHANGED 44
#define GUI_MSG_REQUESTER_CLOSE 1999

/* Key qualifiers. */
#define QUAL_SHIFT 0x1
#define QUAL_CTRL 0x2
#define QUAL_KEY_UP 0x800
#define QUAL_COMMAND 0x2000
#define BUTTON_HELD 0x80

/* Editing keys. */
#define VG_KEY_DELETE 0xE002
#define VG_KEY_RETURN 0xE004
#define VG_KEY_ESCAPE 0xE011

/* The toolkit's input message: 44 bytes, little-endian, the layout every
 * receiver reads. Which member of the union holds depends on the type. */
typedef struct GuiMessage {
  uint16_t type;
  uint16_t reserved2;
  uint32_t reserved4;
  uint32_t closeWord; /* GUI_MSG_REQUESTER_CLOSE: 0 closes with 7, else 8 */
  union {
    struct {
      uint16_t code; /* UTF-16 character or editing key 0xE0xx; 0 = qualifiers only */
      uint16_t qualifiers;
    } key;
    struct {
      int16_t x;
      int16_t y;
    } pointer;
    struct {
      uint16_t code; /* 1 left, 2 right, 4 left-like; +0x80 on release */
      int16_t x;
      int16_t y;
      uint16_t reserved;
    } button;
    struct {
      uint32_t id;      /* the gadget's handle */
      uint16_t subCode; /* sliders: 1 drag starts, 2 drag moves, 3 drag ends */
      uint16_t reserved;
      int32_t value;
    } gadget;
    uint8_t raw[12];
  } u;
  uint32_t state; /* button: BUTTON_HELD; gadget: 0x80 when pressed with the button held */
  uint8_t reserved28[16];
} GuiMessage;

#define GUI_MESSAGE_SIZE 44

#ifndef __cplusplus
#include <assert.h> /* static_assert */
#endif
static_assert(sizeof(GuiMessage) == 44, "GuiMessage is 44 bytes");
static_assert(offsetof(GuiMessage, closeWord) == 8, "close word at 8");
static_assert(offsetof(GuiMessage, u.key.code) == 12 && offsetof(GuiMessage, u.key.qualifiers) == 14,
              "key code at 12, qualifiers at 14");
static_assert(offsetof(GuiMessage, u.pointer.x) == 12 && offsetof(GuiMessage, u.pointer.y) == 14,
              "pointer x at 12, y at 14");
static_assert(offsetof(GuiMessage, u.button.x) == 14 && offsetof(GuiMessage, u.button.y) == 16,
              "button x at 14, y at 16");
static_assert(offsetof(GuiMessage, u.gadget.id) == 12 && offsetof(GuiMessage, u.gadget.subCode) == 16 &&
                  offsetof(GuiMessage, u.gadget.value) == 20,
              "gadget id at 12, sub-code at 16, value at 20");
static_assert(offsetof(GuiMessage, state) == 24, "state word at 24");

/* A rectangle of vgGetPanelRect: position within the parent and size. */
typedef struct VgRect {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
} VgRect;

/* Value hooks of a slider's extension. Sliders with flag 0x80000 call the
 * number hook and show its result with their wide format; the others call the
 * text hook, which writes at most 50 code units (terminator included). */
typedef long (*GadgetValueNumberHook)(long value);
typedef void (*GadgetValueTextHook)(long value, XCHAR* buffer);

/* Extra settings of a gadget, passed as the last argument of the vgAdd… calls
 * that take one. The toolkit copies what it needs when the gadget is made. */
typedef struct GadgetExtension {
  uint32_t reserved0;
  uint32_t reserved1;
  const XCHAR* label;   /* shown with the gadget (left of it, or on it) */
  uint16_t labelWidth;  /* label column width; for sliders the value text width */
  union {
    GadgetValueTextHook valueText;
    GadgetValueNumberHook valueNumber;
  };
  /* The extension's u16 word: radio buttons (and palette buttons) with the
   * same non-zero number form one group. */
  uint16_t group;
  uint16_t reserved3;
  uint32_t reserved2[4];
} GadgetExtension;

/* One line of a popup, list view or grid view. The toolkit copies the lists
 * it is given; the caller keeps ownership of its own elements.
 * Kinds: 0x101 text row, 0x109 text row with user data, 0x201 text entry,
 * 0x202 image entry of a popup, 0x210 image cell of a grid, 0x4010101 text row
 * with a second text, 0x41014101 two-column row (relative column widths). Bit
 * 31 of the kind word marks a selected line. */
typedef struct GadgetListElement {
  Node link;            /* the list library's link; its data word points to the element */
  uint32_t kind;
  const void* item;     /* wide text; for image kinds a resource picture (ResImage) or a toolkit image */
  uint16_t itemWidth;
  const XCHAR* text2;
  uint16_t text2Width;
  void* userData;
  uint32_t flags;
  uint32_t reserved;
} GadgetListElement;

#define GADGET_LIST_SELECTED 0x80000000u

/* A toolkit image. Its pixels are malloc'd memory owned by the image: a
 * caller may lend other pixels (and reset `data` to 0 before vgFreeImage) or
 * exchange them for malloc'd pixels of the same size and format.
 * bytesPerRow 0 (a record built on the stack) means the width's natural row. */
typedef struct GuiImage {
  uint32_t reserved0;
  uint16_t width;
  uint16_t height;
  uint32_t reserved1;
  void* data;
  uint32_t flags; /* format in the low bits, see the top of this header */
  uint32_t bytesPerRow;
} GuiImage;

/* The resource library's picture record (only read here). */
struct ResImage;

/* Arguments some callers leave out (C++ callers only; C callers pass them). */
#ifdef __cplusplus
#define VG_DEFAULT(value) = value
#else
#define VG_DEFAULT(value)
#endif

/* Marker rectangles, image pools. */
typedef uint32_t VgMarker;
typedef uint32_t VgImagePool;

QN_BEGIN_DECLS
/* ---- version, modes, metrics ---- */
QN_EXPORT long vgVersion(long which);
QN_EXPORT int vgGetGuiMode(void);
QN_EXPORT int vgConvertWidth(int units);
QN_EXPORT int vgConvertHeight(int units);
QN_EXPORT int vgConvertGadgetWidth(int units);
/* font 0x49 is the title font; any other the GUI font. */
QN_EXPORT int vgGetFontHeight(int font VG_DEFAULT(0));
QN_EXPORT int vgGetFontHeightMonitor(int monitor);
QN_EXPORT int vgGetAddHeight(void);
QN_EXPORT int vgGetTabHeight(void);
QN_EXPORT int vgGetGuiFontSize(void);
QN_EXPORT int vgGetScreenWidth(void);
QN_EXPORT int vgGetScreenHeight(void);
QN_EXPORT int vgGetVisibleArea(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1);
QN_EXPORT int vgGetVisibleAreaMonitor(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1, int monitor);
/* The bounds of a video rectangle on the GUI screen (the visible area). */
QN_EXPORT int vgGetVisibleArex(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1);
QN_EXPORT int vgGetDefaultMonitor(void);
QN_EXPORT int vgGetConnectedMonitors(void);
QN_EXPORT int vgGetPanelMonitor(VgHandle panel);
QN_EXPORT int vgGetVideoMode(void);
QN_EXPORT int vgGetDVIMode(void);
QN_EXPORT int vgGetPixelAspect(int mode);   /* per mille, 1000 = square */
QN_EXPORT int vgGetKeyboardWidth(void);
QN_EXPORT int vgTextLength(const XCHAR* text);
/* Width of the text wrapped into lines at most maxWidth wide (at least
 * minWidth); the line count goes to *lines. */
QN_EXPORT int vgWrapTextLength(const XCHAR* text, int minWidth, int maxWidth, int* lines);
QN_EXPORT int vgSetCompatibleMode(int on);
QN_EXPORT int vgGetColorBoostMain(void);
QN_EXPORT int vgGetColorBoostVideo(void);

/* ---- panels ---- */
QN_EXPORT VgHandle vgCreateRootPanelNew(int x, int y, int width, int height, uint32_t kind, uint32_t options,
                                        int tabWidth);
QN_EXPORT int vgRemoveRootPanel(VgHandle root);
/* flags1 0x1000 makes a tab panel whose tabs choose what its user area shows. */
QN_EXPORT VgHandle vgCreatePanel(VgHandle parent, int x, int y, int width, int height, uint32_t flags1,
                                 uint32_t flags2, uintptr_t reserved);
QN_EXPORT VgHandle vgAddPanel(VgHandle parent, int x, int y, int width, int height, uint32_t flags,
                              uintptr_t reserved);
QN_EXPORT int vgRemovePanel(VgHandle panel);
QN_EXPORT int vgRemovePanel2(VgHandle panel);
QN_EXPORT int vgShowPanel(VgHandle panel);
QN_EXPORT int vgHidePanel(VgHandle panel);
QN_EXPORT int vgMovePanel(VgHandle panel, int x, int y);
QN_EXPORT int vgGetPanelRect(VgHandle panel, VgRect* rect);
QN_EXPORT int vgDrawPanelTitle(VgHandle panel, const XCHAR* title, uint32_t flags);
QN_EXPORT VgHandle vgAddTextTab(VgHandle tabPanel, int x, int width, int height, const XCHAR* label,
                                uint32_t selected, uintptr_t reserved);
QN_EXPORT VgHandle vgGetTabUserPanel(VgHandle tabPanel);
QN_EXPORT int vgGetTabPanelHeightFromUserHeight(int userHeight);

/* ---- gadgets ---- */
QN_EXPORT GadgetExtension* vgAllocGadExt(void);
QN_EXPORT void vgFreeGadExt(GadgetExtension* ext);
QN_EXPORT VgHandle vgAddTextButton(VgHandle panel, int x, int y, int w, int h, const XCHAR* text, uint32_t style,
                                   const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddImageButton(VgHandle panel, int x, int y, int w, int h, const GuiImage* image,
                                    uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddStampButton(VgHandle panel, int x, int y, int w, int h, const GuiImage* image,
                                    uint32_t flags, uintptr_t reserved, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddPaletteButton(VgHandle panel, int x, int y, int w, int h, const XCHAR* label,
                                      YuvaColor color, uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddTextGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* text,
                                   uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddCheckBox(VgHandle panel, int x, int y, int w, int h, int state, uint32_t flags,
                                 const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddSlider(VgHandle panel, int x, int y, int w, int h, long minimum, long maximum,
                               long value, const XCHAR* label, const XCHAR* valueFormat, uint32_t flags,
                               const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddImageSlider(VgHandle panel, int x, int y, int w, int h, long xMinimum, long xMaximum,
                                    long xValue, long yMinimum, long yMaximum, long yValue, uint32_t flags,
                                    const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddImageSlider2(VgHandle panel, int x, int y, int w, int h, long minimum, long maximum,
                                     long value, const XCHAR* label, uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddBar(VgHandle panel, int x, int y, int w, int h, long maximum, uint32_t flags,
                            const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddPopup(VgHandle panel, int x, int y, int w, int h, const NodeList* list, long selected,
                              const XCHAR* label, uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddListview(VgHandle panel, int x, int y, int w, int h, const NodeList* list, long selected,
                                 uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddGridview(VgHandle panel, int x, int y, int w, int h, int cellWidth, int cellHeight,
                                 const NodeList* list, long selected, uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddFontGridview(VgHandle panel, int x, int y, int w, int h, int cellWidth, int cellHeight,
                                     const XCHAR* fontName, int labelWidth, long character, uint32_t flags,
                                     const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddScroller(VgHandle panel, int x, int y, int w, int h, long minimum, long maximum,
                                 long value, uint32_t flags, const GadgetExtension* ext);
/* The buffer stays the caller's; the gadget edits a copy of at most
 * maxLength code units and vgGetElementInfo attribute 11 gives it back. */
QN_EXPORT VgHandle vgAddStringGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* text,
                                     int maxLength, uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddInputGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* text,
                                    int maxLength, uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddTimeGadget(VgHandle panel, int x, int y, int w, int h, long value, uint32_t flags,
                                   const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddKeyboardGadget(VgHandle panel, int x, int y, int w, int h, uint32_t flags,
                                       const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddSymbolKeyboardGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* fontName,
                                             uint32_t flags, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddPatternGadget(VgHandle panel, int x, int y, int w, int h, const void* texturePrefs,
                                      YuvaColor color, uint32_t mode, const GadgetExtension* ext);
QN_EXPORT VgHandle vgAddClickGadget(VgHandle panel, int x, int y, int w, int h, uint32_t flags,
                                    const GadgetExtension* ext);

/* Attributes: every value set is kept per gadget and read back by
 * vgGetElementInfo. Those with a meaning of their own (write / read):
 *   3 bar position, 4 bar maximum, 5 palette colour, 6 grid selection,
 *   7 8 9 10 and 0x41..0x44 screen x, y and the width, height (read),
 *   11 text of a string or input gadget (read), 12 current line (read),
 *   13 text of the current line (read) or image-slider position (x << 16 | y),
 *   0x0F user data of the current line (read), 0x11 make a line current,
 *   0x12 add a line (element) / selected index (read), 0x13 remove the line at an index
 *   / chosen character of a font grid (read),
 *   0x14 line count (read) / make the line with this text current (write),
 *   0x15 check state (read), 0x17 fixed first line (element),
 *   0x19 0x28 0x82 slider value, 0x1B 0x1C popup entry, 0x1E current line
 *   selected (read), 0x1F selected lines (read), 0x20 first selected line,
 *   0x21 next selected line, 0x22 multi-selection (read), 0x25 what a list's
 *   choice is (read: 0 no current line, 1 the marked lines, 2 the current line
 *   with no line marked), 0x23 0x24 scroller
 *   maximum and position (0x23 of a popup: the chosen entry's flag word, read), 0x2A 0x2B new text, 0x2C time value, 0x2D 0x2E
 *   symbol or text keyboard, 0x2F keyboard font name (wide), 0x30 button image,
 *   0x33 button text, 0x36 0x3B 0x3E a new list (copied), 0x39 shortcut
 *   (qualifiers << 16 | key), 0x3C check state, 0x3F flag word of the chosen
 *   grid element (read), 0x42 chosen entry of a popup and 0x44 state of a
 *   check box (write), 0x50 0x52 help group and id, 0xC36A insert a
 *   character into a field. */
QN_EXPORT int vgChangeElement(VgHandle panel, VgHandle gadget, uint32_t attribute, uintptr_t value,
                              uintptr_t last);
/* With an out pointer: 0 or -1. Without one: the value itself (-1 with errno
 * set for an unknown gadget). */
QN_EXPORT intptr_t vgGetElementInfo(VgHandle panel, VgHandle gadget, uint32_t attribute,
                                    uintptr_t* value VG_DEFAULT(nullptr));
QN_EXPORT int vgEnableElement(VgHandle panel, VgHandle gadget);
QN_EXPORT int vgDisableElement(VgHandle panel, VgHandle gadget);
QN_EXPORT int vgActivateElement(VgHandle panel, VgHandle gadget);
QN_EXPORT int vgInactivateElement(VgHandle panel, VgHandle gadget);

/* List elements: a heap copy owning copies of its texts. */
QN_EXPORT GadgetListElement* vgCopyGadgetListElement(const GadgetListElement* element);
/* Appends the element at the end of the list, its data word pointing at it. */
QN_EXPORT int vgInsertGadgetListElement(GadgetListElement* element, NodeList* list);
QN_EXPORT void vgFreeGadgetListElement(GadgetListElement* element);

/* ---- messages ---- */
/* Receive one message from the output queue (vgMsgQReceive) or from the
 * named queue; time-out in ticks, -1 forever. Bytes received, -1 on failure. */
QN_EXPORT int vgMsgQReceive(void* buffer, int timeoutTicks);
QN_EXPORT int vgMsgQReceive2(void* buffer, int timeoutTicks, MSG_Q_ID queue);
QN_EXPORT MSG_Q_ID vgSwapOutputMsgQ(MSG_Q_ID queue);
QN_EXPORT int vgSwapBackOutputMsgQ(MSG_Q_ID queue);
QN_EXPORT MSG_Q_ID vgGetOutputMsgQ(void);
QN_EXPORT int vgSendtoOldMsgQ(const void* message);
QN_EXPORT int vgSetActualRequesterOk(VgHandle gadget);
QN_EXPORT int vgSetActualRequesterCancel(VgHandle gadget);
QN_EXPORT int vgSetActualRequesterYesNo(VgHandle yes, VgHandle no);
QN_EXPORT int vgSetRightMouseCancel(int on);
QN_EXPORT int vgWindowsSetRedCrossExitAllowed(int allowed);
QN_EXPORT int vgGesturesOn(void);
QN_EXPORT int vgGesturesOff(void);
QN_EXPORT int vgKeyboardReqOpen(VgHandle root, VgHandle okGadget, VgHandle cancelGadget);
QN_EXPORT int vgKeyboardReqClose(void);
QN_EXPORT int vgSetExtendedCharInput(int on);
QN_EXPORT int vgMappingReqOpen(VgHandle root);
QN_EXPORT int vgMappingReqClosed(void);
QN_EXPORT int vgShuttleNavReqOpen(VgHandle root);
QN_EXPORT int vgShuttleNavReqClosed(void);
QN_EXPORT int vgChangeShuttleMapping(int mode);
QN_EXPORT int vgChangeShuttleNav(int choice);
/* A slider value hook showing a frame count as frames and time. */
QN_EXPORT void vgSliderCallbackFramesTime(long value, XCHAR* buffer);

/* ---- pointer ---- */
QN_EXPORT int vgGetPointerPos(int16_t* x, int16_t* y);
QN_EXPORT int vgMovePointer(int x, int y);
QN_EXPORT int vgRelMovePointer(int dx, int dy);
QN_EXPORT int vgBusyPointer(void);
QN_EXPORT int vgStandardPointer(void);
/* A tag list: tag, value, tag, value, ..., 0. Tag 7 (the pointer's pixel
 * data) takes a pointer, every other tag an int. */
QN_EXPORT int vgSetPointerAttrs(uint32_t tag, ...);
QN_EXPORT int vgSetPointerRangePlus(int on, int monitor);
QN_EXPORT int vgSetNewMousePointer(int kind, int shape);
QN_EXPORT int vgPointerBeep(void);
QN_EXPORT int vgVirtualPointerOn(int flags);
QN_EXPORT int vgVirtualPointerOff(int flags);
/* Moves the virtual pointer; while it is on, a pointer-move message with the
 * new position goes to the output queue. */
QN_EXPORT int vgMoveVirtualPointer(int x, int y);

/* ---- clipboard ---- */
QN_EXPORT int vgSetClipboardText(const XCHAR* text);
QN_EXPORT int vgGetClipboardTextLength(void);
/* Copies at most maxLength code units and a terminator. */
QN_EXPORT int vgGetClipboardText(XCHAR* buffer, int maxLength);

/* ---- drawing ---- */
QN_EXPORT int vgGetClipRect(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1);
QN_EXPORT int vgSetClipRect(VgHandle panel, int x0, int y0, int x1, int y1);
QN_EXPORT YuvaColor vgGetColorYUV(void);
QN_EXPORT int vgSetColorYUV(YuvaColor color);
QN_EXPORT int vgSetColorRGB(uint32_t rgba);
QN_EXPORT YuvaColor vgGetNewGuiColorYUV(int number);
QN_EXPORT YuvaColor vgGetGuiColorYUV(int number);
QN_EXPORT int vgGetTextMode(void);
QN_EXPORT int vgSetTextMode(int mode);
QN_EXPORT int vgDisableRefresh(int monitor);
QN_EXPORT int vgEnableRefresh(int monitor);
QN_EXPORT int vgWaitTOF(void);
/* Corners are inclusive throughout. What is drawn into a panel stays part of
 * it until the panel is emptied or removed; on the screen (panel 0) it lasts
 * until something is drawn over it. */
QN_EXPORT int vgRectFill(VgHandle panel, int x0, int y0, int x1, int y1);
QN_EXPORT int vgRectFillColorMonitor(VgHandle panel, int x0, int y0, int x1, int y1, YuvaColor color,
                                     int monitor);
QN_EXPORT int vgFillBackground(VgHandle panel, int x0, int y0, int x1, int y1, int kind, uint32_t flags);
QN_EXPORT int vgFillBackgroundPR(VgHandle panel, int x0, int y0, int x1, int y1, int use, int kind);
QN_EXPORT int vgSetPixel(VgHandle panel, int x, int y);
QN_EXPORT int vgLine(VgHandle panel, int x0, int y0, int x1, int y1);
QN_EXPORT int vgDrawBox(VgHandle panel, int x0, int y0, int x1, int y1, uint32_t style);
QN_EXPORT int vgDrawBoxNew(VgHandle panel, int x0, int y0, int x1, int y1, uint32_t style1, uint32_t style2,
                           uint32_t style3, uint32_t style4);
QN_EXPORT int vgBoxText(VgHandle panel, const XCHAR* text, int x, int y, int w, int h, uint32_t style VG_DEFAULT(0));
QN_EXPORT int vgColorBarOn(void);
QN_EXPORT int vgColorBarOff(void);
QN_EXPORT int vgSetVideoDisplayType(int type, int on);

/* Overlay: a YUVA plane of the screen's size shown above the video. */
QN_EXPORT int vgmxYUVAtoOvl(const void* pixels, int reserved, int bytesPerRow, int x, int y, int w, int h);
QN_EXPORT int vgmxYUYVtoOvl(const void* pixels, int reserved, int bytesPerRow, int x, int y, int w, int h);
/* Copies a field buffer (YUYV, screen width, field rows) into two overlay
 * rectangles given in field lines. */
QN_EXPORT int vgmxCopyMX2Ovl(const void* fieldBuffer, int x0, int y0, int w0, int h0, int x1, int y1, int w1,
                             int h1);

/* Marker rectangles: a frame drawn over the screen. */
QN_EXPORT VgMarker vgInitMarkerRect(int maxWidth, int maxHeight);
QN_EXPORT int vgDrawMarkerRect(VgMarker marker, VgHandle panel, int x, int y, int w, int h);
QN_EXPORT int vgMoveMarkerRect(VgMarker marker, int x, int y);
QN_EXPORT int vgSizeMarkerRect(VgMarker marker, int w, int h);
QN_EXPORT int vgRemoveMarkerRect(VgMarker marker);
QN_EXPORT int vgActivateMarkerRect(VgMarker marker, int on);
QN_EXPORT int vgFreeMarkerRect(VgMarker marker);

/* ---- images ---- */
QN_EXPORT GuiImage* vgAllocImage(uint32_t format, int width, int height);
QN_EXPORT void vgFreeImage(GuiImage* image);
/* A new image with the pixels in the given format; the source is kept. */
QN_EXPORT GuiImage* vgConvertImage(const GuiImage* image, uint32_t format);
QN_EXPORT GuiImage* vgConvertResImage(const struct ResImage* image);
QN_EXPORT GuiImage* vgConvertResImageToCImageAlpha(const struct ResImage* image, uint32_t flags);
QN_EXPORT int vgWriteImage(VgHandle panel, const GuiImage* image, int x, int y);
QN_EXPORT int vgWriteResImage(VgHandle panel, const struct ResImage* image, int x, int y);
QN_EXPORT int vgScaleAndWriteResImage(VgHandle panel, const struct ResImage* image, int x, int y, int w, int h);
/* A scaled copy of a pool image as a resource-image record owned by the toolkit. */
QN_EXPORT struct ResImage* vgGetScaledResImage(VgImagePool pool, uint32_t id, int w, int h, uint32_t flags);
QN_EXPORT struct ResImage* vgGetScaledMPImage(VgImagePool pool, uint32_t id, int w, int h, uint32_t flags);
QN_EXPORT int vgColorMPImage(struct ResImage* image, int hue, int saturation, int brightness);
/* The toolkit's own image pool (set by the driver); the arguments some
 * callers pass are ignored. */
QN_EXPORT VgImagePool vgGetGuiResource(int reserved1 VG_DEFAULT(0), uintptr_t reserved2 VG_DEFAULT(0),
                                       uintptr_t reserved3 VG_DEFAULT(0));

/* ---- colours ---- */
QN_EXPORT YuvaColor vgRGB2YUV(uint32_t rgba);
QN_EXPORT uint32_t vgYUV2RGB(YuvaColor yuva);
QN_EXPORT int vgCalcHBSFromYUVANew(YuvaColor color, int32_t* hue, int32_t* brightness, int32_t* saturation,
                                   int32_t* alpha);
QN_EXPORT YuvaColor vgCalcYUVAFromHBSNew(int32_t hue, int32_t brightness, int32_t saturation, int32_t alpha);
/* Signed chroma offsets (U - 128, V - 128) of a chroma radius 0..112; the hue
 * here counts 0..360, so h + 180 points where the HBS hue h does. */
QN_EXPORT int vgCalcUVFromHSNew(int32_t chroma, int32_t hue, int32_t* u, int32_t* v);

/* ---- looks, colour schemes, background ---- */
QN_EXPORT int vgGetGuiLook(void);
QN_EXPORT int vgSetGuiLook(int look);
/* Colours 1..4 and their hue, saturation, brightness. */
QN_EXPORT int vgGetQNColors3(uint32_t* c1, uint32_t* c2, uint32_t* c3, uint32_t* c4, int32_t* h1, int32_t* s1,
                             int32_t* b1, int32_t* h2, int32_t* s2, int32_t* b2, int32_t* h3, int32_t* s3,
                             int32_t* b3, int32_t* h4, int32_t* s4, int32_t* b4);
QN_EXPORT int vgSetQNColors3(uint32_t c1, int32_t h1, int32_t s1, int32_t b1, uint32_t c2, int32_t h2, int32_t s2,
                             int32_t b2, uint32_t c3, int32_t h3, int32_t s3, int32_t b3, uint32_t c4, int32_t h4,
                             int32_t s4, int32_t b4, int confirmed);
QN_EXPORT int vgGetBackgroundImageUse(void);
QN_EXPORT int vgSetBackgroundImageUse(int use);
QN_EXPORT int vgGetBackgroundImageType(void);
QN_EXPORT int vgSetBackgroundImageType(int kind);
QN_EXPORT int vgLoadBackgroundImages(int kind);
QN_EXPORT int vgLoadBackgroundImageCopy(int monitor, int kind);
QN_EXPORT int vgSaveBackgroundSettings(void);
QN_END_DECLS
#endif
