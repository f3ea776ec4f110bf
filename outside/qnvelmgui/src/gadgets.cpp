// Gadgets: creation, attributes, states, extension records and list elements.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "guistate.h"

using namespace qngui;

namespace {

// Tells for which kinds flag value 2 means that the gadget starts disabled. For the other kinds
// addGadget keeps the bit in flags but leaves enabled alone.
bool disabledByFlag(GadgetKind kind) {
  switch (kind) {
    case GadgetKind::TextButton:
    case GadgetKind::ImageButton:
    case GadgetKind::StampButton:
    case GadgetKind::PaletteButton:
    case GadgetKind::CheckBox:
    case GadgetKind::Pattern:
    case GadgetKind::Popup:
    case GadgetKind::Listview:
    case GadgetKind::Gridview:
    case GadgetKind::Click:
      return true;
    default:
      return false;
  }
}

// Common path of the vgAdd functions. The shared fields and the extension record are applied first
// and fill runs afterwards, so fill can override what the record set, such as the label. An
// unknown panel gives 0 with errno set, before a handle is used up. The record is only read during
// the call, so the caller may free it afterwards.
template <typename Fill>
VgHandle addGadget(VgHandle panel, GadgetKind kind, int x, int y, int w, int h, uint32_t flags,
                   const GadgetExtension* ext, Fill fill) {
  State& s = state();
  Panel* p = findPanel(panel);
  if (!p) {
    errno = kErrBadHandle;
    return 0;
  }
  Gadget g;
  g.id = newHandle();
  g.panel = panel;
  g.kind = kind;
  g.x = clampPlace(x);
  g.y = clampPlace(y);
  g.w = clampSize(w);
  g.h = clampSize(h);
  g.flags = flags;
  if (ext) {
    g.label = wideString(ext->label);
    g.labelWidth = ext->labelWidth;
    g.textHook = ext->valueText;
    g.group = ext->group;
  }
  if (disabledByFlag(kind) && (flags & 2)) g.enabled = false;
  fill(g);
  // The handle is saved first because g is moved from on the next line.
  VgHandle id = g.id;
  // The gadget has to be in the state map before painting, since paintGadget is given only the
  // handle.
  s.gadgets[id] = std::move(g);
  p->gadgets.push_back(id);
  paintGadget(id);
  return id;
}

// Accepts ranges given in either direction, because std::clamp is undefined when the low bound
// exceeds the high one. With lo 100 and hi 0, a value of 150 becomes 100 and -5 becomes 0.
long clampValue(long v, long lo, long hi) {
  if (lo <= hi) return std::clamp(v, lo, hi);
  return std::clamp(v, hi, lo);
}

// These kinds keep their choice in current instead of value, and setValue relies on that split.
bool isListKind(GadgetKind k) {
  return k == GadgetKind::Listview || k == GadgetKind::Gridview || k == GadgetKind::FontGridview ||
         k == GadgetKind::Popup;
}

// Shared lookup for the element calls. It sets errno on an unknown handle, so callers only have to
// return their own failure value.
Gadget* gadgetOf(VgHandle panel, VgHandle gadget) {
  (void)panel;  // gadget handles are unique; the panel argument is not needed to find one
  Gadget* g = findGadget(gadget);
  if (!g) errno = kErrBadHandle;
  return g;
}

// Stores a number where the gadget's kind expects it: a check box is reduced to 0 or 1, other
// non-list kinds are clamped to their range. A list index is stored unchecked, so readers must
// test it against rows, as currentRow in elementInfo does.
void setValue(Gadget& g, long v) {
  if (g.kind == GadgetKind::CheckBox) {
    g.value = v != 0 ? 1 : 0;
  } else if (isListKind(g.kind)) {
    g.current = v;
  } else {
    g.value = clampValue(v, g.minimum, g.maximum);
  }
}

// The first selected line after `after` (-1: from the start), -1 when none.
long nextSelected(const Gadget& g, long after) {
  // The search starts one past after, and max keeps the index from going negative when after is
  // below -1.
  for (long i = std::max(0L, after + 1); i < static_cast<long>(g.rows.size()); ++i) {
    if (g.rows[i].selected) return i;
  }
  return -1;
}

long selectedCount(const Gadget& g) {
  return std::count_if(g.rows.begin(), g.rows.end(), [](const Row& r) { return r.selected; });
}

}  // namespace

namespace qngui {

// Packs both axes into one word, x in the upper 16 bits and y in the lower. With value 3 and
// yValue 5 the word is 0x00030005, or 196613. The masks keep one axis from spilling into the
// other.
long imageSliderWord(const Gadget& g) {
  return static_cast<long>((static_cast<unsigned long>(g.value) & 0xFFFF) << 16 |
                           (static_cast<unsigned long>(g.yValue) & 0xFFFF));
}

// Reverse of imageSliderWord. Each half is read as 0..65535 and clamped to its own axis, so
// 0x00030005 with an x range of 0..2 gives value 2 and yValue 5.
void setImageSliderWord(Gadget& g, long word) {
  g.value = clampValue((word >> 16) & 0xFFFF, g.minimum, g.maximum);
  g.yValue = clampValue(word & 0xFFFF, g.yMinimum, g.yMaximum);
}

}  // namespace qngui

// ---- extension records ----

GadgetExtension* vgAllocGadExt(void) {
  VG_CALL(nullptr);
  // calloc matters here: addGadget reads several fields of the record, and those the caller leaves
  // untouched must be zero or null.
  auto* ext = static_cast<GadgetExtension*>(std::calloc(1, sizeof(GadgetExtension)));
  if (!ext) errno = kErrNoMemory;
  return ext;
}

// Releases only the record itself. Strings it points to, such as the label, remain the caller's. A
// null pointer is fine for free.
void vgFreeGadExt(GadgetExtension* ext) {
  VG_CALL_VOID(ext);
  std::free(ext);
}

// ---- gadgets ----

VgHandle vgAddTextButton(VgHandle panel, int x, int y, int w, int h, const XCHAR* text, uint32_t style,
                         const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, text, style, ext);
  return addGadget(panel, GadgetKind::TextButton, x, y, w, h, style, ext,
                   [&](Gadget& g) { g.text = wideString(text); });
}

VgHandle vgAddImageButton(VgHandle panel, int x, int y, int w, int h, const GuiImage* image, uint32_t flags,
                          const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, image, flags, ext);
  return addGadget(panel, GadgetKind::ImageButton, x, y, w, h, flags, ext, [&](Gadget& g) {
    // Only the pointer is stored, so the image must stay alive as long as the gadget shows it or
    // until attribute 0x30 replaces it.
    g.image = image;
    // Bit 0x20000 marks a button that can take part in a radio group, see vgActivateElement. Only
    // with it does bit 0 decide the initial active state.
    if (flags & 0x20000) g.active = (flags & 1) != 0;
  });
}

VgHandle vgAddStampButton(VgHandle panel, int x, int y, int w, int h, const GuiImage* image, uint32_t flags,
                          uintptr_t reserved, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, image, flags, reserved, ext);
  // As with image buttons the image is borrowed, but the flags do not influence the active state
  // here.
  return addGadget(panel, GadgetKind::StampButton, x, y, w, h, flags, ext, [&](Gadget& g) { g.image = image; });
}

VgHandle vgAddPaletteButton(VgHandle panel, int x, int y, int w, int h, const XCHAR* label, YuvaColor color,
                            uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, label, color, flags, ext);
  return addGadget(panel, GadgetKind::PaletteButton, x, y, w, h, flags, ext, [&](Gadget& g) {
    // An explicit label wins over the one from the extension record. A null label leaves the
    // record's label in place.
    if (label) g.label = wideString(label);
    g.color = color;
    g.active = (flags & 1) != 0;
  });
}

VgHandle vgAddTextGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* text, uint32_t flags,
                         const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, text, flags, ext);
  return addGadget(panel, GadgetKind::TextGadget, x, y, w, h, flags, ext,
                   [&](Gadget& g) { g.text = wideString(text); });
}

VgHandle vgAddCheckBox(VgHandle panel, int x, int y, int w, int h, int checked, uint32_t flags,
                       const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, checked, flags, ext);
  return addGadget(panel, GadgetKind::CheckBox, x, y, w, h, flags, ext, [&](Gadget& g) {
    // The range is fixed to 0..1 to match the two states that setValue can store.
    g.minimum = 0;
    g.maximum = 1;
    g.value = checked != 0 ? 1 : 0;
  });
}

VgHandle vgAddSlider(VgHandle panel, int x, int y, int w, int h, long minimum, long maximum, long value,
                     const XCHAR* label, const XCHAR* valueFormat, uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, minimum, maximum, value, label, valueFormat, flags, ext);
  return addGadget(panel, GadgetKind::Slider, x, y, w, h, flags, ext, [&](Gadget& g) {
    if (label) g.label = wideString(label);
    g.format = wideString(valueFormat);
    g.minimum = minimum;
    g.maximum = maximum;
    // The start value is clamped like later changes, so a slider with range 0..10 created with 25
    // starts at 10.
    g.value = clampValue(value, minimum, maximum);
    // With flag 0x80000 the record's number hook is used, and the text hook that addGadget has
    // already copied is cleared so that only one of the two is set.
    if ((flags & 0x80000) && ext) {
      g.numberHook = ext->valueNumber;
      g.textHook = nullptr;
    }
  });
}

VgHandle vgAddImageSlider(VgHandle panel, int x, int y, int w, int h, long xMinimum, long xMaximum, long xValue,
                          long yMinimum, long yMaximum, long yValue, uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, xMinimum, xMaximum, xValue, yMinimum, yMaximum, yValue, flags, ext);
  return addGadget(panel, GadgetKind::ImageSlider, x, y, w, h, flags, ext, [&](Gadget& g) {
    g.minimum = xMinimum;
    g.maximum = xMaximum;
    // The axes are independent: each value is clamped only against its own pair of bounds, and
    // either pair may be reversed.
    g.value = clampValue(xValue, xMinimum, xMaximum);
    g.yMinimum = yMinimum;
    g.yMaximum = yMaximum;
    g.yValue = clampValue(yValue, yMinimum, yMaximum);
  });
}

VgHandle vgAddImageSlider2(VgHandle panel, int x, int y, int w, int h, long minimum, long maximum, long value,
                           const XCHAR* label, uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, minimum, maximum, value, label, flags, ext);
  return addGadget(panel, GadgetKind::ImageSlider2, x, y, w, h, flags, ext, [&](Gadget& g) {
    if (label) g.label = wideString(label);
    g.minimum = minimum;
    g.maximum = maximum;
    g.value = clampValue(value, minimum, maximum);
  });
}

VgHandle vgAddBar(VgHandle panel, int x, int y, int w, int h, long maximum, uint32_t flags,
                  const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, maximum, flags, ext);
  return addGadget(panel, GadgetKind::Bar, x, y, w, h, flags, ext, [&](Gadget& g) {
    // The position is not a parameter. It is moved later with attribute 3, which setValue clamps
    // to the range set here.
    g.minimum = 0;
    g.maximum = maximum;
  });
}

VgHandle vgAddPopup(VgHandle panel, int x, int y, int w, int h, const NodeList* list, long selected,
                    const XCHAR* label, uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, list, selected, label, flags, ext);
  return addGadget(panel, GadgetKind::Popup, x, y, w, h, flags, ext, [&](Gadget& g) {
    if (label) g.label = wideString(label);
    // The gadget works on its own row vector built at this moment. Nodes appended to the caller's
    // list later appear only after attribute 0x12 or a reload such as 0x3E.
    g.rows = copyList(list);
    // Kept unclamped, unlike in vgAddListview. An index outside the rows, such as -1, means that
    // no entry is chosen, and elementInfo then finds no current row.
    g.current = selected;
  });
}

VgHandle vgAddListview(VgHandle panel, int x, int y, int w, int h, const NodeList* list, long selected,
                       uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, list, selected, flags, ext);
  return addGadget(panel, GadgetKind::Listview, x, y, w, h, flags, ext, [&](Gadget& g) {
    g.rows = copyList(list);
    // With 3 rows a selection of 7 becomes 2 and -1 becomes 0. The empty case needs its own
    // branch, because clamping to 0..-1 would be undefined.
    g.current = g.rows.empty() ? -1 : std::clamp<long>(selected, 0, static_cast<long>(g.rows.size()) - 1);
  });
}

VgHandle vgAddGridview(VgHandle panel, int x, int y, int w, int h, int cellWidth, int cellHeight,
                       const NodeList* list, long selected, uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, cellWidth, cellHeight, list, selected, flags, ext);
  return addGadget(panel, GadgetKind::Gridview, x, y, w, h, flags, ext, [&](Gadget& g) {
    g.cellWidth = cellWidth;
    g.cellHeight = cellHeight;
    g.rows = copyList(list);
    // Stored as given, so an index outside the rows leaves the grid without a current cell.
    g.current = selected;
  });
}

VgHandle vgAddFontGridview(VgHandle panel, int x, int y, int w, int h, int cellWidth, int cellHeight,
                           const XCHAR* fontName, int labelWidth, long character, uint32_t flags,
                           const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, cellWidth, cellHeight, fontName, labelWidth, character, flags, ext);
  return addGadget(panel, GadgetKind::FontGridview, x, y, w, h, flags, ext, [&](Gadget& g) {
    g.cellWidth = cellWidth;
    g.cellHeight = cellHeight;
    g.fontName = wideString(fontName);
    // Replaces the label width that addGadget may have taken from the extension record.
    g.labelWidth = labelWidth;
    // This kind has no rows filled in here, so current holds a character code and not a row index.
    // Later changes through setValue go to current, and attribute 0x13 reads it back.
    g.value = character;
    g.current = character;
  });
}

VgHandle vgAddScroller(VgHandle panel, int x, int y, int w, int h, long minimum, long maximum, long value,
                       uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, minimum, maximum, value, flags, ext);
  return addGadget(panel, GadgetKind::Scroller, x, y, w, h, flags, ext, [&](Gadget& g) {
    g.minimum = minimum;
    g.maximum = maximum;
    g.value = clampValue(value, minimum, maximum);
  });
}

// Limits the text to maxLength UTF-16 units; zero or a negative maxLength means no limit. With
// maxLength 4, "abcdef" is stored as "abcd".
static void setEditText(Gadget& g, const XCHAR* text) {
  g.text = wideString(text);
  if (g.maxLength > 0 && g.text.size() > static_cast<size_t>(g.maxLength)) g.text.resize(g.maxLength);
}

VgHandle vgAddStringGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* text, int maxLength,
                           uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, text, maxLength, flags, ext);
  return addGadget(panel, GadgetKind::StringGadget, x, y, w, h, flags, ext, [&](Gadget& g) {
    // Must come before setEditText, which reads the limit from the gadget.
    g.maxLength = maxLength;
    setEditText(g, text);
  });
}

VgHandle vgAddInputGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* text, int maxLength,
                          uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, text, maxLength, flags, ext);
  return addGadget(panel, GadgetKind::InputGadget, x, y, w, h, flags, ext, [&](Gadget& g) {
    g.maxLength = maxLength;
    setEditText(g, text);
  });
}

VgHandle vgAddTimeGadget(VgHandle panel, int x, int y, int w, int h, long value, uint32_t flags,
                         const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, value, flags, ext);
  return addGadget(panel, GadgetKind::TimeGadget, x, y, w, h, flags, ext, [&](Gadget& g) {
    // The full range of long makes the clamp in setValue a no-op, so time values pass through
    // unchanged.
    g.minimum = LONG_MIN;
    g.maximum = LONG_MAX;
    g.value = value;
  });
}

VgHandle vgAddKeyboardGadget(VgHandle panel, int x, int y, int w, int h, uint32_t flags,
                             const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, flags, ext);
  // Nothing to fill in. Attribute 0x2D can later turn this gadget into a symbol keyboard in place,
  // and 0x2E turns it back.
  return addGadget(panel, GadgetKind::Keyboard, x, y, w, h, flags, ext, [](Gadget&) {});
}

VgHandle vgAddSymbolKeyboardGadget(VgHandle panel, int x, int y, int w, int h, const XCHAR* fontName,
                                   uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, fontName, flags, ext);
  return addGadget(panel, GadgetKind::SymbolKeyboard, x, y, w, h, flags, ext,
                   [&](Gadget& g) { g.fontName = wideString(fontName); });
}

VgHandle vgAddPatternGadget(VgHandle panel, int x, int y, int w, int h, const void* texturePrefs,
                            YuvaColor color, uint32_t mode, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, texturePrefs, color, mode, ext);
  // The mode is stored as the gadget's flags, so its 0x30000 bits are the ones that attributes
  // 0xA8 and 0xA9 rewrite, and value 2 in it creates the gadget disabled.
  return addGadget(panel, GadgetKind::Pattern, x, y, w, h, mode, ext, [&](Gadget& g) {
    // Borrowed pointer: the settings are not copied and must outlive their use by the gadget.
    g.texturePrefs = texturePrefs;
    g.color = color;
  });
}

VgHandle vgAddClickGadget(VgHandle panel, int x, int y, int w, int h, uint32_t flags, const GadgetExtension* ext) {
  VG_CALL(0, panel, x, y, w, h, flags, ext);
  return addGadget(panel, GadgetKind::Click, x, y, w, h, flags, ext, [](Gadget&) {});
}

VgHandle vgAddTextTab(VgHandle tabPanel, int x, int width, int height, const XCHAR* label, uint32_t selected,
                      uintptr_t reserved) {
  VG_CALL(0, tabPanel, x, width, height, label, selected, reserved);
  Panel* p = findPanel(tabPanel);
  // Tabs are accepted only on a panel that has a tab panel mark; an ordinary panel is reported as
  // a bad handle.
  if (!p || !p->tabPanel) {
    errno = kErrBadHandle;
    return 0;
  }
  // Tabs sit at y 0 and their height is capped at two more than the metric. With a tabHeight of
  // 20, a requested 30 becomes 22 while 15 stays 15.
  return addGadget(tabPanel, GadgetKind::TextTab, x, 0, width, std::min(height, state().metrics.tabHeight + 2),
                   selected, nullptr, [&](Gadget& g) {
                     g.text = wideString(label);
                     g.active = (selected & 1) != 0;
                   });
}

// ---- attributes ----

static int elementInfo(VgHandle panel, VgHandle gadget, uint32_t attribute, uintptr_t* value);

// Applies one attribute and repaints. The meaning of value depends on the code: a number, a flag,
// or a pointer to text, an image, an element or a list. Only an unknown gadget fails; a code that
// does not fit the gadget's kind still returns 0.
int vgChangeElement(VgHandle panel, VgHandle gadget, uint32_t attribute, uintptr_t value, uintptr_t last) {
  VG_CALL(-1, panel, gadget, attribute, value, last);
  Gadget* g = gadgetOf(panel, gadget);
  if (!g) return -1;
  // The raw word is recorded before the switch, so codes without a case of their own can still be
  // read back through the default branch of elementInfo.
  g->attributes[attribute] = value;
  // Going through the signed type restores negative numbers, so an index passed as -1 arrives as
  // -1 and not as a huge value.
  long v = static_cast<long>(static_cast<intptr_t>(value));
  switch (attribute) {
    case 3:     // bar position
    case 0x19:  // slider value
    case 0x28:
    case 0x3C:  // check state
      setValue(*g, v);
      break;
    case 4:  // bar maximum
      // For other kinds the number stays only in attributes, which is where elementInfo looks for
      // it.
      if (g->kind == GadgetKind::Bar) {
        g->maximum = v;
        // A smaller maximum can leave the position outside the range: at position 80, a new
        // maximum of 50 moves it to 50.
        g->value = clampValue(g->value, g->minimum, g->maximum);
      }
      break;
    case 5:
      g->color = static_cast<YuvaColor>(value);
      break;
    case 6:     // grid selection
    case 0x11:  // make a line current
    case 0x1B:  // popup entry
    case 0x1C:
      if (isListKind(g->kind)) {
        g->current = v;
      } else {
        setValue(*g, v);
      }
      break;
    case 0x2C:  // time display
    case 0x82:  // slider value
      setValue(*g, v);
      break;
    case 0x30:  // new image of an image or stamp button
      g->image = reinterpret_cast<const GuiImage*>(value);
      break;
    case 0x33:  // new text of a button
      g->text = wideString(reinterpret_cast<const XCHAR*>(value));
      break;
    case 0x20:  // the first selected line becomes the current one
    case 0x21:  // the next selected line after the current one
      if (long next = nextSelected(*g, attribute == 0x20 ? -1 : g->current); next >= 0) g->current = next;
      break;
    case 0x0D:  // position of an image slider
      // A two-axis slider takes the packed word, a one-axis slider takes the plain value.
      if (g->kind == GadgetKind::ImageSlider) setImageSliderWord(*g, v);
      if (g->kind == GadgetKind::ImageSlider2) setValue(*g, v);
      break;
    case 0x42:  // chosen entry of a popup (elsewhere a place word, read only)
      if (g->kind == GadgetKind::Popup) g->current = v;
      break;
    case 0x44:  // state of a check box (elsewhere a size word, read only)
      if (g->kind == GadgetKind::CheckBox) setValue(*g, v);
      break;
    case 0x12:  // a line was added
      // The new row goes to the end, so existing indices and current remain valid. A null element
      // is ignored.
      if (value) g->rows.push_back(rowFromElement(reinterpret_cast<const GadgetListElement*>(value)));
      break;
    case 0x13:  // remove a line
      if (v >= 0 && v < static_cast<long>(g->rows.size())) {
        if (v == 0) g->fixedFirst = false;
        g->rows.erase(g->rows.begin() + v);
        if (g->current >= static_cast<long>(g->rows.size())) g->current = static_cast<long>(g->rows.size()) - 1;
      }
      break;
    case 0x14: {  // move to the line with this text
      std::u16string text = wideString(reinterpret_cast<const XCHAR*>(value));
      // Takes the first row with exactly this text. Without a match the current line is kept.
      for (size_t i = 0; i < g->rows.size(); ++i) {
        if (g->rows[i].text == text) {
          g->current = static_cast<long>(i);
          break;
        }
      }
      break;
    }
    case 0x17:  // fixed first line: view line 0, in front of the list's lines
      // An earlier fixed line is dropped first, so setting a new one replaces it instead of
      // stacking a second. A value of 0 just removes it. The line is an ordinary entry in rows and
      // shifts the list's own lines by one: A, B becomes F, A, B.
      if (g->fixedFirst && !g->rows.empty()) g->rows.erase(g->rows.begin());
      g->fixedFirst = value != 0;
      if (value) g->rows.insert(g->rows.begin(), rowFromElement(reinterpret_cast<const GadgetListElement*>(value)));
      if (g->current >= static_cast<long>(g->rows.size())) g->current = static_cast<long>(g->rows.size()) - 1;
      break;
    case 0x23:  // scroller maximum
      g->maximum = v;
      // Keeps the position inside the range after the maximum shrinks.
      g->value = clampValue(g->value, g->minimum, g->maximum);
      break;
    case 0x24:  // scroller position
      setValue(*g, v);
      break;
    case 0x2A:  // new text of a field
    case 0x2B:  // new text
      // Editable fields go through setEditText so that their length limit also holds for text set
      // by the program.
      if (g->kind == GadgetKind::StringGadget || g->kind == GadgetKind::InputGadget) {
        setEditText(*g, reinterpret_cast<const XCHAR*>(value));
      } else {
        g->text = wideString(reinterpret_cast<const XCHAR*>(value));
      }
      break;
    case 0xC36A:  // insert a character at the cursor (the end) of a field
      // A zero would put a terminator inside the text, so it is skipped. A full field ignores the
      // character: with maxLength 4, a fifth one is dropped.
      if ((g->kind == GadgetKind::StringGadget || g->kind == GadgetKind::InputGadget) && value != 0 &&
          (g->maxLength <= 0 || g->text.size() < static_cast<size_t>(g->maxLength))) {
        g->text += static_cast<char16_t>(value);
      }
      break;
    case 0x2F:
      g->fontName = wideString(reinterpret_cast<const XCHAR*>(value));
      break;
    case 0x2D:  // symbol keyboard shown
      // Only the kind changes, so handle, position and flags survive the switch.
      if (g->kind == GadgetKind::Keyboard) g->kind = GadgetKind::SymbolKeyboard;
      break;
    case 0x2E:  // text keyboard shown
      if (g->kind == GadgetKind::SymbolKeyboard) g->kind = GadgetKind::Keyboard;
      break;
    case 0xA6:  // colour of a pattern gadget
      if (g->kind == GadgetKind::Pattern) g->color = static_cast<YuvaColor>(value);
      break;
    case 0xA7:  // texture settings of a pattern gadget
      if (g->kind == GadgetKind::Pattern) g->texturePrefs = reinterpret_cast<const void*>(value);
      break;
    case 0xA8:  // a pattern gadget shows its colour
    case 0xA9:  // ... or its texture
      // Both bits are cleared before one is set, so colour and texture are never marked together.
      if (g->kind == GadgetKind::Pattern)
        g->flags = (g->flags & ~0x30000u) | (attribute == 0xA8 ? 0x10000u : 0x20000u);
      break;
    case 0x36:  // show this list anew
    case 0x3B:  // grid elements
    case 0x3E:  // popup entries
      g->rows = copyList(reinterpret_cast<const NodeList*>(value));
      // The fixed line went away with the old rows, so the mark has to go too.
      g->fixedFirst = false;
      // An index that still fits is kept. Otherwise the first row becomes current, or -1 when the
      // new list is empty: current 5 with 3 new rows gives 0.
      if (g->current >= static_cast<long>(g->rows.size())) g->current = g->rows.empty() ? -1 : 0;
      break;
    default:
      break;
  }
  paintGadget(gadget);
  return 0;
}

// The result comes back in one of two ways. With out set, the word goes there and the return is
// only a status. With a null out the word itself is returned, so -1 may be an unknown gadget or a
// real value, such as no selected line; pass out where that matters.
intptr_t vgGetElementInfo(VgHandle panel, VgHandle gadget, uint32_t attribute, uintptr_t* out) {
  VG_CALL(-1, panel, gadget, attribute, out);
  uintptr_t word = 0;
  int rc = elementInfo(panel, gadget, attribute, &word);
  if (rc != 0) return -1;
  if (!out) return static_cast<intptr_t>(word);
  *out = word;
  return 0;
}

// Reads one attribute as a raw word. Codes are not symmetric with vgChangeElement: 0x12 adds a
// line there but reads the current index here, and 0x42 chooses a popup entry there but reads a
// vertical position here.
static int elementInfo(VgHandle panel, VgHandle gadget, uint32_t attribute, uintptr_t* value) {
  Gadget* g = gadgetOf(panel, gadget);
  if (!g) return -1;
  int sx = 0, sy = 0;
  panelOrigin(g->panel, sx, sy);
  auto word = [](long v) { return static_cast<uintptr_t>(static_cast<intptr_t>(v)); };
  // Gives null when current is outside the rows, which happens with an empty list or an unclamped
  // selection. Cases that use it must handle null; they answer 0.
  auto currentRow = [&]() -> const Row* {
    if (g->current < 0 || g->current >= static_cast<long>(g->rows.size())) return nullptr;
    return &g->rows[g->current];
  };
  switch (attribute) {
    case 3:
    case 0x19:
    case 0x28:
    case 0x3C:
      *value = word(g->value);
      return 0;
    case 4:
      if (g->kind == GadgetKind::Bar) {
        *value = word(g->maximum);
      } else {
        auto it = g->attributes.find(attribute);
        *value = it == g->attributes.end() ? 0 : it->second;
      }
      return 0;
    case 5:
      *value = g->color;
      return 0;
    // Positions are stored relative to the panel, so its origin is added: origin 100 and x 20 read
    // as 120.
    case 7:
    case 0x41:
      *value = word(sx + g->x);
      return 0;
    case 8:
    case 0x42:
      *value = word(sy + g->y);
      return 0;
    case 9:
    case 0x43:
      *value = word(g->w);
      return 0;
    case 10:
    case 0x44:
      *value = word(g->h);
      return 0;
    case 11:  // text of a string or input gadget
      // The caller gets a pointer into readBuffer, which keeps it independent of later edits to
      // text. The next text read on the same gadget, here or through code 13, overwrites the
      // buffer, so the string should be copied if it is needed longer.
      g->readBuffer = g->text;
      *value = reinterpret_cast<uintptr_t>(g->readBuffer.c_str());
      return 0;
    case 6:
    case 12:
    case 0x12:  // a grid's selected index
    case 0x1B:
    case 0x1C:
      *value = word(g->current);
      return 0;
    // The answer depends on the kind: the packed word of both axes, a plain value, or a pointer to
    // the current row's text. The text shares readBuffer with code 11.
    case 13: {
      if (g->kind == GadgetKind::ImageSlider) {
        *value = word(imageSliderWord(*g));
        return 0;
      }
      if (g->kind == GadgetKind::ImageSlider2) {
        *value = word(g->value);
        return 0;
      }
      const Row* row = currentRow();
      if (!row) {
        *value = 0;
        return 0;
      }
      g->readBuffer = row->text;
      *value = reinterpret_cast<uintptr_t>(g->readBuffer.c_str());
      return 0;
    }
    case 0x0F: {
      // Zero is returned both without a current row and when the row's own userData is null.
      const Row* row = currentRow();
      *value = row ? reinterpret_cast<uintptr_t>(row->userData) : 0;
      return 0;
    }
    case 20:
      *value = g->rows.size();
      return 0;
    case 30: {
      const Row* row = currentRow();
      *value = row && row->selected ? 1 : 0;
      return 0;
    }
    case 31:
      *value = word(selectedCount(*g));
      return 0;
    // Code 32 equals 0x20. Reading only reports the index of the first selected line, while
    // changing the same code moves current there.
    case 32:
      *value = word(nextSelected(*g, -1));
      return 0;
    case 0x21:
      *value = word(nextSelected(*g, g->current));
      return 0;
    case 0x25:  // what a list's choice is: 0 nothing, 1 its marked lines, 2 the current line alone
      if (g->kind == GadgetKind::Listview) {
        *value = selectedCount(*g) > 0 ? 1 : currentRow() ? 2 : 0;
        return 0;
      }
      *value = g->attributes.count(attribute) ? g->attributes[attribute] : 0;
      return 0;
    // Kinds without a special answer fall back to the recorded word. The count test avoids
    // creating an empty entry just by reading.
    case 0x15:
      if (g->kind == GadgetKind::CheckBox) {
        *value = word(g->value);
        return 0;
      }
      *value = g->attributes.count(attribute) ? g->attributes[attribute] : 0;
      return 0;
    case 0x2C:
    case 0x82:
      *value = word(g->value);
      return 0;
    case 0x30:
      *value = reinterpret_cast<uintptr_t>(g->image);
      return 0;
    case 34:
      *value = (g->flags & 0x80000) ? 1 : 0;
      return 0;
    case 0x23:
      if (g->kind == GadgetKind::Popup) {  // the chosen entry's flag word (a device number)
        const Row* row = currentRow();
        *value = row ? row->flags : 0;
        return 0;
      }
      *value = word(g->maximum);
      return 0;
    case 0x13:
      // For a font grid current is a character code, so it is returned without a check against
      // rows.
      if (g->kind == GadgetKind::FontGridview) {  // the chosen character
        *value = word(g->current);
        return 0;
      }
      *value = g->attributes.count(attribute) ? g->attributes[attribute] : 0;
      return 0;
    case 0x24:
      *value = word(g->value);
      return 0;
    case 0x3F: {
      const Row* row = currentRow();
      *value = row ? row->flags : 0;
      return 0;
    }
    // Returns the word last stored by vgChangeElement, or 0 if the code was never set on this
    // gadget.
    default: {
      auto it = g->attributes.find(attribute);
      *value = it == g->attributes.end() ? 0 : it->second;
      return 0;
    }
  }
}

int vgEnableElement(VgHandle panel, VgHandle gadget) {
  VG_CALL(-1, panel, gadget);
  Gadget* g = gadgetOf(panel, gadget);
  if (!g) return -1;
  // Only the enabled field changes; value 2 in flags matters at creation and is not updated here.
  g->enabled = true;
  paintGadget(gadget);
  return 0;
}

int vgDisableElement(VgHandle panel, VgHandle gadget) {
  VG_CALL(-1, panel, gadget);
  Gadget* g = gadgetOf(panel, gadget);
  if (!g) return -1;
  g->enabled = false;
  paintGadget(gadget);
  return 0;
}

int vgActivateElement(VgHandle panel, VgHandle gadget) {
  VG_CALL(-1, panel, gadget);
  Gadget* g = gadgetOf(panel, gadget);
  if (!g) return -1;
  // The active mark of plain text buttons is one per panel; radio groups keep
  // one member on.
  std::vector<VgHandle> changed;
  // Collects the gadgets that must go off. A group match needs a nonzero group and bit 0x20000 on
  // both sides, and it is not limited to one panel. Text buttons are matched by panel instead. If
  // A and B share group 5 and A is on, activating B puts A into changed.
  for (auto& [id, other] : state().gadgets) {
    if (id == gadget || !other.active) continue;
    bool sameGroup = g->group != 0 && other.group == g->group && (g->flags & 0x20000) && (other.flags & 0x20000);
    bool samePanelMark = g->kind == GadgetKind::TextButton && other.kind == GadgetKind::TextButton &&
                         other.panel == g->panel;
    if (sameGroup || samePanelMark) {
      other.active = false;
      changed.push_back(id);
    }
  }
  g->active = true;
  // Painting waits until all marks are final, so no gadget is drawn from a half-updated group.
  for (VgHandle id : changed) paintGadget(id);
  paintGadget(gadget);
  return 0;
}

// Touches just this gadget. No other member of a radio group is switched on in its place, so the
// group can end up with none active.
int vgInactivateElement(VgHandle panel, VgHandle gadget) {
  VG_CALL(-1, panel, gadget);
  Gadget* g = gadgetOf(panel, gadget);
  if (!g) return -1;
  g->active = false;
  paintGadget(gadget);
  return 0;
}

// ---- list elements ----

static bool isTextElementKind(uint32_t kind) {
  uint32_t low = kind & 0xFFFF;
  return low != 0x202 && low != 0x210;
}

// Duplicates a string with its terminator using malloc, so that free in vgFreeGadgetListElement
// matches. Null means either a null source or no memory; the caller has to compare with the source
// to tell them apart.
static XCHAR* copyWide(const XCHAR* text) {
  if (!text) return nullptr;
  size_t n = wideLength(text);
  auto* copy = static_cast<XCHAR*>(std::malloc((n + 1) * sizeof(XCHAR)));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n * sizeof(XCHAR));
  copy[n] = 0;
  return copy;
}

// Makes an unlinked copy to be released with vgFreeGadgetListElement. Text kinds get their own
// strings; for the other kinds item and text2 still point to the same data as the source, which
// must therefore outlive the copy.
GadgetListElement* vgCopyGadgetListElement(const GadgetListElement* element) {
  VG_CALL(nullptr, element);
  if (!element) {
    errno = kErrBadHandle;
    return nullptr;
  }
  auto* copy = static_cast<GadgetListElement*>(std::calloc(1, sizeof(GadgetListElement)));
  if (!copy) {
    errno = kErrNoMemory;
    return nullptr;
  }
  *copy = *element;
  // The struct copy also took over the source's links, which would make the copy appear to be part
  // of the source's list.
  copy->link.next = nullptr;
  copy->link.prev = nullptr;
  // The node's data word leads back to its element, the same convention that
  // vgInsertGadgetListElement uses, so it must name the copy and not the source.
  copy->link.data = reinterpret_cast<uintptr_t>(copy);
  if (isTextElementKind(element->kind)) {
    copy->item = copyWide(static_cast<const XCHAR*>(element->item));
    copy->text2 = copyWide(element->text2);
    // Only a null copy of a non-null source counts as a failure. One string may have succeeded, so
    // both are freed; free accepts the null one.
    if ((element->item && !copy->item) || (element->text2 && !copy->text2)) {
      std::free(const_cast<void*>(copy->item));
      std::free(const_cast<XCHAR*>(copy->text2));
      std::free(copy);
      errno = kErrNoMemory;
      return nullptr;
    }
  }
  return copy;
}

// Passes the element's own link node to the list instead of a copy, so the element has to stay
// alive while it is linked.
int vgInsertGadgetListElement(GadgetListElement* element, NodeList* list) {
  VG_CALL(-1, element, list);
  if (!element || !list) return failErr(kErrBadHandle);
  if (!appendNodeWithData(list, &element->link, reinterpret_cast<uintptr_t>(element))) return failErr(kErrBadHandle);
  return 0;
}

// Frees the element and, for text kinds, its strings, which must therefore come from malloc as
// copyWide provides. It does not unlink, so take the element out of its list first. The kind must
// not change between copying and freeing, or shared data could be freed or owned strings left
// behind.
void vgFreeGadgetListElement(GadgetListElement* element) {
  VG_CALL_VOID(element);
  if (!element) return;
  if (isTextElementKind(element->kind)) {
    std::free(const_cast<void*>(element->item));
    std::free(const_cast<XCHAR*>(element->text2));
  }
  std::free(element);
}
