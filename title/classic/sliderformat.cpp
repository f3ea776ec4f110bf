// Slider value texts of the editor's panels.
#include "sliderformat.h"

#include "edit.h"
#include "editorstate.h"
#include "qnvelmres.h"

namespace {

constexpr int kBufferSize = 50;

int32_t writeValue(XCHAR* out, const XCHAR* format, int32_t value) {
  if (value < 0) return snxprintf(out, kBufferSize, u"---");
  return snxprintf(out, kBufferSize, format, value);
}

// The marked text's common value of kind, or the slider's while it is dragged.
int32_t selectionPercent(int32_t kind, int32_t value, XCHAR* out) {
  if (sliderDragActive == 1 || !currentBox) return writeValue(out, u"%d%%", value);
  return writeValue(out, u"%d%%", getSelectionAttribute(kind, value));
}

}  // namespace

int32_t formatFontSize(int32_t value, XCHAR* out) {
  if (sliderDragActive == 1) return writeValue(out, u"%d", 5 * value);
  const int32_t steps = getSelectionAttribute(0, value);
  return writeValue(out, u"%d", steps < 0 ? -1 : 5 * steps);
}

int32_t formatGridStep(int32_t value, XCHAR* out) {
  if (value == 0) {
    const XCHAR* off = editorStrings ? resGetString(editorStrings, 2903) : nullptr;
    return snxprintf(out, kBufferSize, u"%ls", off ? off : u"");
  }
  return writeValue(out, u"%d", 2 * value);
}

int32_t formatWidthPercent(int32_t value, XCHAR* out) { return selectionPercent(1, value, out); }
int32_t formatTrackingPercent(int32_t value, XCHAR* out) { return selectionPercent(2, value, out); }
int32_t formatLineSpacingPercent(int32_t value, XCHAR* out) { return selectionPercent(3, value, out); }

void fontSizeText(long value, XCHAR* buffer) { formatFontSize(int32_t(value), buffer); }
void widthPercentText(long value, XCHAR* buffer) { formatWidthPercent(int32_t(value), buffer); }
void trackingPercentText(long value, XCHAR* buffer) { formatTrackingPercent(int32_t(value), buffer); }
void lineSpacingPercentText(long value, XCHAR* buffer) { formatLineSpacingPercent(int32_t(value), buffer); }
