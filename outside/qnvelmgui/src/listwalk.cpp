// List access for the toolkit. The head is the list library's: first node,
// last node, node count.
#include "listwalk.h"

#include <cstdint>

namespace qngui {
namespace {
struct ListHead {
  GadgetListLink* first;
  GadgetListLink* last;
  uint32_t count;
};
}  // namespace

GadgetListLink* listFirst(const void* list) {
  return list ? static_cast<const ListHead*>(list)->first : nullptr;
}

GadgetListLink* listNext(GadgetListLink* node) { return node ? node->next : nullptr; }

void listAppend(void* list, GadgetListLink* node) {
  auto* head = static_cast<ListHead*>(list);
  node->next = nullptr;
  node->previous = head->last;
  if (head->last) {
    head->last->next = node;
  } else {
    head->first = node;
  }
  head->last = node;
  head->count++;
}
}  // namespace qngui
