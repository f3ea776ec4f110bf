// The model's store: handles, the journal, panel geometry and list copies.
#include <algorithm>

#include "guistate.h"
#include "logger.h"

namespace qngui {

std::recursive_mutex& guiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

int& callsOnThisThread() {
  thread_local int calls = 0;
  return calls;
}

State& state() {
  static State* instance = new State();  // never destroyed: tasks may call in during exit
  return *instance;
}

const char* kindName(GadgetKind kind) {
  switch (kind) {
    case GadgetKind::TextButton: return "text button";
    case GadgetKind::ImageButton: return "image button";
    case GadgetKind::StampButton: return "stamp button";
    case GadgetKind::PaletteButton: return "palette button";
    case GadgetKind::TextGadget: return "text";
    case GadgetKind::CheckBox: return "check box";
    case GadgetKind::Slider: return "slider";
    case GadgetKind::ImageSlider: return "image slider";
    case GadgetKind::ImageSlider2: return "image slider 2";
    case GadgetKind::Bar: return "bar";
    case GadgetKind::Popup: return "popup";
    case GadgetKind::Listview: return "list view";
    case GadgetKind::Gridview: return "grid view";
    case GadgetKind::FontGridview: return "font grid view";
    case GadgetKind::Scroller: return "scroller";
    case GadgetKind::StringGadget: return "string";
    case GadgetKind::InputGadget: return "input";
    case GadgetKind::TimeGadget: return "time";
    case GadgetKind::Keyboard: return "keyboard";
    case GadgetKind::SymbolKeyboard: return "symbol keyboard";
    case GadgetKind::Pattern: return "pattern";
    case GadgetKind::Click: return "click";
    case GadgetKind::TextTab: return "text tab";
  }
  return "?";
}

bool recordCall(const char* name, std::vector<intptr_t> args) {
  State& s = state();
  // A long run keeps the newest half of a million calls.
  if (s.journal.size() >= 1000000) s.journal.erase(s.journal.begin(), s.journal.begin() + 500000);
  s.journal.push_back(QnguiCall{name, std::move(args)});
  if (auto skip = s.failSkip.find(name); skip != s.failSkip.end() && s.failNext.count(name)) {
    if (--skip->second == 0) s.failSkip.erase(skip);
    return false;
  }
  auto it = s.failNext.find(name);
  if (it != s.failNext.end() && it->second > 0) {
    if (--it->second == 0) s.failNext.erase(it);
    errno = kErrInjected;
    loggerMessage(4, __LINE__, "src\\vgdriver", kModule << 16, " ");
    return true;
  }
  return false;
}

VgHandle newHandle() { return state().nextHandle++; }

Panel* findPanel(VgHandle id) {
  auto& panels = state().panels;
  auto it = panels.find(id);
  return it == panels.end() ? nullptr : &it->second;
}

Gadget* findGadget(VgHandle id) {
  auto& gadgets = state().gadgets;
  auto it = gadgets.find(id);
  return it == gadgets.end() ? nullptr : &it->second;
}

bool panelOrigin(VgHandle panel, int& x, int& y) {
  x = 0;
  y = 0;
  int depth = 0;
  while (panel != 0) {
    Panel* p = findPanel(panel);
    if (!p || ++depth > 64) return false;
    x += p->x;
    y += p->y;
    panel = p->parent;
  }
  return true;
}

bool panelVisible(VgHandle panel) {
  int depth = 0;
  while (panel != 0) {
    Panel* p = findPanel(panel);
    if (!p || !p->shown || ++depth > 64) return false;
    panel = p->parent;
  }
  return true;
}

void removeGadget(VgHandle gadget) {
  State& s = state();
  Gadget* g = findGadget(gadget);
  if (!g) return;
  if (Panel* p = findPanel(g->panel)) {
    p->gadgets.erase(std::remove(p->gadgets.begin(), p->gadgets.end(), gadget), p->gadgets.end());
  }
  QnguiToolkitState& w = s.words;
  for (VgHandle* reg : {&w.okGadget, &w.cancelGadget, &w.yesGadget, &w.noGadget}) {
    if (*reg == gadget) *reg = 0;
  }
  s.gadgets.erase(gadget);
}

void removePanelTree(VgHandle panel) {
  State& s = state();
  Panel* p = findPanel(panel);
  if (!p) return;
  std::vector<VgHandle> children = p->panels;
  std::vector<VgHandle> gadgets = p->gadgets;
  for (VgHandle g : gadgets) removeGadget(g);
  for (VgHandle c : children) removePanelTree(c);
  p = findPanel(panel);
  if (Panel* parent = findPanel(p->parent)) {
    parent->panels.erase(std::remove(parent->panels.begin(), parent->panels.end(), panel), parent->panels.end());
  }
  s.roots.erase(std::remove(s.roots.begin(), s.roots.end(), panel), s.roots.end());
  for (auto& [id, m] : s.markers) {
    if (m.panel == panel) m.shown = false;
  }
  s.panels.erase(panel);
}

size_t wideLength(const XCHAR* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n] != 0 && n < 65536) ++n;
  return n;
}

std::u16string wideString(const XCHAR* text) {
  if (!text) return std::u16string();
  return std::u16string(text, wideLength(text));
}

static bool isImageKind(uint32_t kind) {
  uint32_t low = kind & 0xFFFF;
  return low == 0x202 || low == 0x210;
}

Row rowFromElement(const GadgetListElement* element) {
  Row row;
  row.kind = element->kind & ~GADGET_LIST_SELECTED;
  row.selected = (element->kind & GADGET_LIST_SELECTED) != 0;
  if (isImageKind(row.kind)) {
    row.image = element->item;
  } else {
    row.text = wideString(static_cast<const XCHAR*>(element->item));
  }
  row.text2 = wideString(element->text2);
  row.userData = element->userData;
  row.flags = element->flags;
  return row;
}

std::vector<Row> copyList(const NodeList* list) {
  std::vector<Row> rows;
  if (!list) return rows;
  size_t guard = 0;
  for (Node* node = getFirstNode(list); node && guard < 100000; node = getNextNode(node), ++guard) {
    // The link header opens the element, and its data word points back at it.
    auto* element = node->data ? reinterpret_cast<const GadgetListElement*>(node->data)
                               : reinterpret_cast<const GadgetListElement*>(node);
    rows.push_back(rowFromElement(element));
  }
  return rows;
}

}  // namespace qngui
