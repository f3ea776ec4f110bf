// Named lists: their stored files read and written by Python as an outside
// reader and writer, the lookup by display name in the lists directory, the
// selected-string calls and the calls that add strings.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/filesizelimit.h"
#include "logger_capture.h"
#include "qnvelmgui_driver.h"
#include "qnzxtoollib.h"
#include "vreq_test_support.h"
#include "vreqbase.h"
#include "vreqliststrings.h"

namespace {

using namespace vreqtest;

constexpr uint32_t kModule = 0x1330000;

std::string hexUnits(const std::u16string& text) {
  std::string out;
  char buf[8];
  for (char16_t u : text) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

std::string listCheck(const std::vector<std::string>& args) {
  std::string command = python() + " " + sourceDir() + "/tests/requesters/list_check.py";
  for (const auto& a : args) command += " '" + a + "'";
  int status = 0;
  std::string out = run(command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

struct Entry {
  std::u16string text;
  bool selected;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << hexUnits(e.text) << (e.selected ? "*" : "");
}

std::vector<Entry> memoryList() {
  std::vector<Entry> out;
  for (Node* n = getFirstNode(&vreq::sharedListEntries()); GadgetListElement* e = vreq::listElement(n);
       n = getNextNode(n)) {
    EXPECT_EQ(e->kind & ~GADGET_LIST_SELECTED, 0x101u);
    out.push_back({static_cast<const XCHAR*>(e->item), (e->kind & GADGET_LIST_SELECTED) != 0});
  }
  return out;
}

class VreqListStrings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { home_ = new TempHome; }
  static void TearDownTestSuite() { delete home_; }
  void SetUp() override {
    qnguiReset();
    loggerCaptureClear();
    vreq::freeListEntries();
    fs::remove_all(lists());
    fs::create_directories(lists());
  }
  void TearDown() override { vreq::freeListEntries(); }

  static fs::path lists() { return home_->root() / "velmorande/save/vglists"; }

  // A named list made from outside: the name file by the tool library, the
  // list file by Python.
  static void storeList(const std::string& shortName, const std::u16string& displayName,
                        const std::vector<std::string>& entries) {
    ASSERT_EQ(zxtlUcFnWriteUcn(lists().c_str(), shortName.c_str(), displayName.c_str()), 0);
    std::vector<std::string> args{"write", (lists() / (shortName + ".lst")).string()};
    args.insert(args.end(), entries.begin(), entries.end());
    listCheck(args);
  }

  // The stored list of the display name as Python reads it: "hex word" lines.
  static std::string storedAsPython(const std::string& shortName) {
    return listCheck({"read", (lists() / (shortName + ".lst")).string()});
  }

  static std::vector<std::string> filesOfLists() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(lists())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static size_t logged(int level) {
    size_t n = 0;
    for (const LogEvent& e : loggerCapturedFor(kModule))
      if (e.level == level && e.file == "src\\vreqListRequest") ++n;
    return n;
  }

  static TempHome* home_;
};

TempHome* VreqListStrings::home_ = nullptr;

TEST_F(VreqListStrings, SavedListIsByteExactBesideItsNameFile) {
  ASSERT_EQ(vreqAddListString(u"A", 1), 0);
  ASSERT_EQ(vreqAddListString(u"BC", 0), 0);
  ASSERT_EQ(vreq::saveNamedList(u"Fruits"), 0);

  EXPECT_EQ(filesOfLists(), (std::vector<std::string>{"Fruits_0001.lst", "Fruits_0001.ucn"}));
  EXPECT_EQ(readBytes(lists() / "Fruits_0001.lst"),
            (std::vector<uint8_t>{0x41, 0, 0, 0, 1, 0, 0, 0, 0x42, 0, 0x43, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(listCheck({"name", (lists() / "Fruits_0001.ucn").string()}), hexUnits(u"Fruits") + "\n");

  // A second save finds the list by its name and replaces only its list file.
  vreq::freeListEntries();
  ASSERT_EQ(vreqAddListString(u"D", 1), 0);
  ASSERT_EQ(vreq::saveNamedList(u"Fruits"), 0);
  EXPECT_EQ(filesOfLists(), (std::vector<std::string>{"Fruits_0001.lst", "Fruits_0001.ucn"}));
  EXPECT_EQ(storedAsPython("Fruits_0001"), "0044 1\n");
}

TEST_F(VreqListStrings, BytesOfLineFeedsAreStoredAsTheTextModeStoresThem) {
  // Units whose low or high byte is 0x0A gain a 0x0D before that byte.
  const std::u16string texts[] = {u"\u010A", u"\u0A41", u"x\u0A0Ay", u"\u000D\u000A\u000Dz", u"\u0D41"};
  for (const std::u16string& text : texts) ASSERT_EQ(vreqAddListString(text.c_str(), 0), 0);
  ASSERT_EQ(vreq::saveNamedList(u"Feeds"), 0);

  std::vector<uint8_t> logical;
  for (const std::u16string& text : texts) {
    for (char16_t u : text) logical.insert(logical.end(), {uint8_t(u & 0xFF), uint8_t(u >> 8)});
    logical.insert(logical.end(), {0, 0, 0, 0, 0, 0});
  }
  std::vector<uint8_t> expected;
  for (uint8_t b : logical) {
    if (b == 0x0A) expected.push_back(0x0D);
    expected.push_back(b);
  }
  EXPECT_EQ(readBytes(lists() / "Feeds_0001.lst"), expected);

  std::string python;
  for (const std::u16string& text : texts) python += hexUnits(text) + " 0\n";
  EXPECT_EQ(storedAsPython("Feeds_0001"), python);

  vreq::freeListEntries();
  ASSERT_EQ(vreq::loadNamedList(u"Feeds", true), 0);
  std::vector<Entry> back;
  for (const std::u16string& text : texts) back.push_back({text, false});
  EXPECT_EQ(memoryList(), back);
}

TEST_F(VreqListStrings, StoredFilesReadAsTheFormatSays) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // list_check.py write items
    std::string trailing;              // raw bytes appended after them
    std::vector<Entry> expected;
  };
  const std::string longText(3100 * 4, '7');  // 3,100 units U+7777
  const Case cases[] = {
      {"selection words", {"0041:1", "0042:2", "0043:0", "0044:257"}, "",
       {{u"A", true}, {u"B", false}, {u"C", false}, {u"D", false}}},
      {"a text of the unit 0 alone is empty", {":1", "0045:0"}, "", {{u"", true}, {u"E", false}}},
      {"a final line feed is dropped once", {"0041000a:0", "000a000a:1"}, "", {{u"A", false}, {u"\n", true}}},
      {"a byte 0x1A ends the list", {"0041:1", "0042011a0043:1", "0044:1"}, "", {{u"A", true}}},
      {"a text cut short is dropped", {"0041:1"}, std::string("\x42\x00\x43", 3), {{u"A", true}}},
      {"a selection word cut short reads as not selected", {"0041:1"}, std::string("\x42\x00\x00\x00\x01", 5),
       {{u"A", true}, {u"B", false}}},
      {"a lone carriage return stays", {"0d41:1"}, std::string("\x0d\x00\x00\x00\x00\x00\x00\x00", 8),
       {{u"\u0D41", true}, {u"\u000D", false}}},
      {"a text past the buffer keeps its first 3,001 units", {longText + ":1"}, "",
       {{std::u16string(3001, u'\u7777'), true}}},
      {"an empty file", {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vreq::freeListEntries();
    fs::remove_all(lists());
    fs::create_directories(lists());
    storeList("case", u"Case", c.entries);
    if (!c.trailing.empty()) {
      std::vector<uint8_t> bytes = readBytes(lists() / "case.lst");
      bytes.insert(bytes.end(), c.trailing.begin(), c.trailing.end());
      writeBytes(lists() / "case.lst", bytes);
    }
    ASSERT_EQ(vreq::loadNamedList(u"Case", true), 0);
    EXPECT_EQ(memoryList(), c.expected);
    // Without keepSelection every string comes in not selected.
    vreq::freeListEntries();
    ASSERT_EQ(vreq::loadNamedList(u"Case", false), 0);
    for (const Entry& e : memoryList()) EXPECT_FALSE(e.selected);
  }
}

TEST_F(VreqListStrings, SelectedStringsComeBackInListOrder) {
  storeList("abc", u"Letters", {"0041:1", "0042:0", "0043:1"});
  int32_t handle = vreqLoadSelectedListStrings(u"Letters");
  ASSERT_EQ(handle, 1);
  const XCHAR* s = vreqGetFirstSelectedListString(handle);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s), u"A");
  s = vreqGetNextSelectedListString(handle);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s), u"C");
  EXPECT_EQ(vreqGetNextSelectedListString(handle), nullptr);
  // The cursor stays on C: the first call starts over.
  EXPECT_EQ(std::u16string(vreqGetFirstSelectedListString(handle)), u"A");

  loggerCaptureClear();
  for (int32_t wrong : {0, 2, -1}) {
    EXPECT_EQ(vreqGetFirstSelectedListString(wrong), nullptr);
    EXPECT_EQ(vreqGetNextSelectedListString(wrong), nullptr);
    vreqFreeSelectedListStrings(wrong);
  }
  EXPECT_EQ(logged(4), 9u);
  EXPECT_EQ(memoryList().size(), 3u);  // a wrong handle frees nothing

  vreqFreeSelectedListStrings(handle);
  EXPECT_TRUE(memoryList().empty());
  EXPECT_EQ(vreqGetNextSelectedListString(handle), nullptr);
  EXPECT_EQ(vreqGetFirstSelectedListString(handle), nullptr);

  // A name no list carries loads as an empty list.
  EXPECT_EQ(vreqLoadSelectedListStrings(u"Nobody"), 1);
  EXPECT_EQ(vreqGetFirstSelectedListString(1), nullptr);
  // Null and empty names are refused and change nothing.
  loggerCaptureClear();
  EXPECT_EQ(vreqLoadSelectedListStrings(nullptr), 0);
  EXPECT_EQ(vreqLoadSelectedListStrings(u""), 0);
  EXPECT_EQ(logged(4), 2u);
}

TEST_F(VreqListStrings, LookupFailuresOfTheDirectory) {
  // A name file whose list file is missing: the load fails.
  ASSERT_EQ(zxtlUcFnWriteUcn(lists().c_str(), "lonely", u"Lonely"), 0);
  EXPECT_EQ(vreqLoadSelectedListStrings(u"Lonely"), 0);
  EXPECT_EQ(vreqGetFirstSelectedListString(0), nullptr);

  // a.b.ucn stands for the short name a: while a has no readable name file,
  // every lookup that reaches it fails.
  writeBytes(lists() / "a.b.ucn", {'n', 'o', 't', ' ', 'u', 't', 'f', '1', '6'});
  for (int pass = 0; pass < 2; ++pass) {
    errno = 0;
    int rc = pass == 0 ? vreq::loadNamedList(u"Nobody", false) : vreq::saveNamedList(u"Nobody");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(errno, 0x133001E);
  }
  ASSERT_EQ(zxtlUcFnWriteUcn(lists().c_str(), "a", u"Dotted"), 0);
  writeBytes(lists() / "a.lst", {'Z', 0, 0, 0, 1, 0, 0, 0});
  ASSERT_EQ(vreqLoadSelectedListStrings(u"Dotted"), 1);
  EXPECT_EQ(std::u16string(vreqGetFirstSelectedListString(1)), u"Z");

  // Without the directory nothing is found and nothing is written.
  fs::remove_all(lists());
  errno = 0;
  EXPECT_EQ(vreq::loadNamedList(u"Dotted", true), -1);
  EXPECT_EQ(errno, 0x133001E);
  errno = 0;
  EXPECT_EQ(vreqLoadSelectedListStrings(u"Dotted"), 0);
  EXPECT_EQ(errno, 0x133001E);
  EXPECT_EQ(vreq::saveNamedList(u"Dotted"), -1);
  EXPECT_FALSE(fs::exists(lists()));
  // Null and empty display names are errors that leave errno alone.
  errno = 0;
  EXPECT_EQ(vreq::loadNamedList(nullptr, true), -1);
  EXPECT_EQ(vreq::saveNamedList(u""), -1);
  EXPECT_EQ(errno, 0);
}

TEST_F(VreqListStrings, TwoNameFilesWithOneDisplayNameUseTheFirstListed) {
  storeList("one", u"Twin", {"0031:1"});
  storeList("two", u"Twin", {"0032:1"});
  std::string first;
  DIR* d = opendir(lists().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.find(".ucn") != std::string::npos) {
      first = name.substr(0, name.find('.'));
      break;
    }
  }
  closedir(d);
  ASSERT_EQ(vreqLoadSelectedListStrings(u"Twin"), 1);
  EXPECT_EQ(std::u16string(vreqGetFirstSelectedListString(1)), first == "one" ? u"1" : u"2");
}

TEST_F(VreqListStrings, AddingStringsInMemory) {
  struct Step {
    const XCHAR* text;
    int32_t selected;
    int32_t rc;
  };
  const Step steps[] = {{u"A", 1, 0}, {u"B", 2, 0}, {u"A", 0, 0}, {u"", 1, 0}, {nullptr, 1, -1}, {u"C", 0, 0}};
  for (const Step& s : steps) EXPECT_EQ(vreqAddListString(s.text, s.selected), s.rc);
  EXPECT_EQ(memoryList(), (std::vector<Entry>{{u"A", true}, {u"B", false}, {u"C", false}}));
  EXPECT_EQ(logged(4), 1u);
  EXPECT_TRUE(vreq::findListString(u"B"));
  EXPECT_FALSE(vreq::findListString(u"b"));
}

TEST_F(VreqListStrings, AddingAStringToAStoredList) {
  // A new list: its name file and a list of the one string.
  ASSERT_EQ(vreqAddListStringToList(u"Cities", u"Oslo"), 0);
  EXPECT_EQ(filesOfLists(), (std::vector<std::string>{"Cities_0001.lst", "Cities_0001.ucn"}));
  EXPECT_EQ(storedAsPython("Cities_0001"), hexUnits(u"Oslo") + " 0\n");
  EXPECT_TRUE(memoryList().empty());

  // An existing list is written back with no string selected; a string that
  // is there already is not added twice.
  storeList("cities2", u"Towns", {"0041:1", "0042:1"});
  ASSERT_EQ(vreqAddListStringToList(u"Towns", u"C"), 0);
  ASSERT_EQ(vreqAddListStringToList(u"Towns", u"A"), 0);
  EXPECT_EQ(storedAsPython("cities2"), "0041 0\n0042 0\n0043 0\n");

  // Refusals touch no file.
  loggerCaptureClear();
  EXPECT_EQ(vreqAddListStringToList(u"Towns", nullptr), -1);
  EXPECT_EQ(vreqAddListStringToList(nullptr, u"x"), -1);
  EXPECT_EQ(vreqAddListStringToList(u"", u"x"), -1);
  EXPECT_EQ(logged(4), 3u);
  EXPECT_EQ(vreqAddListStringToList(u"Fresh", u""), 0);
  EXPECT_EQ(filesOfLists().size(), 4u);

  // The directory is made when it is missing.
  fs::remove_all(lists());
  ASSERT_EQ(vreqAddListStringToList(u"Cities", u"Rome"), 0);
  EXPECT_EQ(storedAsPython("Cities_0001"), hexUnits(u"Rome") + " 0\n");
}

TEST_F(VreqListStrings, AFailedWriteKeepsTheStoredList) {
  storeList("keep", u"Keep", {"0041:1"});
  const std::vector<uint8_t> before = readBytes(lists() / "keep.lst");
  // The new file cannot be written: the disk is full.
  ASSERT_EQ(vreqAddListString(u"B", 0), 0);
  loggerCaptureClear();
  const auto filesBefore = std::distance(fs::directory_iterator(lists()), fs::directory_iterator());
  {
    FileSizeLimit fullDisk(0);
    EXPECT_EQ(vreq::saveNamedList(u"Keep"), -1);
    EXPECT_EQ(logged(3), 1u);
    EXPECT_EQ(readBytes(lists() / "keep.lst"), before);
    EXPECT_EQ(vreqAddListStringToList(u"Keep", u"C"), -1);
  }
  EXPECT_EQ(readBytes(lists() / "keep.lst"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(lists()), fs::directory_iterator()), filesBefore)
      << "no new file is left";
}

}  // namespace
