// The test driver: metrics, scripted input, the call journal, injected
// failures, the model's inspection and the PNG dump.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "canvas.h"
#include "guistate.h"
#include "imagefmt.h"
#include "logger.h"

using namespace qngui;

namespace {

// The text goes into the failures list, which qnguiFailures hands out; the logger line carries
// just a blank message. A failure does not stop the script: the caller decides whether to go on.
void fail(std::string text) {
  state().failures.push_back(std::move(text));
  loggerMessage(4, __LINE__, "src\\vgdriver", kModule << 16, " ");
}

// Scripted input into a queue; a full or deleted queue is the test's fault.
void deliver(MSG_Q_ID queue, const GuiMessage& m) {
  // A nonzero result means the message did not go out. The failure is recorded and the message
  // dropped, with no second attempt, so the step that sent it still counts as played.
  if (sendMessage(queue, m) != 0) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "scripted input of type %u could not be sent to queue 0x%x", m.type, queue);
    fail(buf);
  }
}

// For failure texts. Each UTF-16 unit from 0x80 up turns into one '?', so a character made of a
// surrogate pair shows as two.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string describe(VgHandle id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%x", id);
  return buf;
}

// Radio buttons: one member of a group on. Groups are the extension's group
// number within one root panel.
VgHandle rootOf(VgHandle panel) {
  // The limit of 64 levels ends the walk even if parent links should form a ring. A missing panel
  // on the way, or the limit, gives 0 instead of a root.
  for (int depth = 0; panel != 0 && depth < 64; ++depth) {
    Panel* p = findPanel(panel);
    if (!p) return 0;
    if (p->parent == 0) return panel;
    panel = p->parent;
  }
  return 0;
}

// Switches the other members off and repaints them, then sets g. The repaint of g itself is left
// to pressGadget, which paints the pressed gadget at its end.
void radioOn(Gadget& g) {
  VgHandle root = rootOf(g.panel);
  for (auto& [id, other] : state().gadgets) {
    // Group 0 means no group: such a button goes on without touching any other.
    if (id == g.id || !other.active || other.group != g.group || g.group == 0) continue;
    // The same group number under another root is a separate group, so windows do not disturb each
    // other's buttons.
    if (!(other.flags & 0x20000) || rootOf(other.panel) != root) continue;
    other.active = false;
    paintGadget(id);
  }
  g.active = true;
}

// Takes everything out of the panel but keeps the panel itself, so its handle stays usable for the
// new contents.
void emptyPanel(VgHandle panel) {
  Panel* p = findPanel(panel);
  if (!p) return;
  // The loops run over copies, so they do not depend on the panel's own lists while the gadgets
  // and sub-panels are being removed.
  std::vector<VgHandle> gadgets = p->gadgets, panels = p->panels;
  p->drawings.clear();
  for (VgHandle g : gadgets) removeGadget(g);
  for (VgHandle c : panels) removePanelTree(c);
  paintPanel(panel);
}

// The user's press of a gadget, as the toolkit handles it: the gadget's state
// changes first, then its message goes out.
bool pressGadget(VgHandle id, long value, bool hasValue, MSG_Q_ID queue, uint32_t state24 = 0) {
  // Returns false, with a failure recorded and no message sent, when the press is refused. True
  // means the press was carried out; a message that the queue did not take shows up in the
  // failures list, not in the result. LONG_MIN is the callers' filler where hasValue is false.
  Gadget* g = findGadget(id);
  if (!g) {
    fail("press of an unknown gadget " + describe(id));
    return false;
  }
  if (!panelVisible(g->panel)) {
    fail("press of a gadget that is not shown " + describe(id));
    return false;
  }
  if (!g->enabled) {
    fail("press of a disabled gadget " + describe(id) + " \"" + narrow(g->text.empty() ? g->label : g->text) + "\"");
    return false;
  }
  long sent = 0;
  switch (g->kind) {
    case GadgetKind::TextButton:
    case GadgetKind::ImageButton:
    case GadgetKind::PaletteButton:
    case GadgetKind::StampButton:
      // The two bits 0x80000 and 0x20000 together make a button that toggles by itself; 0x20000
      // alone makes a radio button. The pair has to be tested first, since the radio test would
      // match it too. A button with neither bit keeps its state and sends 0.
      if ((g->flags & 0xA0000) == 0xA0000) {
        g->active = !g->active;
        sent = g->active ? 1 : 0;
      } else if (g->flags & 0x20000) {
        radioOn(*g);
        sent = 1;
      }
      break;
    case GadgetKind::CheckBox:
      // A given value is reduced to 0 or 1, so 5 checks the box and sends 1. Without a value the
      // press flips the box, as a user's click would.
      g->value = hasValue ? (value != 0) : !g->value;
      sent = g->value;
      break;
    // The former tab goes off before the new one goes on. The user panel is emptied just when the
    // tab was not active before, so pressing the current tab leaves its contents alone, yet still
    // sends 1.
    case GadgetKind::TextTab: {
      Panel* p = findPanel(g->panel);
      if (p) {
        for (VgHandle other : p->gadgets) {
          Gadget* t = findGadget(other);
          if (t && t->kind == GadgetKind::TextTab && t->active && other != id) {
            t->active = false;
            paintGadget(other);
          }
        }
        // The user area shows the chosen tab: the caller fills it anew.
        if (!g->active) emptyPanel(p->userPanel);
      }
      g->active = true;
      sent = 1;
      break;
    }
    case GadgetKind::Popup:
    case GadgetKind::Listview:
    case GadgetKind::Gridview:
      // Without a value the press reports the current entry again and changes nothing.
      if (hasValue) {
        long count = static_cast<long>(g->rows.size());
        // Entries count from 0: with three rows, 0 to 2 pass. The test comes before any change, so
        // a refused press leaves the old choice in place.
        if (value < 0 || value >= count) {
          fail("entry " + std::to_string(value) + " out of range of gadget " + describe(id));
          return false;
        }
        g->current = value;
        if (g->kind == GadgetKind::Listview) {
          // With 0x80000 a listview allows several selected rows, and a press flips the one row.
          // Otherwise the pressed row becomes the single selected one. Either way the message
          // carries the row number, even if the press has just deselected that row.
          if (g->flags & 0x80000) {
            g->rows[value].selected = !g->rows[value].selected;
          } else {
            for (Row& r : g->rows) r.selected = false;
            g->rows[value].selected = true;
          }
        }
      }
      sent = g->current;
      break;
    case GadgetKind::FontGridview:
      if (hasValue) g->current = g->value = value;
      sent = g->current;
      break;
    case GadgetKind::ImageSlider:
      if (hasValue) setImageSliderWord(*g, value);
      // Read back from the gadget instead of sending the scripted value, so the message carries
      // what the slider really holds.
      sent = imageSliderWord(*g);
      break;
    case GadgetKind::Slider:
    case GadgetKind::ImageSlider2:
    case GadgetKind::Scroller:
    case GadgetKind::Bar:
    case GadgetKind::TimeGadget:
      if (hasValue) {
        // The minimum may be the larger number, and std::clamp needs its bounds in order. With
        // minimum 100 and maximum 0, a value of 120 becomes 100.
        long lo = std::min(g->minimum, g->maximum), hi = std::max(g->minimum, g->maximum);
        g->value = std::clamp(value, lo, hi);
      }
      sent = g->value;
      break;
    case GadgetKind::Keyboard:
    case GadgetKind::SymbolKeyboard: {
      // A key of the on-screen keyboard arrives as a key message; in a window
      // with an input field it is typed there as well (0xE002 deletes).
      VgHandle root = rootOf(g->panel);
      for (auto& [fid, field] : state().gadgets) {
        // Without a value there is nothing to type, so no field matches and just the key message
        // goes out.
        if (field.kind != GadgetKind::InputGadget || rootOf(field.panel) != root || !hasValue) continue;
        if (value == VG_KEY_DELETE) {
          if (!field.text.empty()) field.text.pop_back();
        } else if (value > 0 && value < 0xE000 &&
                   (field.maxLength <= 0 || field.text.size() < static_cast<size_t>(field.maxLength))) {
          field.text += static_cast<char16_t>(value);
        }
        paintGadget(fid);
        // One field takes the key: the first match in the gadget table, even if the window has
        // more input fields.
        break;
      }
      // The keyboard answers with a key message in place of a gadget message, hence the return
      // here, ahead of the common ending below.
      GuiMessage key{};
      key.type = GUI_MSG_KEY;
      key.u.key.code = static_cast<uint16_t>(hasValue ? value : 0);
      deliver(queue, key);
      return true;
    }
    default:
      sent = hasValue ? value : 0;
      break;
  }
  paintGadget(id);
  // Painted first, then sent, so the screen already shows the new state when the receiver gets the
  // message. The last argument is 0 for a plain press; the drag step uses 1, 2 and 3. The state is
  // then replaced by the caller's, which is 0 unless a held press was scripted.
  GuiMessage m = gadgetMessage(id, sent, 0);
  m.state = state24;
  deliver(queue, m);
  return true;
}

bool gadgetMatches(const Gadget& g, const std::u16string& text) { return g.text == text || g.label == text; }

// Takes the first shown gadget whose text or label equals the whole string. Disabled gadgets are
// found too, so that pressing one is reported as such and not as a missing text. 0 means no match.
VgHandle findByText(const std::u16string& text) {
  for (auto& [id, g] : state().gadgets) {
    if (gadgetMatches(g, text) && panelVisible(g.panel)) return id;
  }
  return 0;
}

// The gadget under a screen point: later root panels lie on top, sub-panels
// on top of their parent's gadgets.
VgHandle gadgetInPanelAt(VgHandle panel, int x, int y) {
  Panel* p = findPanel(panel);
  if (!p || !p->shown) return 0;
  int ox, oy;
  panelOrigin(panel, ox, oy);
  // A panel covers its left and top edge but not the one past its width: at x 10 with width 100 it
  // takes 10 to 109. Points outside end the search here, so a child reaching beyond its parent is
  // not hit there.
  if (x < ox || y < oy || x >= ox + p->w || y >= oy + p->h) return 0;
  for (auto it = p->panels.rbegin(); it != p->panels.rend(); ++it) {
    if (VgHandle g = gadgetInPanelAt(*it, x, y)) return g;
  }
  // Walked backwards, so where gadgets overlap the later one wins. Gadget positions count from the
  // panel's origin. Disabled gadgets are returned as well; pressGadget then refuses them.
  for (auto it = p->gadgets.rbegin(); it != p->gadgets.rend(); ++it) {
    Gadget* g = findGadget(*it);
    if (g && x >= ox + g->x && y >= oy + g->y && x < ox + g->x + g->w && y < oy + g->y + g->h) return *it;
  }
  return 0;
}

VgHandle gadgetAt(int x, int y) {
  const auto& roots = state().roots;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    // A root without a gadget at the point does not end the search; the root below it is tried
    // next.
    if (VgHandle g = gadgetInPanelAt(*it, x, y)) return g;
  }
  return 0;
}

// Shortcuts belong to the window on top: the last shown root panel.
VgHandle shortcutGadget(VgHandle panel, uint32_t word) {
  // Searches the panel's own gadgets before its sub-panels. Hidden panels are passed over with all
  // they contain, and a disabled gadget is skipped so that another with the same shortcut can
  // answer.
  Panel* p = findPanel(panel);
  if (!p || !p->shown) return 0;
  for (VgHandle id : p->gadgets) {
    Gadget* g = findGadget(id);
    if (!g || !g->enabled) continue;
    auto it = g->attributes.find(0x39);
    if (it != g->attributes.end() && static_cast<uint32_t>(it->second) == word) return id;
  }
  for (VgHandle c : p->panels) {
    if (VgHandle id = shortcutGadget(c, word)) return id;
  }
  return 0;
}

// A key is offered in turn to the shortcuts, to the registered OK or Cancel gadget, and at last to
// the queue as a plain key message. The first that takes it ends the way.
void sendKey(MSG_Q_ID queue, uint16_t code, uint16_t qualifiers) {
  State& s = state();
  // The same layout as attribute 0x39: qualifiers in the upper half, code in the lower. Qualifier
  // 2 with code 0x41 gives 0x00020041.
  uint32_t word = (uint32_t{qualifiers} << 16) | code;
  // Code 0 skips the search; without qualifiers it would give the word 0 and match a shortcut
  // attribute set to 0.
  for (auto it = s.roots.rbegin(); it != s.roots.rend() && code != 0; ++it) {
    if (!panelVisible(*it)) continue;
    if (VgHandle id = shortcutGadget(*it, word)) {
      pressGadget(id, LONG_MIN, false, queue);
      return;
    }
    // Reached after the topmost visible root has had no match. Stopping here keeps windows beneath
    // it from reacting to the key.
    break;
  }
  // Return and Escape answer the registered OK and Cancel gadgets, unless
  // those are shown disabled.
  auto usable = [](VgHandle id) {
    Gadget* g = findGadget(id);
    // A registered handle with no gadget behind it still counts as usable; just 0 or a disabled
    // gadget does not. In those cases the key goes on as a plain key message.
    return id != 0 && (!g || g->enabled);
  };
  if (code == VG_KEY_RETURN && qualifiers == 0 && usable(s.words.okGadget)) {
    deliver(queue, gadgetMessage(s.words.okGadget, 0, 0));
    return;
  }
  if (code == VG_KEY_ESCAPE && qualifiers == 0 && usable(s.words.cancelGadget)) {
    deliver(queue, gadgetMessage(s.words.cancelGadget, 0, 0));
    return;
  }
  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  m.u.key.code = code;
  m.u.key.qualifiers = qualifiers;
  deliver(queue, m);
}

void click(MSG_Q_ID queue, int x, int y, int button) {
  State& s = state();
  // The pointer position is set before any message goes out, so a receiver that asks for it sees
  // the place of the click.
  s.words.pointerX = static_cast<int16_t>(x);
  s.words.pointerY = static_cast<int16_t>(y);
  // The right button stands for Cancel anywhere on the screen when that mode is on and a Cancel
  // gadget is registered. The message goes out directly, without the checks of pressGadget.
  if (button == 2 && s.words.rightMouseCancel && s.words.cancelGadget) {
    deliver(queue, gadgetMessage(s.words.cancelGadget, 0, 0));
    return;
  }
  VgHandle id = button == 1 ? gadgetAt(x, y) : 0;
  if (id) {
    Gadget* g = findGadget(id);
    int ox, oy;
    panelOrigin(g->panel, ox, oy);
    long value = LONG_MIN;
    bool has = false;
    if (g->kind == GadgetKind::Listview) {
      // Turns the height of the click into a row. With a font height of 12 a row takes max(16, 12)
      // + 4 = 20 pixels, so a click 45 pixels below the gadget's top gives (45 - 2) / 20 = row 2.
      // The two border pixels at the top count as row 0, as the division rounds toward zero.
      int rh = std::max(16, s.metrics.fontHeight) + 4;
      long row = (y - oy - g->y - 2) / rh;
      // A click below the last row stays without a value and so leaves the selection as it is.
      if (row >= 0 && row < static_cast<long>(g->rows.size())) value = row, has = true;
    } else if (g->kind == GadgetKind::Slider || g->kind == GadgetKind::Scroller) {
      // The horizontal position as a share of the width, from 0.0 at the first pixel to 1.0 at the
      // last. At offset 25 of a slider 101 wide with range 0 to 200 this is 0.25, which gives the
      // value 50. The width test avoids a division by zero.
      double f = g->w > 1 ? static_cast<double>(x - ox - g->x) / (g->w - 1) : 0.0;
      value = g->minimum + static_cast<long>(f * (g->maximum - g->minimum) + 0.5);
      has = true;
    }
    pressGadget(id, value, has, queue);
    return;
  }
  // Nothing was hit, or it was not the left button: the click becomes a press and a release
  // message. The release has the same code plus 0x80, so 1 is followed by 0x81, and no held state.
  GuiMessage m{};
  m.type = GUI_MSG_BUTTON;
  m.u.button.code = static_cast<uint16_t>(button == 2 ? 2 : 1);
  m.u.button.x = static_cast<int16_t>(x);
  m.u.button.y = static_cast<int16_t>(y);
  m.state = BUTTON_HELD;
  deliver(queue, m);
  m.u.button.code = static_cast<uint16_t>(m.u.button.code | 0x80);
  m.state = 0;
  deliver(queue, m);
}

}  // namespace

namespace qngui {

// Plays one step and returns true, or returns false if none is due for this queue. Takes no lock
// itself.
bool playNextStep(MSG_Q_ID queue) {
  State& s = state();
  if (s.script.empty()) return false;
  // Steps keep their order across queues: if the front step belongs to another queue, the ones
  // behind it wait, even those meant for this queue. Target 0 fits any queue.
  if (s.script.front().target != 0 && s.script.front().target != queue) return false;
  // The step leaves the script before it is played. An action can add steps while it runs, which
  // would invalidate a reference into the script, and its steps must land ahead of the next one,
  // not ahead of itself.
  Step step = std::move(s.script.front());
  s.script.pop_front();
  ++s.stepsPlayed;
  switch (step.kind) {
    case StepKind::Message:
      deliver(queue, step.message);
      break;
    case StepKind::Key:
      sendKey(queue, step.code, step.qualifiers);
      break;
    case StepKind::Text:
      // One key message per UTF-16 unit, sent past sendKey, so typed text triggers no shortcut and
      // no OK or Cancel gadget.
      for (char16_t c : step.text) {
        GuiMessage m{};
        m.type = GUI_MSG_KEY;
        m.u.key.code = c;
        deliver(queue, m);
      }
      break;
    case StepKind::Press:
      pressGadget(step.gadget, step.value, step.hasValue, queue, step.state24);
      break;
    case StepKind::PressText: {
      VgHandle id = findByText(step.text);
      if (!id) {
        fail("no shown gadget with the text \"" + narrow(step.text) + "\"");
      } else {
        pressGadget(id, step.value, step.hasValue, queue);
      }
      break;
    }
    case StepKind::Edit: {
      Gadget* g = findGadget(step.gadget);
      if (!g || (g->kind != GadgetKind::StringGadget && g->kind != GadgetKind::InputGadget)) {
        fail("edit of a gadget that takes no text " + describe(step.gadget));
        break;
      }
      g->text = step.text;
      // The text is cut to the gadget's limit, as an input field would not accept more; a limit of
      // 0 or less leaves it whole. The press that follows repaints the gadget and sends its
      // message with value 0.
      if (g->maxLength > 0 && g->text.size() > static_cast<size_t>(g->maxLength)) g->text.resize(g->maxLength);
      pressGadget(step.gadget, LONG_MIN, false, queue);
      break;
    }
    // A drag sends three messages, with 1, 2 and 3 as the last argument: the old value, then the
    // new one twice. A slider from 0 to 100 standing at 30 and dragged to 150 sends 30, 100 and
    // 100.
    case StepKind::Drag: {
      Gadget* g = findGadget(step.gadget);
      if (!g || !g->enabled || !panelVisible(g->panel)) {
        fail("drag of a gadget that cannot be dragged " + describe(step.gadget));
        break;
      }
      // This kind keeps its position as one word that its own helpers read and write, so it
      // bypasses the clamping used for the others.
      bool twoWay = g->kind == GadgetKind::ImageSlider;
      deliver(queue, gadgetMessage(step.gadget, twoWay ? imageSliderWord(*g) : g->value, 1));
      if (twoWay) {
        setImageSliderWord(*g, step.value);
      } else {
        long lo = std::min(g->minimum, g->maximum), hi = std::max(g->minimum, g->maximum);
        g->value = std::clamp(step.value, lo, hi);
      }
      long now = twoWay ? imageSliderWord(*g) : g->value;
      paintGadget(step.gadget);
      deliver(queue, gadgetMessage(step.gadget, now, 2));
      deliver(queue, gadgetMessage(step.gadget, now, 3));
      break;
    }
    case StepKind::Click:
      click(queue, step.x, step.y, step.button);
      break;
    case StepKind::Pointer: {
      s.words.pointerX = static_cast<int16_t>(step.x);
      s.words.pointerY = static_cast<int16_t>(step.y);
      GuiMessage m{};
      m.type = GUI_MSG_POINTER_MOVE;
      m.u.pointer.x = static_cast<int16_t>(step.x);
      m.u.pointer.y = static_cast<int16_t>(step.y);
      deliver(queue, m);
      break;
    }
    case StepKind::Button: {
      GuiMessage m{};
      m.type = GUI_MSG_BUTTON;
      m.u.button.code = step.code;
      m.u.button.x = static_cast<int16_t>(step.x);
      m.u.button.y = static_cast<int16_t>(step.y);
      m.state = step.state24;
      deliver(queue, m);
      break;
    }
    case StepKind::Action: {
      // Steps the action scripts come next, before the rest of the script.
      long saved = s.actionInsert;
      // While the action runs, addStep inserts from the front on. The old value is put back
      // afterwards, so steps added later go to the end again.
      s.actionInsert = 0;
      if (step.action) step.action();
      s.actionInsert = saved;
      break;
    }
  }
  return true;
}

}  // namespace qngui

// ---- set-up ----

namespace {
// Holds no thread until qnguiReset stores the caller's, so onDriverThread is false everywhere
// before that. Atomic because it is read without the lock.
std::atomic<std::thread::id> driverThread{};
}  // namespace

bool qngui::onDriverThread() { return driverThread.load() == std::this_thread::get_id(); }

// Brings the whole model back to its starting state and makes the calling thread the driver
// thread. Anything set earlier, such as metrics, script, hook or injected failures, is gone, so
// tests set these up after the reset.
void qnguiReset() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  driverThread = std::this_thread::get_id();
  State& s = state();
  // Runs over a copy, so the loop does not depend on the root list while trees are being removed.
  for (VgHandle root : std::vector<VgHandle>(s.roots)) removePanelTree(root);
  s.panels.clear();
  s.gadgets.clear();
  s.roots.clear();
  s.markers.clear();
  s.metrics = QnguiMetrics();
  s.words = QnguiToolkitState();
  // The clip corners are inclusive, hence the minus one, and they need the metrics set just above.
  s.words.clipX1 = static_cast<int16_t>(s.metrics.screenWidth - 1);
  s.words.clipY1 = static_cast<int16_t>(s.metrics.screenHeight - 1);
  s.clipboard.clear();
  s.outputQueue = 0;
  s.savedQueues.clear();
  GuiMessage drain;
  // Receives without waiting until the queue is empty, so messages left from an earlier test do
  // not reach the next one.
  while (msgQReceive(commandQueue(), &drain, GUI_MESSAGE_SIZE, QN_NO_WAIT) >= 0) {
  }
  s.script.clear();
  s.stepsPlayed = 0;
  s.scriptTarget = 0;
  // -1 means append; 0 or more is the place where addStep inserts.
  s.actionInsert = -1;
  s.receiveHook = nullptr;
  s.failures.clear();
  s.journal.clear();
  s.failNext.clear();
  s.failSkip.clear();
  s.emptyWaitMs = 100;
  s.exhaustedReceives = 0;
  s.guiResource = 0;
  s.guiResourceTried = false;
  s.resImageStore.clear();
  // The zero width marks the framebuffer as out of date before ensureFramebuffer is called.
  s.fbWidth = 0;
  ensureFramebuffer();
}

// Panels and gadgets stay and are painted again at the new metrics. The clip area goes back to the
// full screen, so an earlier clip is lost.
void qnguiSetMetrics(const QnguiMetrics& metrics) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  State& s = state();
  s.metrics = metrics;
  s.words.clipX0 = s.words.clipY0 = 0;
  s.words.clipX1 = static_cast<int16_t>(metrics.screenWidth - 1);
  s.words.clipY1 = static_cast<int16_t>(metrics.screenHeight - 1);
  s.fbWidth = 0;
  ensureFramebuffer();
  repaintAll();
}

QnguiMetrics qnguiMetrics() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  return state().metrics;
}

QnguiToolkitState qnguiState() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  return state().words;
}

// qnguiReset sets this back to 0, so call it after the reset.
void qnguiSetGuiResource(VgImagePool pool) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  state().guiResource = pool;
}

// ---- script ----

static void addStep(Step step) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  State& s = state();
  // The target is fixed when the step is added; a later qnguiScriptTarget does not change steps
  // already waiting.
  step.target = s.scriptTarget;
  // Moving the place on after each insertion keeps the order: an action that adds A and B while C
  // waits leaves A, B, C. If the place lies beyond the end of the script, the step is appended.
  if (s.actionInsert >= 0 && s.actionInsert <= static_cast<long>(s.script.size())) {
    s.script.insert(s.script.begin() + s.actionInsert, std::move(step));
    s.actionInsert++;
  } else {
    s.script.push_back(std::move(step));
  }
}

// Applies to the steps added from now on, until the next call or reset; 0 frees them for any
// queue.
void qnguiScriptTarget(MSG_Q_ID queue) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  state().scriptTarget = queue;
}

void qnguiScriptMessage(const GuiMessage& message) {
  Step s;
  s.kind = StepKind::Message;
  s.message = message;
  addStep(std::move(s));
}

void qnguiScriptKey(uint16_t code, uint16_t qualifiers) {
  Step s;
  s.kind = StepKind::Key;
  s.code = code;
  s.qualifiers = qualifiers;
  addStep(std::move(s));
}

void qnguiScriptText(const std::u16string& text) {
  Step s;
  s.kind = StepKind::Text;
  s.text = text;
  addStep(std::move(s));
}

void qnguiScriptPress(VgHandle gadget, long value) {
  Step s;
  s.kind = StepKind::Press;
  s.gadget = gadget;
  s.value = value;
  // LONG_MIN stands for a press without a value, so it cannot be used as a value itself.
  s.hasValue = value != LONG_MIN;
  addStep(std::move(s));
}

void qnguiScriptPressHeld(VgHandle gadget) {
  Step s;
  s.kind = StepKind::Press;
  s.gadget = gadget;
  s.value = LONG_MIN;
  // Ends up as the state of the gadget's message, in place of the 0 of an ordinary press.
  s.state24 = BUTTON_HELD;
  addStep(std::move(s));
}

void qnguiScriptPointer(int x, int y) {
  Step s;
  s.kind = StepKind::Pointer;
  s.x = x;
  s.y = y;
  addStep(std::move(s));
}

// Sends one message with the code just as given, so a full click needs two steps. Unlike
// qnguiScriptPointer, it leaves the stored pointer position alone.
void qnguiScriptButton(uint16_t code, int x, int y, uint32_t state24) {
  Step s;
  s.kind = StepKind::Button;
  s.code = code;
  s.x = x;
  s.y = y;
  s.state24 = state24;
  addStep(std::move(s));
}

// The text is looked up when the step is played, so the gadget need not exist yet when the step is
// scripted.
void qnguiScriptPressText(const std::u16string& text, long value) {
  Step s;
  s.kind = StepKind::PressText;
  s.text = text;
  s.value = value;
  s.hasValue = value != LONG_MIN;
  addStep(std::move(s));
}

void qnguiScriptEdit(VgHandle gadget, const std::u16string& text) {
  Step s;
  s.kind = StepKind::Edit;
  s.gadget = gadget;
  s.text = text;
  addStep(std::move(s));
}

void qnguiScriptDrag(VgHandle slider, long value) {
  Step s;
  s.kind = StepKind::Drag;
  s.gadget = slider;
  s.value = value;
  addStep(std::move(s));
}

void qnguiScriptClick(int x, int y, int button) {
  Step s;
  s.kind = StepKind::Click;
  s.x = x;
  s.y = y;
  s.button = button;
  addStep(std::move(s));
}

// The function runs inside playNextStep, in the middle of a receive as the script sees it, and can
// script further steps that come next.
void qnguiScriptAction(std::function<void()> action) {
  Step s;
  s.kind = StepKind::Action;
  s.action = std::move(action);
  addStep(std::move(s));
}

size_t qnguiScriptPending() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  return state().script.size();
}

int qnguiPost(const GuiMessage& message, MSG_Q_ID queue) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  // Sends at once, past the script. Queue 0 picks the output queue if one is set, else the command
  // queue. The result is returned to the caller and not added to the failures.
  if (queue == 0) queue = state().outputQueue ? state().outputQueue : commandQueue();
  return sendMessage(queue, message);
}

void qnguiSetSystemClipboard(const std::u16string& text) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  // Stored before the message goes out, so a receiver that reacts to it finds the new text.
  state().clipboard = text;
  GuiMessage m{};
  m.type = GUI_MSG_CLIPBOARD_CHANGED;
  MSG_Q_ID queue = state().outputQueue ? state().outputQueue : commandQueue();
  sendMessage(queue, m);
}

void qnguiSetReceiveHook(std::function<void(MSG_Q_ID)> hook) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  state().receiveHook = std::move(hook);
}

void qnguiSetEmptyWait(int milliseconds) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  state().emptyWaitMs = std::max(0, milliseconds);
}

std::vector<std::string> qnguiFailures() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  return state().failures;
}

// Also clears the count of exhausted receives, which belongs to the same record of problems.
void qnguiClearFailures() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  state().failures.clear();
  state().exhaustedReceives = 0;
}

// ---- journal ----

std::vector<QnguiCall> qnguiJournal() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  return state().journal;
}

void qnguiClearJournal() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  state().journal.clear();
}

size_t qnguiCallCount(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  const auto& j = state().journal;
  return static_cast<size_t>(std::count_if(j.begin(), j.end(), [&](const QnguiCall& c) { return c.name == name; }));
}

void qnguiFailNext(const std::string& name, int count, int skip) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  // A count of 0 or less changes nothing; it does not cancel a failure set earlier.
  if (count <= 0) return;
  state().failNext[name] = count;
  if (skip > 0) {
    state().failSkip[name] = skip;
  } else {
    // Without this, a skip left over from an earlier call for the same name would apply to the new
    // setting.
    state().failSkip.erase(name);
  }
}

// ---- inspection ----

bool qnguiPanel(VgHandle panel, QnguiPanelInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  Panel* p = findPanel(panel);
  // Returns false and leaves info untouched if the panel does not exist. Otherwise info is a
  // snapshot: its lists are copies and do not follow later changes.
  if (!p || !info) return false;
  info->handle = p->id;
  info->parent = p->parent;
  info->root = p->root;
  // Asks panelVisible instead of copying the panel's own shown flag.
  info->shown = panelVisible(panel);
  info->tabPanel = p->tabPanel;
  info->x = p->x;
  info->y = p->y;
  info->width = p->w;
  info->height = p->h;
  panelOrigin(panel, info->screenX, info->screenY);
  info->kind = p->kind;
  info->options = p->options;
  info->flags1 = p->flags1;
  info->flags2 = p->flags2;
  info->title = p->title;
  info->userPanel = p->userPanel;
  info->gadgets = p->gadgets;
  info->panels = p->panels;
  return true;
}

bool qnguiGadget(VgHandle gadget, QnguiGadgetInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  Gadget* g = findGadget(gadget);
  if (!g || !info) return false;
  *info = QnguiGadgetInfo();
  info->handle = g->id;
  info->panel = g->panel;
  info->kind = kindName(g->kind);
  info->x = g->x;
  info->y = g->y;
  info->width = g->w;
  info->height = g->h;
  int ox = 0, oy = 0;
  panelOrigin(g->panel, ox, oy);
  info->screenX = ox + g->x;
  info->screenY = oy + g->y;
  info->flags = g->flags;
  info->text = g->text;
  info->label = g->label;
  // The value text is filled for these two kinds; for others it stays as the fresh info has it.
  if (g->kind == GadgetKind::Slider || g->kind == GadgetKind::ImageSlider2) {
    info->valueText = sliderValueText(*g, g->value);
  }
  info->value = g->value;
  info->minimum = g->minimum;
  info->maximum = g->maximum;
  info->yValue = g->yValue;
  info->yMinimum = g->yMinimum;
  info->yMaximum = g->yMaximum;
  info->enabled = g->enabled;
  info->active = g->active;
  info->visible = panelVisible(g->panel);
  info->group = g->group;
  auto it = g->attributes.find(0x39);
  info->shortcut = it == g->attributes.end() ? 0 : static_cast<uint32_t>(it->second);
  info->color = g->color;
  info->image = g->image;
  info->current = g->current;
  for (const Row& r : g->rows) {
    // The two columns of a row are joined by a tab, so "A" and "B" read as "A", tab, "B". A row
    // without second text has no tab.
    info->rows.push_back(r.text2.empty() ? r.text : r.text + u"\t" + r.text2);
    info->rowSelected.push_back(r.selected);
  }
  info->fontName = g->fontName;
  info->attributes = g->attributes;
  return true;
}

std::vector<VgHandle> qnguiRootPanels() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  return state().roots;
}

// Appends a panel's own gadgets first, then those of its sub-panels, level by level down each
// branch.
static void collectGadgets(VgHandle panel, std::vector<VgHandle>& out) {
  Panel* p = findPanel(panel);
  if (!p) return;
  out.insert(out.end(), p->gadgets.begin(), p->gadgets.end());
  for (VgHandle c : p->panels) collectGadgets(c, out);
}

std::vector<VgHandle> qnguiGadgets(VgHandle panel) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  std::vector<VgHandle> out;
  // Panel 0 asks for all gadgets of the model, in the order of the gadget table and without regard
  // to visibility.
  if (panel == 0) {
    for (auto& [id, g] : state().gadgets) out.push_back(id);
  } else {
    collectGadgets(panel, out);
  }
  return out;
}

VgHandle qnguiFindGadget(const std::u16string& text) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  return findByText(text);
}

VgHandle qnguiFindGadgetWith(VgHandle panel, uint32_t attribute, uintptr_t value) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  // Calls a function that locks again, which works because the mutex is recursive. The first
  // gadget with exactly this attribute value wins; 0 means none.
  for (VgHandle id : qnguiGadgets(panel)) {
    const Gadget* g = findGadget(id);
    if (!g) continue;
    auto it = g->attributes.find(attribute);
    if (it != g->attributes.end() && it->second == value) return id;
  }
  return 0;
}

std::vector<uint32_t> qnguiScreen(int* width, int* height) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  ensureFramebuffer();
  if (width) *width = state().fbWidth;
  if (height) *height = state().fbHeight;
  return state().screen;
}

uint32_t qnguiScreenPixel(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  ensureFramebuffer();
  State& s = state();
  // Points off the screen give 0, the same as a pixel whose stored word is 0.
  if (x < 0 || y < 0 || x >= s.fbWidth || y >= s.fbHeight) return 0;
  return s.screen[static_cast<size_t>(y) * s.fbWidth + x];
}

uint32_t qnguiOverlayPixel(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  ensureFramebuffer();
  State& s = state();
  if (x < 0 || y < 0 || x >= s.fbWidth || y >= s.fbHeight) return 0;
  return s.overlay[static_cast<size_t>(y) * s.fbWidth + x];
}

void qnguiRepaint() {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  repaintAll();
}

bool qnguiMarker(VgMarker marker, int* x, int* y, int* w, int* h, bool* shown, bool* active) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  auto it = state().markers.find(marker);
  // An unknown marker leaves the outputs untouched. Each output pointer may be null if it is of no
  // interest.
  if (it == state().markers.end()) return false;
  const Marker& m = it->second;
  if (x) *x = m.x;
  if (y) *y = m.y;
  if (w) *w = m.w;
  if (h) *h = m.h;
  if (shown) *shown = m.shown;
  if (active) *active = m.active;
  return true;
}

// Layer 1 writes the overlay, 2 the overlay blended onto the screen, anything else the screen
// alone. Returns 0 on success and -1 on failure; a failure after the opening can leave a partial
// file behind.
int qnguiDumpPng(const std::string& path, int layer) {
  std::lock_guard<std::recursive_mutex> lock(guiMutex());
  ensureFramebuffer();
  State& s = state();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return -1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return -1;
  }
  std::vector<uint8_t> row(static_cast<size_t>(s.fbWidth) * 3);
  // libpng reports errors by jumping back to this point, so one clean-up serves all the calls
  // below. The row buffer is created before it, so a jump does not skip its destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return -1;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, s.fbWidth, s.fbHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s.fbHeight; ++y) {
    for (int x = 0; x < s.fbWidth; ++x) {
      size_t i = static_cast<size_t>(y) * s.fbWidth + x;
      uint32_t p = layer == 1 ? s.overlay[i] : s.screen[i];
      if (layer == 2) {
        // The overlay's low byte is its alpha. Each of the three channels above it is mixed by
        // that share, and 127 is added for rounding: overlay 200 with alpha 128 over screen 100
        // gives (25600 + 12700 + 127) / 255 = 150. The result is opaque.
        uint32_t o = s.overlay[i], a = o & 0xFF, out = 0xFF;
        for (int shift = 8; shift <= 24; shift += 8) {
          out |= ((((o >> shift) & 0xFF) * a + ((p >> shift) & 0xFF) * (255 - a) + 127) / 255) << shift;
        }
        p = out;
      }
      // Pixels are stored as YUV with alpha, so blending happens before the conversion. Alpha is
      // forced to full, as the file has none; the result carries red in its top byte, then green
      // and blue.
      uint32_t rgb = yuvaToRgb(p | 0xFF);
      row[3 * x] = static_cast<uint8_t>(rgb >> 24);
      row[3 * x + 1] = static_cast<uint8_t>(rgb >> 16);
      row[3 * x + 2] = static_cast<uint8_t>(rgb >> 8);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may be written no sooner than at closing, so a full disk can show up here and
  // has to count as a failure.
  bool ok = std::fclose(file) == 0;
  return ok ? 0 : -1;
}
