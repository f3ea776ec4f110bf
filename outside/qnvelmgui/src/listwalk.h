// Walks and appends to the lists callers hand over: list library lists whose
// nodes open with a GadgetListLink.
#pragma once
#include "qnvelmgui.h"

namespace qngui {
GadgetListLink* listFirst(const void* list);
GadgetListLink* listNext(GadgetListLink* node);
void listAppend(void* list, GadgetListLink* node);
}  // namespace qngui
