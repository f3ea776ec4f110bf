/* The list library: intrusive doubly linked lists.
 *
 * A record that lives in a list starts with a Node (its link header: next,
 * previous and a data word the owner uses, usually pointing at the record
 * itself). A NodeList is the list head. On the 32-bit system these were 12
 * and 16 bytes; here they hold native pointers, and stored records that embed
 * them write slot words through their own codecs.
 *
 * Positions are 1-based. Null arguments are refused: a lookup answers null
 * (or 0), an edit answers null and changes nothing. A node belongs to at most
 * one list at a time; removing it clears its links and keeps its data word.
 */
#ifndef QNLSTLIB_H
#define QNLSTLIB_H
#include <stdint.h>
#include "qnapi.h"

typedef struct Node {
  struct Node* next;
  struct Node* prev;
  uintptr_t data;
} Node;

typedef struct NodeList {
  Node* first;
  Node* last;
  uint32_t count;
  uint32_t reserved;
} NodeList;

QN_BEGIN_DECLS
/* Empties the head (the nodes it held are not touched). */
QN_EXPORT NodeList* initList(NodeList* list);
QN_EXPORT Node* getFirstNode(const NodeList* list);
QN_EXPORT Node* getLastNode(const NodeList* list);
/* Null after the last node (and before the first). */
QN_EXPORT Node* getNextNode(const Node* node);
QN_EXPORT Node* getPreviousNode(const Node* node);
/* Node n, counting from 1; null for n < 1 or n > countNodes(list). */
QN_EXPORT Node* getNthNode(const NodeList* list, int n);
QN_EXPORT uint32_t countNodes(const NodeList* list);
/* 1-based position of node in list, 0 when it is null or not in the list. */
QN_EXPORT uint32_t findNodePosition(const NodeList* list, const Node* node);
/* Append at the end; the WithData form also sets the data word. */
QN_EXPORT Node* appendNode(NodeList* list, Node* node);
QN_EXPORT Node* appendNodeWithData(NodeList* list, Node* node, uintptr_t data);
/* Unlinks node from list; null when node is visibly not a member. */
QN_EXPORT Node* removeNode(NodeList* list, Node* node);
/* Unlinks and answers the first node, null for an empty list. */
QN_EXPORT Node* removeFirstNode(NodeList* list);
/* Links node after anchor; a null anchor puts node at the front. */
QN_EXPORT Node* insertNodeAfter(NodeList* list, Node* anchor, Node* node);
QN_END_DECLS
#endif
