// The requester builder: a window of the GUI toolkit made from a caller's
// RequestDescriptor, and the stack of open requesters that owns the toolkit's
// output queue and OK, Cancel, Yes and No registrations.
#include <algorithm>
#include <new>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqCustomRequest";

// Root panel kinds and the inner panel's settings, as the toolkit knows them.
constexpr uint32_t kKindFramed = 0x20;
constexpr uint32_t kKindPlain = 0x10;
constexpr uint32_t kKind200 = 0x200;
constexpr uint32_t kInnerPanelFlags = 0x200;
constexpr uint32_t kInnerPanelOptions = 0x48;
constexpr uint32_t kTitleFont = 0x49;
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr uint32_t kButtonStyleMarked = 2;
constexpr uint32_t kFrameStyle1 = 4;
constexpr uint32_t kFrameStyle2 = 5;

// Default button texts of the library's string table.
constexpr uint32_t kTextOk = 2;
constexpr uint32_t kTextCancel = 3;
constexpr uint32_t kTextYes = 28;
constexpr uint32_t kTextNo = 29;

void logEvent(int level, int line) { loggerMessage(level, line, kLogSource, kModuleCode, " "); }

int failAt(int line, uint32_t number) {
  logEvent(4, line);
  return qn::failWith(kErrorModule, number);
}

// Layout units of the toolkit's current look, in pixels.
struct Units {
  int w2, w4, w6, w8, w20, h10;
  int cell;      // G: one button cell
  int font;      // F: the default monitor's font height
  int add;       // A
  int tab;       // T
  int button;    // B: button height
  int cellStep;  // S: a cell and the gap after it
};

Units layoutUnits() {
  Units u{};
  u.w2 = vgConvertWidth(2);
  u.w4 = vgConvertWidth(4);
  u.w6 = vgConvertWidth(6);
  u.w8 = vgConvertWidth(8);
  u.w20 = vgConvertWidth(20);
  u.h10 = vgConvertHeight(10);
  u.cell = vgConvertGadgetWidth(32);
  u.font = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  u.add = vgGetAddHeight();
  u.tab = vgGetTabHeight();
  u.button = u.font + u.add + 4;
  u.cellStep = u.cell + u.w2;
  return u;
}

struct ClipRect {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

ClipRect saveClip() {
  ClipRect c;
  vgGetClipRect(&c.x0, &c.y0, &c.x1, &c.y1);
  return c;
}

void restoreClip(const ClipRect& c) { vgSetClipRect(0, c.x0, c.y0, c.x1, c.y1); }

struct Rect {
  int x, y, w, h;
};

// Pulls one axis of a window back onto a screen of the given extent: moved
// towards 0 by the overlap where there is room, else cut to the screen.
void fitAxis(int& pos, int& size, int extent) {
  if (pos + size <= extent) return;
  int over = pos + size - extent;
  if (pos >= over) {
    pos -= over;
  } else {
    size -= over - pos;
    pos = 0;
  }
}

// False when the window starts beyond the right or bottom edge of the screen.
bool moveOnScreen(Rect& r) {
  int sw = vgGetScreenWidth();
  int sh = vgGetScreenHeight();
  if (r.x >= 0 && r.x < sw && r.x + r.w <= sw && r.y >= 0 && r.y < sh && r.y + r.h <= sh) return true;
  logEvent(4, __LINE__);
  r.x = std::max(r.x, 0);
  r.y = std::max(r.y, 0);
  if (r.x >= sw || r.y >= sh) return false;
  fitAxis(r.x, r.w, sw);
  fitAxis(r.y, r.h, sh);
  return true;
}

const XCHAR* orEmpty(const XCHAR* text) { return text ? text : u""; }

const XCHAR* libraryText(uint32_t id) { return orEmpty(vreqGetVelmReqString(id)); }

uint32_t rootKind(uint32_t flags) {
  if (flags & REQ_KIND_200) return kKind200;
  return (flags & REQ_PLAIN) ? kKindPlain : kKindFramed;
}

uint32_t rootOptions(uint32_t flags) {
  struct Bit {
    uint32_t flag, options;
  };
  static const Bit always[] = {{REQ_OPT_82, 0x82},     {REQ_OPT_48, 0x48},     {REQ_OPT_204, 0x204},
                               {REQ_OPT_110, 0x110},   {REQ_OPT_8000, 0x8000}, {REQ_OPT_10000, 0x10000}};
  uint32_t options = 0;
  for (const Bit& b : always)
    if (flags & b.flag) options |= b.options;
  if (flags & REQ_PLAIN) {
    if (flags & REQ_PLAIN_OPT_20) options |= 0x20;
    if (flags & REQ_PLAIN_OPT_1000) options |= 0x1000;
  } else if (flags & REQ_POSITION) {
    options |= 0x400;
  }
  return options;
}

uint32_t firstOf(uint32_t a, uint32_t b, uint32_t c) { return a ? a : (b ? b : c); }

// The title tab's text in the title font and the highlight colour of the look;
// the drawing colour and text mode are the caller's again afterwards.
void drawTitle(const RequestDescriptor* desc, int x, int y, int width, int addHeight) {
  YuvaColor color = vgGetColorYUV();
  int textMode = vgGetTextMode();
  vgSetTextMode(1);
  vgSetColorYUV(vgGetNewGuiColorYUV(1));
  vgBoxText(desc->rootPanel, orEmpty(desc->title), x, y, width, vgGetFontHeight(kTitleFont) + addHeight);
  vgSetColorYUV(color);
  vgSetTextMode(textMode);
}

struct Button {
  const XCHAR* text;
  uint32_t style;
  uint32_t* gadget;
  int width;
};

// Which of the buttons loses a cell while the row is too wide: the widest,
// and of equals the one the toolkit's own dialogs shrink.
size_t buttonToShrink(const std::vector<Button>& row) {
  if (row.size() == 1) return 0;
  if (row.size() == 2) return row[0].width > row[1].width ? 0 : 1;
  int ok = row[0].width, third = row[1].width, cancel = row[2].width;
  if (ok >= third && ok >= cancel) return 0;
  if (third > ok && third >= cancel) return 1;
  return 2;
}

// The OK, third and Cancel buttons of a framed window (those the flags name),
// sized in whole cells from their texts and fitted into the row at the bottom
// of the root panel. False when a button cannot be made.
bool makeStandardButtons(RequestDescriptor* desc, const Rect& root, const Units& u) {
  uint32_t flags = desc->flags;
  if (!(flags & REQ_BUTTONS)) return true;
  bool yesNo = flags & REQ_YES_NO;
  std::vector<Button> row;
  if (flags & REQ_OK)
    row.push_back({desc->okText ? desc->okText : libraryText(yesNo ? kTextYes : kTextOk),
                   (flags & REQ_OK_STYLE) ? kButtonStyleMarked : 0, &desc->okGadget, 0});
  if (flags & REQ_THIRD)
    row.push_back({orEmpty(desc->thirdText), (flags & REQ_THIRD_STYLE) ? kButtonStyleMarked : 0,
                   &desc->thirdGadget, 0});
  if (flags & REQ_CANCEL)
    row.push_back({desc->cancelText ? desc->cancelText : libraryText(yesNo ? kTextNo : kTextCancel), 0,
                   &desc->cancelGadget, 0});
  if (row.empty()) return true;

  const int n = static_cast<int>(row.size());
  const int avail = root.w - 2 * (u.w20 + 4) - 2 * u.w6;
  const int threeCells = 3 * u.cell + 2 * u.w2;
  // A plain OK next to one other button may be narrower than the rest.
  const bool narrowOk = n == 2 && (flags & REQ_OK) && desc->okText == nullptr && !yesNo;
  int total = (n - 1) * u.w2;
  for (Button& b : row) {
    int minimum = (narrowOk && b.gadget == &desc->okGadget) ? 2 * u.cell + u.w2 : threeCells;
    int width = std::max(vgTextLength(b.text) + 2 * (u.w4 + 2), minimum);
    int cells = u.cellStep > 0 ? width / u.cellStep : 0;
    b.width = u.cell * (cells + 1) + u.w2 * cells;
    total += b.width;
  }
  // No button is cut below one cell: a row that still does not fit stays wider.
  while (total > avail && u.cellStep > 0) {
    Button& b = row[buttonToShrink(row)];
    if (b.width - u.cellStep < u.cell) break;
    b.width -= u.cellStep;
    total -= u.cellStep;
  }

  const int x0 = root.w - total - u.w20 - u.w6 - 4;
  const int y0 = root.h - u.h10 - u.font - u.w6 - u.add - 8;
  vgDrawBoxNew(desc->rootPanel, x0 - u.w6 - 2, y0 - u.w6 - 2, x0 + total + u.w6 + 1,
               y0 + u.font + u.add + u.w6 + 5, kFrameStyle1, kFrameStyle2, 0, 0);
  int x = x0;
  for (Button& b : row) {
    uint32_t gadget = vgAddTextButton(desc->rootPanel, x, y0, b.width, u.button, b.text, b.style, nullptr);
    if (gadget == 0) return false;
    *b.gadget = gadget;
    x += b.width + u.w2;
  }

  if (desc->okGadget)
    vgChangeElement(desc->rootPanel, desc->okGadget, kShortcutAttribute,
                    (flags & REQ_NO_OK_KEY) ? 0 : VG_KEY_RETURN, 0);
  if (desc->cancelGadget)
    vgChangeElement(desc->rootPanel, desc->cancelGadget, kShortcutAttribute, VG_KEY_ESCAPE, 0);

  if (n == 1 && (((flags & REQ_OK) && (flags & REQ_OK_STYLE)) || ((flags & REQ_THIRD) && (flags & REQ_THIRD_STYLE))))
    desc->flags |= REQ_NO_RIGHT_CANCEL;

  if (!(flags & REQ_NO_CANCEL_KEY))
    vgSetActualRequesterCancel(firstOf(desc->cancelGadget, desc->thirdGadget, desc->okGadget));
  vgSetActualRequesterOk((flags & REQ_NO_OK_KEY) ? 0
                                                 : firstOf(desc->okGadget, desc->thirdGadget, desc->cancelGadget));
  // Yes is the OK button and No the Cancel button, whichever of them exist;
  // a lone third button has neither.
  if (yesNo && (desc->okGadget || desc->cancelGadget))
    vgSetActualRequesterYesNo(desc->okGadget, desc->cancelGadget);
  return true;
}

// The registrations with the toolkit of the requester now on top.
void armTopRequester(const RequestDescriptor* top) {
  vgSetRightMouseCancel((top->flags & REQ_NO_RIGHT_CANCEL) ? 0 : 1);
  if (!(top->flags & REQ_NO_CANCEL_KEY)) {
    uint32_t cancel = firstOf(top->cancelGadget, top->thirdGadget, top->okGadget);
    if (cancel) vgSetActualRequesterCancel(cancel);
  }
  uint32_t ok = firstOf(top->okGadget, top->thirdGadget, top->cancelGadget);
  if (ok) vgSetActualRequesterOk((top->flags & REQ_NO_OK_KEY) ? 0 : ok);
  if (top->flags & REQ_YES_NO) vgSetActualRequesterYesNo(top->okGadget, top->cancelGadget);
}

OpenRequesterNode* asNode(Node* link) { return reinterpret_cast<OpenRequesterNode*>(link->data); }

// Undoes a window that cannot open: its root panel goes, the clip rectangle
// is the caller's again and the toolkit has no OK or Cancel answer.
void discardWindow(RequestDescriptor* desc, const ClipRect& clip) {
  vgRemoveRootPanel(desc->rootPanel);
  desc->rootPanel = 0;
  restoreClip(clip);
  vgSetActualRequesterCancel(0);
  vgSetActualRequesterOk(0);
}

// Redirects the toolkit's output to the requester's queue and puts it on top
// of the stack.
int pushRequester(RequestDescriptor* desc, const ClipRect& clip) {
  auto* node = new (std::nothrow) OpenRequesterNode{};
  if (node == nullptr) {
    discardWindow(desc, clip);
    return failAt(__LINE__, 0x0D);
  }
  node->descriptor = desc;
  node->savedQueue = vgSwapOutputMsgQ(desc->msgQueue);
  if (node->savedQueue == 0) {
    delete node;
    discardWindow(desc, clip);
    return qn::failWith(kErrorModule, 0x07);
  }
  NodeList& stack = library().openRequesters;
  uint32_t before = countNodes(&stack);
  appendNodeWithData(&stack, &node->link, reinterpret_cast<uintptr_t>(node));
  if (countNodes(&stack) != before + 1) {
    vgSwapBackOutputMsgQ(node->savedQueue);
    delete node;
    discardWindow(desc, clip);
    return failAt(__LINE__, 0x08);
  }
  return 0;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqCreateRequest(RequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  const uint32_t kind = rootKind(desc->flags);
  const uint32_t options = rootOptions(desc->flags);
  desc->flags &= ~REQ_OPT_204;
  desc->width &= ~1u;
  desc->height &= ~1u;
  desc->x = static_cast<int16_t>(desc->x & ~1);
  desc->y = static_cast<int16_t>(desc->y & ~1);
  if (desc->msgQueue == 0) return failAt(__LINE__, 0x02);

  ClipRect clip = saveClip();
  if (desc->flags & REQ_PLAIN) {
    desc->rootX = desc->x;
    desc->rootY = desc->y;
    desc->rootWidth = desc->width;
    desc->rootHeight = desc->height;
    vgSetClipRect(0, desc->x, desc->y, desc->x + desc->width - 1, desc->y + desc->height - 1);
    Rect root{desc->x, desc->y, desc->width, desc->height};
    if (!moveOnScreen(root)) {
      restoreClip(clip);
      return failAt(__LINE__, 0x0C);
    }
    desc->rootPanel = vgCreateRootPanelNew(root.x, root.y, root.w, root.h, kind, options, 0);
    if (desc->rootPanel == 0) {
      restoreClip(clip);
      return failAt(__LINE__, 0x0C);
    }
    desc->panel = desc->rootPanel;
    desc->x = desc->y = 0;
    desc->okGadget = desc->cancelGadget = desc->thirdGadget = 0;
    vgSetActualRequesterOk(0);
    vgSetActualRequesterCancel(0);
    vgSetActualRequesterYesNo(0, 0);
  } else {
    const Units u = layoutUnits();
    const uint32_t flags = desc->flags;
    int rootWidth = desc->width + 2 * (u.w20 + 4);
    int rootHeight = desc->height + 2 * (u.h10 + 4);
    int ox = -(u.w20 + 4);
    int oy = -(u.h10 + 4);
    if (flags & REQ_TITLE) {
      rootHeight += u.tab;
      oy -= u.tab;
    }
    if (flags & REQ_NO_FRAME) {
      ox += 2;
      oy += 2;
      rootWidth -= 4;
      rootHeight -= 4;
    }
    // The button row's room is there whenever a button is named, made or not.
    if (flags & (REQ_OK | REQ_CANCEL | REQ_THIRD)) rootHeight += u.font + u.h10 + 2 * u.w6 + u.add + 8;
    int rootX, rootY;
    if (flags & REQ_POSITION) {
      rootX = std::max(desc->x + ox, 0);
      rootY = std::max(desc->y + oy, 0);
    } else {
      int16_t vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;
      vgGetVisibleArea(&vx0, &vy0, &vx1, &vy1);
      rootX = (vx0 + (vx1 - vx0 - rootWidth + 1) / 2) & ~1;
      rootY = (vy0 + (vy1 - vy0 - rootHeight + 1) / 2) & ~1;
    }
    desc->x = static_cast<int16_t>(u.w20 + 4);
    desc->y = static_cast<int16_t>(u.h10 + 4 + ((flags & REQ_TITLE) ? u.tab : 0));
    desc->rootX = static_cast<int16_t>(rootX);
    desc->rootY = static_cast<int16_t>(rootY);
    desc->rootWidth = static_cast<uint16_t>(rootWidth);
    desc->rootHeight = static_cast<uint16_t>(rootHeight);
    vgSetClipRect(0, rootX, rootY, rootX + rootWidth - 1, rootY + rootHeight - 1);

    int tabWidth = 0;
    if (flags & REQ_TITLE) {
      tabWidth = vgTextLength(orEmpty(desc->title)) + 2 * (u.w6 + u.w4) + 4;
      int mode = vgGetGuiMode();
      if (mode == 2 || mode == 4) tabWidth += tabWidth % 4;
    }
    Rect root{rootX, rootY, rootWidth, rootHeight};
    if (!moveOnScreen(root)) {
      restoreClip(clip);
      return failAt(__LINE__, 0x0C);
    }
    desc->rootPanel = vgCreateRootPanelNew(root.x, root.y, root.w, root.h, kind, options, tabWidth);
    if (desc->rootPanel == 0) {
      restoreClip(clip);
      return failAt(__LINE__, 0x0C);
    }
    if (flags & REQ_TITLE) drawTitle(desc, u.w8, u.w4, tabWidth, u.add);
    if (!(flags & REQ_NO_FRAME)) {
      vgDrawBoxNew(desc->rootPanel, desc->x - 2, desc->y - 2, desc->x + desc->width + 1,
                   desc->y + desc->height + 1, kFrameStyle1, kFrameStyle2, 0, 0);
    } else {
      desc->x = static_cast<int16_t>(desc->x - 2);
      desc->y = static_cast<int16_t>(desc->y - 2);
    }
    desc->panel = vgCreatePanel(desc->rootPanel, desc->x, desc->y, desc->width, desc->height, kInnerPanelFlags,
                                options | kInnerPanelOptions, 0);
    if (desc->panel == 0) {
      vgRemoveRootPanel(desc->rootPanel);
      desc->rootPanel = 0;
      restoreClip(clip);
      return failAt(__LINE__, 0x0C);
    }
    desc->okGadget = desc->cancelGadget = desc->thirdGadget = 0;
    vgSetActualRequesterCancel(0);
    vgSetActualRequesterOk(0);
    if (!makeStandardButtons(desc, root, u)) {
      discardWindow(desc, clip);
      return failAt(__LINE__, 0x0A);
    }
  }

  if (pushRequester(desc, clip) != 0) return -1;
  restoreClip(clip);
  vgSetRightMouseCancel((desc->flags & REQ_NO_RIGHT_CANCEL) ? 0 : 1);
  vgSetClipRect(desc->rootPanel, desc->x - 2, desc->y - 2, desc->x + desc->width + 1, desc->y + desc->height + 1);
  return 0;
}

int32_t vreqDeleteRequest(RequestDescriptor* desc) {
  NodeList& stack = library().openRequesters;
  Node* link = getFirstNode(&stack);
  while (link != nullptr && asNode(link)->descriptor != desc) link = getNextNode(link);
  if (link == nullptr || desc == nullptr) {
    logEvent(3, __LINE__);
    return qn::failWith(kErrorModule, 0x04);
  }
  OpenRequesterNode* node = asNode(link);
  Node* above = getNextNode(link);
  removeNode(&stack, link);
  if (above == nullptr) {
    vgSwapBackOutputMsgQ(node->savedQueue);
  } else {
    // A requester closed below the top leaves the output with the ones above
    // it: the one opened right after it takes over the queue it saved.
    asNode(above)->savedQueue = node->savedQueue;
  }
  vgRemoveRootPanel(desc->rootPanel);
  delete node;
  if (desc->flags & REQ_NO_RIGHT_CANCEL) vgSetRightMouseCancel(1);
  vgSetActualRequesterCancel(0);
  vgSetActualRequesterOk(0);
  vgSetActualRequesterYesNo(0, 0);
  if (Node* top = getLastNode(&stack)) armTopRequester(asNode(top)->descriptor);
  return 0;
}

void vreqHideRequest(RequestDescriptor* desc) {
  if (desc != nullptr) vgHidePanel(desc->rootPanel);
}

void vreqRestoreRequest(RequestDescriptor* desc) {
  if (desc == nullptr) return;
  vgShowPanel(desc->rootPanel);
  if (desc->flags & REQ_TITLE) drawTitle(desc, 8, 8, vgTextLength(orEmpty(desc->title)) + 8, vgGetAddHeight());
}

void vreqCloseActualRequester(int32_t which) {
  Node* top = getLastNode(&library().openRequesters);
  if (top == nullptr) return;
  const RequestDescriptor* desc = asNode(top)->descriptor;
  GuiMessage message{};
  message.type = GUI_MSG_GADGET;
  message.u.gadget.id = which == 1 ? desc->okGadget : desc->cancelGadget;
  MSG_Q_ID queue = vgGetOutputMsgQ();
  if (queue != 0 && msgQSend(queue, &message, GUI_MESSAGE_SIZE, 50, QN_MSG_PRI_NORMAL) != 0) logEvent(4, __LINE__);
}
