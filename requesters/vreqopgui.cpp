// The operator settings GUI: the host's settings panel of an effect
// operator, one row per declared setting (popup, colour button, slider, text
// or area button, check box) in a rectangle of one of the host's panels. The
// host handles the gadgets' messages through the table the builder fills; a
// running operator changes a value through vreqChangeOpGuiGadget. Two GUIs can
// exist at once, in two slots.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"
#include "opbridge.h"
#include "qncommon/moderr.h"
#include "vmotion.h"
#include "vreqbase.h"
#include "xchar.h"

namespace vreq {

namespace {

constexpr char kLogSource[] = "src\\vreqOpGui";
constexpr char kPlaceholderName[] = "om_placeholder_ops";
constexpr int kRows = 5;
constexpr size_t kValueTextChars = 52;

int fail(int line, uint32_t number, int level = 4) {
  loggerMessage(level, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

int evenUp(int w) { return w + (w & 1); }

// Integer conversions only, at most two of them: an operator's format text
// comes from its resource file and is handed numbers, never strings.
bool numericFormat(const XCHAR* f) {
  int conversions = 0;
  for (; *f; ++f) {
    if (*f != u'%') continue;
    ++f;
    if (*f == u'%') continue;
    while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'0' || *f == u'#') ++f;
    while (*f >= u'0' && *f <= u'9') ++f;
    if (*f == u'l') ++f;
    if (*f != u'd' && *f != u'i' && *f != u'u' && *f != u'x' && *f != u'X') return false;
    if (++conversions > 2) return false;
  }
  return true;
}

std::u16string formatNumber(const XCHAR* format, long n, bool thousandths) {
  XCHAR text[kValueTextChars] = {};
  const XCHAR* f = format && numericFormat(format) ? format : u"%ld";
  if (thousandths) {
    snxsprintf(text, kValueTextChars, f, n / 1000, std::labs(n % 1000));
  } else {
    snxsprintf(text, kValueTextChars, f, n, 0L);
  }
  return text;
}

struct PopupList {
  NodeList list{};
  PopupList() { initList(&list); }
  ~PopupList() { freeNodeList(&list); }
};

}  // namespace

void freeNodeList(NodeList* list) {
  if (list == nullptr) return;
  for (Node* node = getFirstNode(list); node != nullptr; node = getFirstNode(list)) {
    if (node->data == 0) break;
    removeNode(list, node);
    std::free(node);
  }
}

namespace {

class OperatorGuiBuilder {
 public:
  OperatorGuiBuilder(VgHandle parent, int x, int y, int w, int h, OperatorRecord* op, OpGuiGadgetEntry* table,
                     const char* name, uint32_t flags)
      : parent_(parent), x_(x), y_(y), w_(w), h_(h), op_(op), table_(table), name_(name), flags_(flags) {}
  int build();

 private:
  int placeholder();
  const XCHAR* text(uint16_t id, int* error);
  int sliderTextWidth(const OpGadgetRecord& g, const XCHAR* format);
  int makeRow(int n, const OpGadgetRecord& g, int y);
  int fail(int line, uint32_t number, int level = 4);

  VgHandle parent_;
  int x_, y_, w_, h_;
  OperatorRecord* op_;
  OpGuiGadgetEntry* table_;
  const char* name_;
  uint32_t flags_;
  StringGroup strings_ = 0;
  ImagePool images_ = 0;
  VgHandle panel_ = 0;
  int labelW_ = 0, valueW_ = 0, x0_ = 0, rowH_ = 0;
  OpGuiSlot slot_{};
};

int OperatorGuiBuilder::fail(int line, uint32_t number, int level) {
  if (panel_ != 0) vgRemovePanel(panel_);
  panel_ = 0;
  if (strings_ != 0) resFreeStrings(strings_);
  if (images_ != 0) resFreeImages(images_);
  strings_ = 0;
  images_ = 0;
  return vreq::fail(line, number, level);
}

// A label or format text of the operator's own table; 0 for id 0.
const XCHAR* OperatorGuiBuilder::text(uint16_t id, int* error) {
  if (id == 0) return nullptr;
  if (strings_ == 0) {
    *error = 0x15;
    return nullptr;
  }
  const XCHAR* t = resGetString(strings_, id);
  if (t == nullptr) *error = 0x16;
  return t;
}

int OperatorGuiBuilder::placeholder() {
  const HostFunctionTable& h = library().host;
  uint32_t id = 165;
  const XCHAR* missingName = nullptr;
  if (h.nslGetMissingFX != nullptr) {
    if (const NslMissingFX* info = h.nslGetMissingFX(opGetUniqueID(op_))) {
      const uint32_t effect = info->effect, group = info->group;
      id = 164;
      if (effect != 0 && h.mainGetOperatorName != nullptr) missingName = h.mainGetOperatorName(effect, group);
      if (missingName != nullptr) id = 163;
    }
  }
  // The toolkit may keep the text it is given for the box.
  static XCHAR message[502];
  message[0] = 0;
  const XCHAR* format = vreqGetVelmReqString(id);
  if (format != nullptr) {
    if (id == 163) {
      snxsprintf(message, 502, format, missingName);
    } else {
      xcsncpy(message, format, 501);
    }
  }
  vgBoxText(parent_, message, x_, y_, w_, h_, 0x12);
  return 0;
}

int OperatorGuiBuilder::sliderTextWidth(const OpGadgetRecord& g, const XCHAR* format) {
  if (g.u.slider.valueTextWidth != 0) return g.u.slider.valueTextWidth;
  const bool thousandths = (g.flags & 0x10) != 0;
  const int32_t lo = g.u.slider.minimum, hi = g.u.slider.maximum;
  std::vector<long> samples = {lo, hi, static_cast<long>(lo) + 1};
  if (thousandths) samples.push_back(static_cast<long>(hi) - 1);
  const int pad = 2 * vgConvertWidth(4);
  int widest = 0;
  for (long v : samples) {
    std::u16string t;
    XCHAR buffer[kValueTextChars] = {};
    if (g.flags & 0x1) {
      vgSliderCallbackFramesTime(v, buffer);
      t = buffer;
    } else if (g.u.slider.valueTextCallback != nullptr) {
      if (g.flags & 0x2) {
        reinterpret_cast<GadgetValueTextHook>(g.u.slider.valueTextCallback)(v, buffer);
        buffer[kValueTextChars - 1] = 0;
        t = buffer;
      } else {
        t = formatNumber(format, reinterpret_cast<GadgetValueNumberHook>(g.u.slider.valueTextCallback)(v), thousandths);
      }
    } else if (format != nullptr) {
      t = formatNumber(format, v, thousandths);
    } else {
      continue;
    }
    widest = std::max(widest, evenUp(vgTextLength(t.c_str()) + pad));
  }
  return widest;
}

int OperatorGuiBuilder::makeRow(int n, const OpGadgetRecord& g, int y) {
  int error = 0;
  const XCHAR* label = text(g.labelId, &error);
  if (error != 0) return fail(__LINE__, error);
  GadgetExtension* ext = vgAllocGadExt();
  if (ext == nullptr) return fail(__LINE__, 0x0D);
  const int u2 = vgConvertWidth(2), u6 = vgConvertWidth(6), g32 = vgConvertGadgetWidth(32);
  VgHandle gadget = 0;
  switch (g.type) {
    case 0: {
      PopupList entries;
      const uint32_t* items = g.u.popup.items;
      for (size_t i = 0; items != nullptr && items[i] != 0; ++i) {
        auto* e = static_cast<GadgetListElement*>(std::calloc(1, sizeof(GadgetListElement)));
        if (e == nullptr) {
          vgFreeGadExt(ext);
          return fail(__LINE__, 0x0D, 3);
        }
        appendNodeWithData(&entries.list, &e->link, reinterpret_cast<uintptr_t>(e));
        if (g.flags & 0x1) {
          if (items[i] > 11) {
            vgFreeGadExt(ext);
            return fail(__LINE__, 0x17);
          }
          e->kind = 0x202;
          const ResImage* image = resGetImage(vgGetGuiResource(), items[i] == 11 ? 33 : 20 + items[i]);
          if (image == nullptr) {
            vgFreeGadExt(ext);
            return fail(__LINE__, 0x18);
          }
          e->item = image;
        } else if (g.flags & 0x2) {
          if (images_ == 0) {
            vgFreeGadExt(ext);
            return fail(__LINE__, 0x19);
          }
          e->kind = 0x202;
          e->item = resGetImage(images_, items[i]);
          if (e->item == nullptr) {
            vgFreeGadExt(ext);
            return fail(__LINE__, 0x18);
          }
        } else {
          e->kind = 0x201;
          e->item = strings_ != 0 ? resGetString(strings_, items[i]) : nullptr;
          if (e->item == nullptr) {
            vgFreeGadExt(ext);
            return fail(__LINE__, 0x16);
          }
        }
      }
      ext->labelWidth = static_cast<uint16_t>(labelW_);
      gadget = vgAddPopup(panel_, x0_, y, w_ - x0_, rowH_, &entries.list, static_cast<uint16_t>(g.u.popup.index), label,
                          (flags_ & 0x1) ? 0x30000 : 0x20000, ext);
      break;
    }
    case 1:
      ext->labelWidth = static_cast<uint16_t>(labelW_);
      gadget = vgAddPaletteButton(panel_, x0_, y, 2 * g32 + u2, rowH_, label, g.u.palette.colour, 0, ext);
      break;
    case 2: {
      const XCHAR* format = text(g.u.slider.formatId, &error);
      if (error != 0) {
        vgFreeGadExt(ext);
        return fail(__LINE__, error);
      }
      uint32_t flags = (g.flags & 0x2) ? 0x20000 : 0xA0000;
      if (format != nullptr && !numericFormat(format)) format = u"%ld";
      ext->labelWidth = static_cast<uint16_t>(valueW_);
      ext->valueNumber = reinterpret_cast<GadgetValueNumberHook>(g.u.slider.valueTextCallback);
      if (g.flags & 0x1) {
        ext->valueText = vgSliderCallbackFramesTime;
        flags &= ~0x80000u;
        format = nullptr;
      }
      long maximum = g.u.slider.maximum;
      if (g.flags & 0x8) {
        // Given for 25 frames a second; without an open engine it stays as given.
        const EngineHandle engine = vmOpen2(0, 0, 0);
        if (engine != 0) maximum = static_cast<long>(vmGetFramesPerSecond(engine, 0)) * maximum / 25;
      }
      if (g.flags & 0x10) flags |= 0x200000;
      const int width = valueW_ == 0 ? w_ - x0_ : w_ - x0_ - (u6 + valueW_);
      gadget = vgAddSlider(panel_, x0_, y, width, rowH_, g.u.slider.minimum, maximum, g.u.slider.value, label, format,
                           flags | 0x10000, ext);
      break;
    }
    case 3:
    case 4:
      gadget = vgAddTextButton(panel_, 0, y, w_, rowH_, label ? label : u"", 0, nullptr);
      if (g.type == 3) slot_.extendedArea[n] = 0;
      break;
    case 5:
      ext->label = label;
      ext->labelWidth = static_cast<uint16_t>(labelW_);
      gadget = vgAddCheckBox(panel_, x0_, y, g32, rowH_, g.u.check.value != 0 ? 1 : 0, 0, ext);
      break;
  }
  vgFreeGadExt(ext);
  if (gadget == 0) return fail(__LINE__, 0x0A);
  table_[n] = slot_.entries[n] = {g.type, gadget, const_cast<OpGadgetRecord*>(&g)};
  vgChangeElement(panel_, gadget, 0x39, u'1' + n, 0);
  return 0;
}

int OperatorGuiBuilder::build() {
  OpGuiSlot& slot = library().opGuiSlots[(flags_ & 0x2) ? 1 : 0];
  if (slot.panel != 0) return vreq::fail(__LINE__, 0x13);
  if (parent_ == 0) return vreq::fail(__LINE__, 0x12);
  if (op_ == nullptr) return vreq::fail(__LINE__, 0x14);
  if (name_ == nullptr) return vreq::fail(__LINE__, 0x25);
  if (std::strcmp(name_, kPlaceholderName) == 0) return placeholder();

  const int u2 = vgConvertWidth(2), u4 = vgConvertWidth(4), u6 = vgConvertWidth(6), g32 = vgConvertGadgetWidth(32);
  rowH_ = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  bool fitsColumns = w_ >= 49 * g32 + 48 * u2;
  for (int k = 1; k <= 49 && !fitsColumns; ++k) fitsColumns = w_ == g32 * k + u2 * (k - 1);
  if (!fitsColumns) loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");

  strings_ = resLoadStrings(name_);
  images_ = resLoadImages(name_);
  const OpGadgetRecord* records[kRows] = {};
  int rows = 0;
  for (int n = 0; n < kRows; ++n) {
    uint32_t value = 0;
    if (opGetStartupTagValue(op_, OP_TAG_GADGET + n, &value) == 0 && value != 0) {
      ++rows;
      records[n] = reinterpret_cast<const OpGadgetRecord*>(static_cast<uintptr_t>(value));
    }
  }
  // Tag values carry pointers: read them at their full width.
  for (const OperatorInfoTag* t = op_->privateList ? op_->privateList : op_->infoList; t && t->tag != 0; ++t) {
    if (t->tag >= OP_TAG_GADGET && t->tag < OP_TAG_GADGET + kRows && t->value != 0)
      records[t->tag - OP_TAG_GADGET] = reinterpret_cast<const OpGadgetRecord*>(t->value);
  }
  if (rows == 0) {
    if (strings_ != 0) resFreeStrings(strings_);
    if (images_ != 0) resFreeImages(images_);
    return 0;
  }
  if (h_ < rows * rowH_ + (rows - 1) * u4) return fail(__LINE__, 0x03);

  for (const OpGadgetRecord* g : records) {
    if (g == nullptr) continue;
    if (g->type > 5) {
      loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
      continue;
    }
    int error = 0;
    if (g->type != 3 && g->type != 4) {
      if (const XCHAR* label = text(g->labelId, &error))
        labelW_ = std::max(labelW_, evenUp(vgTextLength(label) + 2 * u4));
      if (error != 0) return fail(__LINE__, error);
    }
    if (g->type == 2) {
      const XCHAR* format = text(g->u.slider.formatId, &error);
      if (error != 0) return fail(__LINE__, error);
      valueW_ = std::max(valueW_, sliderTextWidth(*g, format));
    }
  }
  if (w_ - valueW_ - labelW_ < 110) labelW_ = std::max(0, w_ - valueW_ - 110);

  panel_ = vgAddPanel(parent_, x_, y_, w_, h_, 8, 0);
  if (panel_ == 0) return fail(__LINE__, 0x0C);
  if (labelW_ != 0) {
    x0_ = (u2 + g32) * ((u6 + labelW_) / (g32 + u2) + 1);
    labelW_ = x0_ - u6;
  }
  int y = ((h_ - rows * rowH_ - (rows - 1) * u4) / 2) & ~1;
  for (int n = 0; n < kRows; ++n) {
    const OpGadgetRecord* g = records[n];
    if (g == nullptr || g->type > 5) {
      if (g != nullptr) loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
      table_[n] = slot_.entries[n] = {0, 0, nullptr};
      continue;
    }
    if (makeRow(n, *g, y) != 0) return -1;
    y += rowH_ + u4;
  }
  slot_.panel = panel_;
  slot_.images = images_;
  slot = slot_;
  if (strings_ != 0) resFreeStrings(strings_);
  return 0;
}

void removeOperatorGui(int which) {
  OpGuiSlot& slot = library().opGuiSlots[which];
  if (slot.panel == 0) return;
  vgRemovePanel2(slot.panel);
  if (slot.images != 0) resFreeImages(slot.images);
  slot = OpGuiSlot{};
}

}  // namespace

}  // namespace vreq

using namespace vreq;

int32_t vreqBuildOpGuiNew2(VgHandle parent, int16_t x, int16_t y, int16_t width, int16_t height, OperatorRecord* op,
                           OpGuiGadgetEntry* table, const char* resourceName, uint32_t flags) {
  if (table == nullptr) return fail(__LINE__, 0x01);
  OperatorGuiBuilder builder(parent, x, y, width, height, op, table, resourceName, flags);
  return builder.build();
}

int32_t vreqBuildOpGuiNew(VgHandle parent, int16_t x, int16_t y, int16_t width, int16_t height, OperatorRecord* op,
                          OpGuiGadgetEntry* table, const char* resourceName) {
  return vreqBuildOpGuiNew2(parent, x, y, width, height, op, table, resourceName, 0);
}

void vreqRemoveOpGui(void) { removeOperatorGui(0); }

void vreqRemoveOpGuiNew2(uint32_t flags) { removeOperatorGui((flags & 0x2) ? 1 : 0); }

int32_t vreqChangeOpGuiGadget(uint32_t index, int32_t value) {
  const OpGuiSlot& slot = library().opGuiSlots[0];
  if (index > 4 || slot.panel == 0 || slot.entries[index].gadget == 0 || slot.entries[index].type > 5) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return -1;
  }
  const OpGuiGadgetEntry& e = slot.entries[index];
  OpGadgetRecord* g = e.record;
  switch (e.type) {
    case 0: {
      int32_t count = 0;
      while (g->u.popup.items != nullptr && g->u.popup.items[count] != 0) ++count;
      if (value < 0 || value >= count) break;
      vgChangeElement(slot.panel, e.gadget, 66, static_cast<uintptr_t>(value), 1);
      g->u.popup.index = value;
      return 0;
    }
    case 1:
      vgChangeElement(slot.panel, e.gadget, 5, static_cast<uint32_t>(value), 1);
      g->u.palette.colour = static_cast<uint32_t>(value);
      return 0;
    case 2:
      if (value < g->u.slider.minimum || value > g->u.slider.maximum) break;
      vgChangeElement(slot.panel, e.gadget, 40, static_cast<uintptr_t>(static_cast<intptr_t>(value)), 1);
      g->u.slider.value = value;
      return 0;
    case 3:
      library().opGuiSlots[0].extendedArea[index] = static_cast<uint32_t>(value);
      return -1;
    case 5:
      if (value != 0 && value != 1) break;
      vgChangeElement(slot.panel, e.gadget, 68, static_cast<uintptr_t>(value), 1);
      g->u.check.value = value;
      return 0;
    default:
      break;
  }
  loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
  return -1;
}

uint32_t vreqOpGuiAreaGadgetGetExtArea(const OpGadgetRecord* record) {
  const OpGuiSlot& slot = library().opGuiSlots[0];
  if (slot.panel == 0 || record == nullptr) return 0;
  for (int n = 0; n < kRows; ++n)
    if (slot.entries[n].record == record) return slot.extendedArea[n];
  return 0;
}
