// The edit-area input every classic loop and the lite main loop offer each
// message to first: cursor placement and drag marking, picking another box,
// the box drags by the handle under the pointer, typed keys and the Ctrl
// shortcuts of the clipboards.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"

struct StyleBrowser;
struct TitleBox;

// A loop's callback that closes its panel (show 0) or creates it again on
// basePanel (show 1), around a box drag.
using PanelShowCallback = void (*)(void* record, uint32_t show);

// 1 when the message was used, 0 when the loop dispatches it. callback and
// record may be null (no panel to hide).
uint32_t handleEditAreaInput(GuiMessage message, PanelShowCallback callback, void* record);

// What the members of the edit-area family do their own way: how the loop's
// panel is hidden around a box drag, the Ctrl shortcuts and the command keys.
// Pointer moves, presses, picking, drags and text keys are common to all.
class EditAreaMember {
 public:
  virtual void hidePanel() = 0;
  virtual void showPanel() = 0;
  // A key whose qualifiers are exactly Ctrl, the letter in lower case; only in
  // a full edition (a lite one uses every Ctrl key without effect).
  virtual void ctrlKey(uint16_t letter, TitleBox* box) = 0;
  // true when a key with other qualifiers was a command key of the member;
  // false makes it a text key.
  virtual bool commandKey(uint16_t code, uint16_t qualifiers) = 0;

 protected:
  ~EditAreaMember() = default;
};
uint32_t handleEditAreaMessage(const GuiMessage& message, EditAreaMember& member);

// Ctrl+B of every member: marking off (with a redraw and the modified flag)
// or on from the cursor (the character clipboard emptied).
void toggleBlockMark(TitleBox* box);
// The system clipboard's text of n code units inserted at the cursor; false
// when no buffer could be had.
bool insertSystemClipboardText(int n);
// The box redrawn after an edit of its text.
void redrawEditedBox(TitleBox* box);

// The style browser's PanelShowCallback.
void setStyleBrowserVisible(StyleBrowser* browser, uint32_t show);
