#include <gtest/gtest.h>

#include <vector>

#include "qnlstlib.h"

namespace {

struct Item {
  Node link;
  int value;
};

class NodeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initList(&list);
    for (int i = 0; i < 5; ++i) items[i].value = i + 1;
  }

  // The values front to back, checked against a walk back to front so that a
  // broken prev link shows up as well as a broken next link.
  std::vector<int> values() {
    std::vector<int> forward, backward;
    for (Node* n = getFirstNode(&list); n; n = getNextNode(n)) forward.push_back(reinterpret_cast<Item*>(n)->value);
    for (Node* n = getLastNode(&list); n; n = getPreviousNode(n)) backward.insert(backward.begin(), reinterpret_cast<Item*>(n)->value);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.size(), countNodes(&list));
    return forward;
  }

  NodeList list;
  Item items[5];
};

}  // namespace

TEST_F(NodeListTest, AppendWalkAndPositions) {
  EXPECT_EQ(getFirstNode(&list), nullptr);
  EXPECT_EQ(countNodes(&list), 0u);
  for (Item& item : items) ASSERT_EQ(appendNodeWithData(&list, &item.link, reinterpret_cast<uintptr_t>(&item)), &item.link);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(items[2].link.data, reinterpret_cast<uintptr_t>(&items[2]));

  EXPECT_EQ(getNthNode(&list, 1), &items[0].link);
  EXPECT_EQ(getNthNode(&list, 5), &items[4].link);
  for (int outside : {0, -1, 6, 1 << 30}) EXPECT_EQ(getNthNode(&list, outside), nullptr) << outside;

  EXPECT_EQ(findNodePosition(&list, &items[0].link), 1u);
  EXPECT_EQ(findNodePosition(&list, &items[4].link), 5u);
  Item stranger{};
  EXPECT_EQ(findNodePosition(&list, &stranger.link), 0u);
  EXPECT_EQ(findNodePosition(&list, nullptr), 0u);
}

TEST_F(NodeListTest, RemovingKeepsBothDirectionsConsistent) {
  for (Item& item : items) appendNode(&list, &item.link);
  EXPECT_EQ(removeNode(&list, &items[2].link), &items[2].link);  // middle
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_EQ(removeNode(&list, &items[4].link), &items[4].link);  // last
  EXPECT_EQ(removeFirstNode(&list), &items[0].link);
  EXPECT_EQ(values(), (std::vector<int>{2, 4}));
  EXPECT_EQ(items[0].link.next, nullptr);
  // A node that is not in the list leaves it alone.
  EXPECT_EQ(removeNode(&list, &items[0].link), nullptr);
  EXPECT_EQ(values(), (std::vector<int>{2, 4}));
  removeFirstNode(&list);
  // Removing the only node empties the head at both ends.
  EXPECT_EQ(removeNode(&list, &items[3].link), &items[3].link);
  EXPECT_EQ(getFirstNode(&list), nullptr);
  EXPECT_EQ(getLastNode(&list), nullptr);
  EXPECT_EQ(countNodes(&list), 0u);
  EXPECT_EQ(removeFirstNode(&list), nullptr);
  // The emptied list works again.
  appendNode(&list, &items[1].link);
  EXPECT_EQ(values(), (std::vector<int>{2}));
}

TEST_F(NodeListTest, InsertAfterFrontMiddleAndLast) {
  insertNodeAfter(&list, nullptr, &items[2].link);   // into an empty list
  insertNodeAfter(&list, nullptr, &items[0].link);   // null anchor: the front
  insertNodeAfter(&list, &items[0].link, &items[1].link);
  insertNodeAfter(&list, &items[2].link, &items[4].link);  // after the last
  EXPECT_EQ(getLastNode(&list), &items[4].link);
  insertNodeAfter(&list, &items[2].link, &items[3].link);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3, 4, 5}));
  // An anchor of no list, or the node itself, is refused.
  Item stranger{};
  Item loose{};
  EXPECT_EQ(insertNodeAfter(&list, &stranger.link, &loose.link), nullptr);
  EXPECT_EQ(insertNodeAfter(&list, &items[1].link, &items[1].link), nullptr);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(NodeListNulls, NullArgumentsAreRefused) {
  Node n{};
  EXPECT_EQ(initList(nullptr), nullptr);
  EXPECT_EQ(getFirstNode(nullptr), nullptr);
  EXPECT_EQ(getNextNode(nullptr), nullptr);
  EXPECT_EQ(getNthNode(nullptr, 1), nullptr);
  EXPECT_EQ(countNodes(nullptr), 0u);
  EXPECT_EQ(appendNode(nullptr, &n), nullptr);
  EXPECT_EQ(removeFirstNode(nullptr), nullptr);
  NodeList list;
  initList(&list);
  EXPECT_EQ(appendNode(&list, nullptr), nullptr);
  EXPECT_EQ(countNodes(&list), 0u);
}
