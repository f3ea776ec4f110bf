// Live and operator preview.
#pragma once
#include "enginecontext.h"

// The range source of an audio-only play, kept while an operator preview is
// active: the preview's inputs read their frames from it.
void keepPreviewRangeSource(EngineContext* ctx, PlayRangeSource source);
