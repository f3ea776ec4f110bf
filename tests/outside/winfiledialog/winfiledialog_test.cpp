// The file dialogs answer as the shell's do, from the pick script: what was
// asked is recorded, every call can be made to fail, and every object the
// caller gets back is released by it.
#include <gtest/gtest.h>

#include "winfiledialog.h"
#include "winfiledialog_script.h"
#include "wincom_test.h"

namespace {

class WinFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fdScriptReset();
    comTestSetInitialized(true);
  }
  void TearDown() override { EXPECT_EQ(fdLiveObjects(), 0); }

  static IFileOpenDialog* openDialog() {
    IFileOpenDialog* d = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                               reinterpret_cast<void**>(&d)),
              S_OK);
    return d;
  }
};

const COMDLG_FILTERSPEC kTypes[] = {{L"Text", L"*.txt;*.TXT"}, {L"All Files", L"*.*"}};

TEST_F(WinFileDialogTest, APickedFileComesBackAsItsPathWithWhatTheDialogWasAsked) {
  FileDialogPick pick;
  pick.items = {{L"/data/one.txt", true}, {L"/data/two.txt", true}};
  fdScriptPush(pick);
  IFileOpenDialog* d = openDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SetFileTypes(2, kTypes), S_OK);
  EXPECT_EQ(d->SetFileTypeIndex(1), S_OK);
  EXPECT_EQ(d->SetTitle(L"Import text"), S_OK);
  EXPECT_EQ(d->SetOptions(FOS_FORCEFILESYSTEM | FOS_ALLOWMULTISELECT), S_OK);
  int owner = 0;
  ASSERT_EQ(d->Show(&owner), S_OK);
  IShellItemArray* items = nullptr;
  ASSERT_EQ(d->GetResults(&items), S_OK);
  uint32_t count = 0;
  EXPECT_EQ(items->GetCount(&count), S_OK);
  ASSERT_EQ(count, 2u);
  for (uint32_t i = 0; i < count; ++i) {
    IShellItem* item = nullptr;
    ASSERT_EQ(items->GetItemAt(i, &item), S_OK);
    SFGAOF attributes = 0;
    EXPECT_EQ(item->GetAttributes(SFGAO_FILESYSTEM, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_FILESYSTEM);
    PWSTR path = nullptr;
    ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &path), S_OK);
    EXPECT_EQ(std::wstring(path), pick.items[i].path);
    CoTaskMemFree(path);
    item->Release();
  }
  IShellItem* out = nullptr;
  EXPECT_EQ(items->GetItemAt(2, &out), E_INVALIDARG);
  items->Release();
  IShellItem* first = nullptr;
  ASSERT_EQ(d->GetResult(&first), S_OK);
  first->Release();
  d->Release();

  const auto shown = fdShownDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].save);
  EXPECT_EQ(shown[0].owner, &owner);
  EXPECT_EQ(shown[0].title, L"Import text");
  ASSERT_EQ(shown[0].types.size(), 2u);
  EXPECT_EQ(shown[0].types[0].second, L"*.txt;*.TXT");
  EXPECT_EQ(shown[0].types[1].first, L"All Files");
  EXPECT_EQ(shown[0].typeIndex, 1u);
  EXPECT_EQ(shown[0].options, FOS_FORCEFILESYSTEM | FOS_ALLOWMULTISELECT);
  EXPECT_EQ(fdScriptPending(), 0u);
}

TEST_F(WinFileDialogTest, CancelAndAnEmptyScriptBothCancel) {
  fdScriptCancel();
  for (int round = 0; round < 2; ++round) {  // the second dialog finds the script empty
    IFileOpenDialog* d = openDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Show(nullptr), HRESULT_ERROR_CANCELLED);
    IShellItem* item = nullptr;
    EXPECT_EQ(d->GetResult(&item), E_UNEXPECTED);
    IShellItemArray* items = nullptr;
    EXPECT_EQ(d->GetResults(&items), E_UNEXPECTED);
    EXPECT_EQ(items, nullptr);
    d->Release();
  }
  EXPECT_EQ(fdShownDialogs().size(), 2u);
}

TEST_F(WinFileDialogTest, EveryCallFailsWhereThePickSaysSo) {
  struct Case {
    FileDialogCall call;
  };
  const Case cases[] = {{FD_CALL_CREATE},      {FD_CALL_SET_FILE_TYPES}, {FD_CALL_SET_FILE_TYPE_INDEX},
                        {FD_CALL_SET_TITLE},   {FD_CALL_SET_OPTIONS},    {FD_CALL_GET_OPTIONS},
                        {FD_CALL_SHOW},        {FD_CALL_GET_RESULT},     {FD_CALL_GET_RESULTS},
                        {FD_CALL_GET_COUNT},   {FD_CALL_GET_ITEM},       {FD_CALL_GET_ATTRIBUTES},
                        {FD_CALL_GET_PATH}};
  constexpr HRESULT kFail = static_cast<HRESULT>(0x80070005u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    fdScriptFailAt(c.call, 0, kFail);
    IFileOpenDialog* d = nullptr;
    const HRESULT created =
        CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog, reinterpret_cast<void**>(&d));
    if (c.call == FD_CALL_CREATE) {
      EXPECT_EQ(created, kFail);
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_EQ(created, S_OK);
    // Every call is made; only the scripted one fails.
    std::vector<FileDialogCall> failed;
    auto note = [&](FileDialogCall call, HRESULT hr) {
      if (hr == kFail) failed.push_back(call);
    };
    note(FD_CALL_SET_FILE_TYPES, d->SetFileTypes(2, kTypes));
    note(FD_CALL_SET_FILE_TYPE_INDEX, d->SetFileTypeIndex(1));
    note(FD_CALL_SET_TITLE, d->SetTitle(L"t"));
    note(FD_CALL_SET_OPTIONS, d->SetOptions(0));
    FILEOPENDIALOGOPTIONS options = 0;
    note(FD_CALL_GET_OPTIONS, d->GetOptions(&options));
    note(FD_CALL_SHOW, d->Show(nullptr));
    IShellItem* single = nullptr;
    note(FD_CALL_GET_RESULT, d->GetResult(&single));
    if (single) single->Release();
    IShellItemArray* items = nullptr;
    note(FD_CALL_GET_RESULTS, d->GetResults(&items));
    if (items) {
      uint32_t count = 0;
      note(FD_CALL_GET_COUNT, items->GetCount(&count));
      IShellItem* item = nullptr;
      note(FD_CALL_GET_ITEM, items->GetItemAt(0, &item));
      if (item) {
        SFGAOF attributes = 0;
        note(FD_CALL_GET_ATTRIBUTES, item->GetAttributes(SFGAO_FILESYSTEM, &attributes));
        PWSTR path = nullptr;
        note(FD_CALL_GET_PATH, item->GetDisplayName(SIGDN_FILESYSPATH, &path));
        CoTaskMemFree(path);
        item->Release();
      }
      items->Release();
    }
    d->Release();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], c.call);
  }
}

TEST_F(WinFileDialogTest, AnItemOutsideTheFileSystemHasNoPath) {
  FileDialogPick pick;
  pick.items = {{L"Network", false}};
  fdScriptPush(pick);
  IFileOpenDialog* d = openDialog();
  ASSERT_EQ(d->Show(nullptr), S_OK);
  IShellItem* item = nullptr;
  ASSERT_EQ(d->GetResult(&item), S_OK);
  SFGAOF attributes = 1;
  EXPECT_EQ(item->GetAttributes(SFGAO_FILESYSTEM, &attributes), S_FALSE);
  EXPECT_EQ(attributes, 0u);
  PWSTR path = reinterpret_cast<PWSTR>(1);
  EXPECT_TRUE(FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)));
  EXPECT_EQ(path, nullptr);
  item->Release();
  d->Release();
}

TEST_F(WinFileDialogTest, TheSaveDialogAnswersOnlyItsOwnInterfaces) {
  fdScriptPickPath(L"/data/out.txt");
  IFileOpenDialog* wrong = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                             reinterpret_cast<void**>(&wrong)),
            E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  fdScriptPickPath(L"/data/out.txt");
  IFileSaveDialog* d = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_ALL, IID_IFileSaveDialog,
                             reinterpret_cast<void**>(&d)),
            S_OK);
  EXPECT_EQ(d->SetOptions(FOS_OVERWRITEPROMPT), S_OK);
  ASSERT_EQ(d->Show(nullptr), S_OK);
  IShellItem* item = nullptr;
  ASSERT_EQ(d->GetResult(&item), S_OK);
  PWSTR path = nullptr;
  ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &path), S_OK);
  EXPECT_EQ(std::wstring(path), L"/data/out.txt");
  CoTaskMemFree(path);
  item->Release();
  IUnknown* asUnknown = nullptr;
  ASSERT_EQ(d->QueryInterface(IID_IFileDialog, reinterpret_cast<void**>(&asUnknown)), S_OK);
  asUnknown->Release();
  d->Release();
  ASSERT_EQ(fdShownDialogs().size(), 1u);
  EXPECT_TRUE(fdShownDialogs()[0].save);
}

}  // namespace
