// The system file dialogs over the scripted file-dialog stand-in: the path a
// pick answers, Cancel, the delete mode's question, the dialogs' options, the
// failures, and paths too long for the 8-bit buffer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "vreq_requester_fixture.h"
#include "vreqextfile.h"
#include "winfiledialog_script.h"

namespace {

using namespace vreqtest;

class VreqExtFile : public RequesterFixture {
 protected:
  void SetUp() override {
    reset();
    fdScriptReset();
  }
  void TearDown() override { EXPECT_EQ(fdLiveObjects(), 0); }
  ExtFileRequestDescriptor request(uint32_t mode, char* path) {
    ExtFileRequestDescriptor d{};
    d.directory = "/velmorande/save";
    d.mode = mode;
    d.path = path;
    return d;
  }
};

TEST_F(VreqExtFile, APickComesBackWithSlashesAndCancelWritesNothing) {
  struct Case {
    uint32_t mode;
    std::wstring pick;  // empty: cancel
    int32_t returned;
    uint32_t result;
    std::string path;
    std::wstring title;
    bool save;
  };
  const Case cases[] = {
      {FILEREQ_LOAD, L"C:\\x\\y.txt", 0, 1, "C:/x/y.txt", L"Load item", false},
      {FILEREQ_SAVE | FILEREQ_DIR_ABSOLUTE, L"/tmp/out\\name.dat", 0, 1, "/tmp/out/name.dat", L"Save item", true},
      {FILEREQ_LOAD, L"", 0, 2, "untouched", L"Load item", false},
  };
  for (const Case& c : cases) {
    fdScriptReset();
    if (c.pick.empty()) {
      fdScriptCancel();
    } else {
      fdScriptPickPath(c.pick);
    }
    char path[260] = "untouched";
    ExtFileRequestDescriptor d = request(c.mode, path);
    EXPECT_EQ(vreqExtFileRequest(&d), c.returned);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(std::string(path), c.path);
    EXPECT_EQ(d.mode, c.mode);  // the option bit is put back
    const auto shown = fdShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].save, c.save);
    const uint32_t expected =
        c.save ? FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_OVERWRITEPROMPT | FOS_FORCEPREVIEWPANEON
               : FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_FORCEPREVIEWPANEON;
    EXPECT_EQ(shown[0].options, expected);
  }
}

TEST_F(VreqExtFile, DeleteRemovesTheFileOnlyOnYes) {
  struct Case {
    const char* answer;  // "yes", "no", or "fails": the question cannot be shown
    bool removed;
  };
  for (const Case& c : {Case{"yes", true}, Case{"no", false}, Case{"fails", false}}) {
    reset();
    fdScriptReset();
    const std::filesystem::path file = home_->root() / "victim.txt";
    writeBytes(file, {1, 2, 3});
    fdScriptPickPath(file.wstring());
    if (std::string(c.answer) == "fails") {
      qnguiFailNext("vgCreateRootPanelNew");
    } else {
      qnguiScriptKey(std::string(c.answer) == "yes" ? VG_KEY_RETURN : VG_KEY_ESCAPE);
    }
    char path[260] = "untouched";
    ExtFileRequestDescriptor d = request(FILEREQ_DELETE, path);
    EXPECT_EQ(vreqExtFileRequest(&d), 0);
    EXPECT_EQ(d.result, 1u) << c.answer;
    EXPECT_EQ(std::string(path), "untouched");
    EXPECT_EQ(std::filesystem::exists(file), !c.removed) << c.answer;
    EXPECT_EQ(fdShownDialogs().at(0).title, L"Delete item");
    qnguiClearFailures();
  }
}

TEST_F(VreqExtFile, FailuresAndOverlongPaths) {
  errno = 0;
  EXPECT_EQ(vreqExtFileRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  char path[260] = "untouched";
  ExtFileRequestDescriptor d = request(FILEREQ_LOAD, path);
  d.directory = nullptr;
  EXPECT_EQ(vreqExtFileRequest(&d), -1);
  EXPECT_EQ(errno, 0x133001C);
  EXPECT_EQ(d.result, 2u);

  // 259 bytes fit; one more would be cut into another file's name: refused.
  for (size_t length : {259u, 260u, 400u}) {
    fdScriptReset();
    const std::wstring pick = L"/" + std::wstring(length - 1, L'a');
    fdScriptPickPath(pick);
    d = request(FILEREQ_LOAD, path);
    std::strcpy(path, "untouched");
    const int32_t r = vreqExtFileRequest(&d);
    if (length <= 259) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(d.result, 1u);
      EXPECT_EQ(std::strlen(path), length);
    } else {
      EXPECT_EQ(r, -1) << length;
      EXPECT_EQ(d.result, 2u);
      EXPECT_STREQ(path, "untouched");
    }
  }
  const struct {
    FileDialogCall call;
    bool fileSystem;
  } failures[] = {{FD_CALL_CREATE, true},
                  {FD_CALL_GET_RESULT, true},
                  {FD_CALL_GET_ATTRIBUTES, true},
                  {FD_CALL_GET_PATH, true},
                  {FD_CALL_NONE, false}};
  for (const auto& f : failures) {
    fdScriptReset();
    FileDialogPick pick;
    pick.items.push_back({L"/some/file", f.fileSystem});
    pick.failAt = f.call;
    fdScriptPush(pick);
    d = request(FILEREQ_LOAD, path);
    std::strcpy(path, "untouched");
    EXPECT_EQ(vreqExtFileRequest(&d), -1) << f.call;
    EXPECT_EQ(d.result, 2u);
    EXPECT_STREQ(path, "untouched");
  }
}

TEST_F(VreqExtFile, DirectoriesResolveBelowTheInstallationRoot) {
  const std::string root = home_->root().string();
  struct Case {
    std::string directory;
    bool absolute;
    std::string resolved;
  };
  const Case cases[] = {{"velmorande/save/", false, root + "/velmorande/save"},
                        {"/velmorande/save", false, root + "/velmorande/save"},
                        {"", false, root},
                        {root + "/fonts/", false, root + "/fonts"},
                        {"/elsewhere/", true, "/elsewhere"}};
  for (const Case& c : cases) EXPECT_EQ(vreq::resolveExtFileDirectory(c.directory.c_str(), c.absolute), c.resolved);
}

}  // namespace
