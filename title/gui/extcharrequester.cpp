// The loops of the extended character settings requesters of both GUI
// generations: width, tracking and line spacing in percent, applied while the
// sliders move. The windows are each GUI's own.
#include "extcharrequester.h"

#include <initializer_list>
#include <tuple>
#include <vector>

#include "editorstate.h"
#include "guientries.h"
#include "guiinput.h"
#include "edit.h"
#include "editinternal.h"
#include "logger.h"
#include "redraw.h"

namespace {

constexpr const char* kSource = "src\\extcharrequester";
constexpr uint32_t kSliderValueAttribute = 40;
constexpr uint16_t kDragStart = 1;
constexpr uint16_t kDragEndA = 3;
constexpr uint16_t kDragEndB = 4;

// The three values of every character of the box, in box order: what tells
// whether a run left the title as it found it.
using CharValues = std::vector<std::tuple<int32_t, int32_t, int32_t>>;
CharValues valuesOf(TitleBox* box) {
  CharValues out;
  if (!box) return out;
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
    const auto* c = reinterpret_cast<const TitleChar*>(n);
    out.emplace_back(c->width, c->tracking, c->lineSpacing);
  }
  return out;
}

void followSliderDrag(const GuiMessage& m) {
  if (m.u.gadget.subCode == kDragStart) sliderDragActive = 1;
  if (m.u.gadget.subCode == kDragEndA || m.u.gadget.subCode == kDragEndB) sliderDragActive = 0;
}

// One of the three sliders: applies its value; false for any other gadget.
template <typename Requester>
bool applySlider(const Requester& r, TitleBox* box, const GuiMessage& m) {
  const VgHandle id = m.u.gadget.id;
  const int32_t value = m.u.gadget.value;
  if (id == r.trackingSlider)
    setSelectionTracking(box, value);
  else if (id == r.widthSlider)
    setSelectionWidth(box, value);
  else if (id == r.lineSpacingSlider)
    setSelectionLineSpacing(box, value);
  else
    return false;
  followSliderDrag(m);
  return true;
}

void applyAll(TitleBox* box, int32_t tracking, int32_t width, int32_t lineSpacing) {
  setSelectionTracking(box, tracking);
  setSelectionWidth(box, width);
  setSelectionLineSpacing(box, lineSpacing);
}

// Every character's values on entry and the attributes of the next typed
// character: Cancel puts each back as it was, so that a run that is cancelled
// leaves no trace even where the marked characters had differing values.
class EntryValues {
 public:
  explicit EntryValues(TitleBox* box)
      : box_(box),
        attributes_{nullptr, currentAttributes.width, currentAttributes.tracking, currentAttributes.lineSpacing} {
    if (!box) return;
    for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
      auto* c = reinterpret_cast<TitleChar*>(n);
      chars_.push_back({c, c->width, c->tracking, c->lineSpacing});
    }
  }
  void restore() const {
    for (const Saved& s : chars_) {
      const bool rerender = s.c->width != s.width;
      s.c->width = s.width;
      s.c->tracking = s.tracking;
      s.c->lineSpacing = s.lineSpacing;
      if (rerender) rerenderChar(box_, s.c);
    }
    currentAttributes.width = attributes_.width;
    currentAttributes.tracking = attributes_.tracking;
    currentAttributes.lineSpacing = attributes_.lineSpacing;
  }

 private:
  struct Saved {
    TitleChar* c;
    int32_t width, tracking, lineSpacing;
  };
  TitleBox* box_;
  Saved attributes_;  // of currentAttributes
  std::vector<Saved> chars_;
};

// The next gadget message of a requester loop: 1 for one, 0 when the loop
// ends (the editor quits or its input failed).
int32_t nextGadgetMessage(GuiMessage* m) {
  while (!quitRequested) {
    const int32_t n = receiveGuiMessage(m);
    if (n < 0) return 0;
    if (n != GUI_MESSAGE_SIZE) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      continue;
    }
    if (m->type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
    if (m->type == GUI_MSG_CLIPBOARD_CHANGED) systemClipboardNewer = 1;
    if (m->type == GUI_MSG_GADGET) return 1;
  }
  return 0;
}

void redrawEdited(TitleBox* box) {
  if (box) redrawBox(currentDocument, box, box->cursor, REDRAW_CURSOR | REDRAW_SHOW);
}

int32_t outcome(TitleBox* box, const CharValues& before, bool textChanged) {
  return textChanged || valuesOf(box) != before ? EXTENDED_REQUESTER_CHANGED : EXTENDED_REQUESTER_UNCHANGED;
}

}  // namespace

int32_t runExtendedCharRequester() {
  TitleBox* box = currentBox;
  ExtendedCharRequester r{};
  // A process without the GUI in question (a host that only draws titles, a
  // test of the loops alone) has no builder: the loop then reports NOT_BUILT.
  const auto build = guiEntryPoints().createExtendedCharRequester;
  if (!build || !build(&r, box)) return EXTENDED_REQUESTER_NOT_BUILT;
  const EntryValues saved(box);
  const CharValues before = valuesOf(box);
  bool touched = false;
  GuiMessage m{};
  for (bool done = false; !done && nextGadgetMessage(&m);) {
    if (applySlider(r, box, m)) {
      touched = true;
      redrawEdited(box);
    } else if (m.u.gadget.id == r.resetButton) {
      sliderDragActive = 1;
      for (VgHandle s : {r.widthSlider, r.trackingSlider, r.lineSpacingSlider})
        vgChangeElement(r.request.panel, s, kSliderValueAttribute, 100, 1);
      sliderDragActive = 0;
      applyAll(box, 100, 100, 100);
      touched = true;
    } else if (m.u.gadget.id == r.request.cancelGadget) {
      saved.restore();
      done = true;
    } else if (m.u.gadget.id == r.request.okGadget) {
      done = true;
    }
  }
  vreqDeleteRequest(&r.request);
  if (touched) redrawEdited(box);
  return outcome(box, before, false);
}

int32_t runClassicExtendedCharRequester() {
  TitleBox* box = currentBox;
  ClassicExtendedCharRequester r{};
  const auto build = guiEntryPoints().createClassicExtendedCharRequester;
  if (!build || !build(&r, 0, box)) return EXTENDED_REQUESTER_NOT_BUILT;
  const EntryValues saved(box);
  const CharValues before = valuesOf(box);
  bool touched = false, deleted = false;
  GuiMessage m{};
  for (bool done = false; !done && nextGadgetMessage(&m);) {
    if (applySlider(r, box, m)) {
      touched = true;
      redrawEdited(box);
    } else if (m.u.gadget.id == r.deleteButton) {
      deleteCursorParagraph(box);
      documentModified = 1;
      touched = deleted = true;
      done = true;
    } else if (m.u.gadget.id == r.request.cancelGadget) {
      // Cancel takes back what the sliders did, as in the generation-3 window.
      saved.restore();
      done = true;
    } else if (m.u.gadget.id == r.request.okGadget) {
      done = true;
    }
  }
  vreqDeleteRequest(&r.request);
  if (touched) redrawEdited(box);
  return outcome(box, before, deleted);
}
