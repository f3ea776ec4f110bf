// The value texts of the editor's sliders, called by the toolkit with the
// slider's value and a buffer of at least 50 code units; each returns the
// length written. While a slider is dragged they show the slider's own value,
// otherwise the common value of the marked text ("---" when it differs).
#pragma once

#include <cstdint>

#include "xchar.h"

int32_t formatFontSize(int32_t value, XCHAR* out);
int32_t formatGridStep(int32_t value, XCHAR* out);
int32_t formatWidthPercent(int32_t value, XCHAR* out);
int32_t formatTrackingPercent(int32_t value, XCHAR* out);
int32_t formatLineSpacingPercent(int32_t value, XCHAR* out);

// The same as the toolkit's value-text hooks.
void fontSizeText(long value, XCHAR* buffer);
void widthPercentText(long value, XCHAR* buffer);
void trackingPercentText(long value, XCHAR* buffer);
void lineSpacingPercentText(long value, XCHAR* buffer);
