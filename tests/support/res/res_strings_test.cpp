// String groups, the language, the language list and stored version numbers,
// against tables compiled by windres and a list written with struct.
#include <cerrno>
#include <string>

#include "qnvelmres.h"
#include "res_fixture.h"

using restest::ResTest;

namespace {

std::u16string text(const XCHAR* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

class StringsTest : public ResTest {
 protected:
  void TearDown() override {
    for (StringGroup g : loaded) resFreeStrings(g);
    resFreeLanguage();
  }
  StringGroup load(const char* name) {
    StringGroup g = resLoadStrings(name);
    if (g) loaded.push_back(g);
    return g;
  }
  std::vector<StringGroup> loaded;
};

TEST_F(StringsTest, EnglishTableComesBackAsWritten) {
  StringGroup g = load("editor");
  ASSERT_NE(g, 0u);
  struct { uint32_t id; std::u16string text; } cases[] = {
      {0, u"Zero"}, {1, u"OK"}, {15, u"Fifteen"}, {16, u"Sixteen"}, {17, u"Seventeen"},
      {40, u"Caf\u00e9 \u20ac \U0001F600 \"quoted\""}};
  for (const auto& c : cases) EXPECT_EQ(text(resGetString(g, c.id)), c.text) << c.id;

  errno = 0;
  EXPECT_EQ(resGetString(g, 2), nullptr);
  EXPECT_EQ(errno, RES_ENOSTRING);
  EXPECT_EQ(resGetString(g, 0x10000), nullptr);
  EXPECT_EQ(errno, RES_ENOSTRING);
  EXPECT_EQ(resGetString(g + 1000, 1), nullptr);
  EXPECT_EQ(errno, RES_ENOGROUP);
}

TEST_F(StringsTest, GermanFallsBackToEnglishForMissingIds) {
  ASSERT_EQ(resSetLanguage("german"), 0);
  EXPECT_STREQ(resGetLanguage(), "german");
  StringGroup g = load("editor");
  ASSERT_NE(g, 0u);
  EXPECT_EQ(text(resGetString(g, 0)), u"Null");
  EXPECT_EQ(text(resGetString(g, 16)), u"Sechzehn");
  EXPECT_EQ(text(resGetString(g, 40)), u"Gr\u00fc\u00dfe \u00c4\u00d6\u00dc");
  EXPECT_EQ(text(resGetString(g, 17)), u"Seventeen");
  EXPECT_EQ(text(resGetString(g, 15)), u"Fifteen");
  EXPECT_EQ(resGetString(g, 2), nullptr);
}

TEST_F(StringsTest, FailedLoadsKeepTheReadError) {
  struct { const char* language; const char* name; int err; } cases[] = {
      {nullptr, "orphan", RES_ENOFILE},     // only a German file exists
      {"german", "orphan", RES_ENOFILE},    // the English file is required too
      {"german", "missing", RES_ENOFILE},
      {nullptr, "nostrings", RES_ENOSTRINGS},  // a version resource only
      {"dutch", "nostrings", RES_ENOSTRINGS},
  };
  for (const auto& c : cases) {
    if (c.language) {
      ASSERT_EQ(resSetLanguage(c.language), 0);
    }
    errno = 0;
    EXPECT_EQ(load(c.name), 0u) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
    ASSERT_EQ(resFreeLanguage(), 0);
  }
}

TEST_F(StringsTest, LoadsAreCountedByName) {
  StringGroup a = resLoadStrings("editor");
  StringGroup b = resLoadStrings("editor");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(a, b);
  resFreeStrings(a);
  EXPECT_EQ(text(resGetString(a, 1)), u"OK");
  resFreeStrings(a);
  errno = 0;
  EXPECT_EQ(resGetString(a, 1), nullptr);
  EXPECT_EQ(errno, RES_ENOGROUP);
  resFreeStrings(a);  // unknown now: ignored
  StringGroup c = load("editor");
  EXPECT_GT(c, a);  // ids are never reused
}

TEST_F(StringsTest, LanguageIsLockedWhileGroupsAreLoaded) {
  EXPECT_EQ(resGetLanguage(), nullptr);
  ASSERT_EQ(resSetLanguage("german"), 0);
  StringGroup g = resLoadStrings("editor");
  ASSERT_NE(g, 0u);
  errno = 0;
  EXPECT_EQ(resSetLanguage("english"), -1);
  EXPECT_EQ(errno, RES_ELOADED);
  errno = 0;
  EXPECT_EQ(resFreeLanguage(), -1);
  EXPECT_EQ(errno, RES_ELOADED);
  EXPECT_STREQ(resGetLanguage(), "german");
  resFreeStrings(g);
  EXPECT_EQ(resSetLanguage("english"), 0);
  EXPECT_STREQ(resGetLanguage(), "english");
  EXPECT_EQ(resFreeLanguage(), 0);
  EXPECT_EQ(resGetLanguage(), nullptr);
}

TEST_F(StringsTest, DeviceFormsSearchHomeThenTempThenDevice) {
  std::string device = path("device");
  StringGroup editor = resLoadStringsOnDevice("editor", device.c_str());
  StringGroup tempo = resLoadStringsOnDevice("tempo", device.c_str());
  StringGroup remote = resLoadStringsOnDevice("remote", device.c_str());
  for (StringGroup g : {editor, tempo, remote}) {
    ASSERT_NE(g, 0u);
    loaded.push_back(g);
  }
  EXPECT_EQ(text(resGetString(editor, 1)), u"OK");
  EXPECT_EQ(text(resGetString(tempo, 2)), u"from temp");
  EXPECT_EQ(text(resGetString(remote, 3)), u"from device");
  errno = 0;
  EXPECT_EQ(resLoadStringsOnDevice("elsewhere", nullptr), 0u);
  EXPECT_EQ(errno, RES_ENOFILE);
  EXPECT_EQ(resLoadStrings("tempo"), tempo);  // found by name, counted
  resFreeStrings(tempo);
  StringGroup onPath = resLoadStringsOnPath("devonly", device.c_str());
  EXPECT_EQ(onPath, 0u);
  StringGroup remoteAgain = resLoadStringsOnPath("remote", device.c_str());
  EXPECT_EQ(remoteAgain, remote);
  resFreeStrings(remoteAgain);
}

TEST_F(StringsTest, VersionsMatchTheCompiledResources) {
  EXPECT_EQ(resDefaultStrVersion("editor", 0), 3);
  EXPECT_EQ(resDefaultStrVersion("editor", 1), 7);
  EXPECT_EQ(resDefaultStrVersionOnDevice("editor", 5, nullptr), 7);
  EXPECT_EQ(resImageVersion("gui", 0), 4);
  EXPECT_EQ(resImageVersionOnDevice("gui", 1, "x"), 1);

  errno = 0;
  EXPECT_EQ(resStringVersion("editor", 0), -1);
  EXPECT_EQ(errno, RES_ENOLANGUAGE);
  ASSERT_EQ(resSetLanguage("german"), 0);
  EXPECT_EQ(resStringVersion("editor", 0), 2);
  EXPECT_EQ(resStringVersionOnDevice("editor", 1, nullptr), 5);
  errno = 0;
  EXPECT_EQ(resStringVersion("orphan", 0), -1);  // strings but no version resource
  EXPECT_EQ(errno, RES_ENOVERSION);
  errno = 0;
  EXPECT_EQ(resImageVersion("nosuchpool", 0), -1);
  EXPECT_EQ(errno, RES_ENOFILE);

  EXPECT_EQ(resVersion(0), 8);
  EXPECT_EQ(resVersion(1), 2);
  EXPECT_EQ(resVersion(7), 0);
}

TEST_F(StringsTest, LanguageListIsSortedByDisplayName) {
  ASSERT_EQ(resLoadLanguageStrings(), 4);
  struct { std::u16string name; const char* header; } sorted[] = {
      {u"Dansk", "danish"}, {u"Deutsch", "german"}, {u"English", "english"},
      {u"Fran\u00e7ais", "french"}};
  for (uint32_t i = 0; i < 4; ++i) {
    XCHAR* name = nullptr;
    void* header = nullptr;
    ASSERT_EQ(resGetLanguageString(i, &name, &header), 0);
    EXPECT_EQ(text(name), sorted[i].name);
    EXPECT_STREQ(static_cast<const char*>(header), sorted[i].header);
  }
  XCHAR* untouched = reinterpret_cast<XCHAR*>(&untouched);
  errno = 0;
  EXPECT_EQ(resGetLanguageString(4, &untouched, nullptr), -1);
  EXPECT_EQ(errno, RES_ELANGLIST);
  EXPECT_EQ(untouched, reinterpret_cast<XCHAR*>(&untouched));

  EXPECT_EQ(resLoadLanguageStringsOnDevice(nullptr), 4);
  testing::internal::CaptureStdout();
  resFreeLanguageStrings();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "count2 2\n");
  XCHAR* name = nullptr;
  EXPECT_EQ(resGetLanguageString(0, &name, nullptr), 0);
  resFreeLanguageStrings();
  EXPECT_EQ(resGetLanguageString(0, &name, nullptr), -1);
}

}  // namespace
