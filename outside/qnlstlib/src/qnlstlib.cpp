#include "qnlstlib.h"

namespace {

// A cheap membership test that needs no walk: a node's neighbours, or the head
// where it has none, must point back at it. It keeps a stray node from
// corrupting the head; a node of another list in the middle still passes.
bool linkedInto(const NodeList* list, const Node* node) {
  bool front = node->prev == nullptr ? list->first == node : node->prev->next == node;
  bool back = node->next == nullptr ? list->last == node : node->next->prev == node;
  return front && back;
}

}  // namespace

NodeList* initList(NodeList* list) {
  if (list == nullptr) return nullptr;
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
  list->reserved = 0;
  return list;
}

Node* getFirstNode(const NodeList* list) { return list ? list->first : nullptr; }

Node* getLastNode(const NodeList* list) { return list ? list->last : nullptr; }

Node* getNextNode(const Node* node) { return node ? node->next : nullptr; }

Node* getPreviousNode(const Node* node) { return node ? node->prev : nullptr; }

Node* getNthNode(const NodeList* list, int n) {
  if (list == nullptr || n < 1 || static_cast<uint32_t>(n) > list->count) return nullptr;
  Node* node = list->first;
  for (int i = 1; i < n && node != nullptr; ++i) node = node->next;
  return node;
}

uint32_t countNodes(const NodeList* list) { return list ? list->count : 0; }

uint32_t findNodePosition(const NodeList* list, const Node* node) {
  if (list == nullptr || node == nullptr) return 0;
  uint32_t position = 1;
  for (const Node* n = list->first; n != nullptr; n = n->next, ++position) {
    if (n == node) return position;
  }
  return 0;
}

Node* appendNode(NodeList* list, Node* node) { return insertNodeAfter(list, list ? list->last : nullptr, node); }

Node* appendNodeWithData(NodeList* list, Node* node, uintptr_t data) {
  if (list == nullptr || node == nullptr) return nullptr;
  node->data = data;
  return appendNode(list, node);
}

Node* removeNode(NodeList* list, Node* node) {
  if (list == nullptr || node == nullptr || list->count == 0 || !linkedInto(list, node)) return nullptr;
  if (node->prev) node->prev->next = node->next;
  else list->first = node->next;
  if (node->next) node->next->prev = node->prev;
  else list->last = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
  --list->count;
  return node;
}

Node* removeFirstNode(NodeList* list) { return list ? removeNode(list, list->first) : nullptr; }

Node* insertNodeAfter(NodeList* list, Node* anchor, Node* node) {
  if (list == nullptr || node == nullptr || node == anchor) return nullptr;
  if (anchor != nullptr && !linkedInto(list, anchor)) return nullptr;
  Node* after = anchor ? anchor->next : list->first;
  node->prev = anchor;
  node->next = after;
  if (anchor) anchor->next = node;
  else list->first = node;
  if (after) after->prev = node;
  else list->last = node;
  ++list->count;
  return node;
}
