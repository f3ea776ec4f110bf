// The common item dialogs over the pick script.
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "winfiledialog.h"
#include "winfiledialog_script.h"

namespace {

struct Script {
  std::mutex lock;
  std::deque<FileDialogPick> picks;
  std::vector<FileDialogShown> shown;
};

Script& script() {
  static Script* s = new Script;
  return *s;
}

std::atomic<long> liveObjects{0};

FileDialogPick takePick() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.picks.empty()) return {};
  FileDialogPick p = std::move(s.picks.front());
  s.picks.pop_front();
  return p;
}

// Reference counting and the lifetime count every object here shares.
template <class Interface>
class Counted : public Interface {
 public:
  Counted() { ++liveObjects; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  virtual ~Counted() { --liveObjects; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  HRESULT answer(bool known, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!known) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class ShellItem final : public Counted<IShellItem> {
 public:
  ShellItem(FileDialogItem item, bool failAttributes, bool failPath, HRESULT failResult)
      : item_(std::move(item)), failAttributes_(failAttributes), failPath_(failPath), failResult_(failResult) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    return answer(iid == IID_IUnknown || iid == IID_IShellItem, object);
  }
  HRESULT GetDisplayName(SIGDN kind, PWSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (failPath_) return failResult_;
    if (kind == SIGDN_FILESYSPATH && !item_.fileSystem) return E_INVALIDARG;
    const size_t bytes = (item_.path.size() + 1) * sizeof(wchar_t);
    auto* out = static_cast<PWSTR>(CoTaskMemAlloc(bytes));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, item_.path.c_str(), bytes);
    *name = out;
    return S_OK;
  }
  HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = 0;
    if (failAttributes_) return failResult_;
    const SFGAOF held = item_.fileSystem ? SFGAO_FILESYSTEM : 0;
    *attributes = held & mask;
    return *attributes == mask ? S_OK : S_FALSE;
  }

 private:
  FileDialogItem item_;
  bool failAttributes_;
  bool failPath_;
  HRESULT failResult_;
};

class ShellItemArray final : public Counted<IShellItemArray> {
 public:
  explicit ShellItemArray(const FileDialogPick& pick) : pick_(pick) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    return answer(iid == IID_IUnknown || iid == IID_IShellItemArray, object);
  }
  HRESULT GetCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    if (pick_.failAt == FD_CALL_GET_COUNT) return pick_.failResult;
    *count = uint32_t(pick_.items.size());
    return S_OK;
  }
  HRESULT GetItemAt(uint32_t index, IShellItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index >= pick_.items.size()) return E_INVALIDARG;
    if (pick_.failAt == FD_CALL_GET_ITEM && pick_.failItem == index) return pick_.failResult;
    *item = makeItem(pick_, index);
    return S_OK;
  }

  static IShellItem* makeItem(const FileDialogPick& pick, uint32_t index) {
    const bool mine = pick.failItem == index;
    return new ShellItem(pick.items[index], mine && pick.failAt == FD_CALL_GET_ATTRIBUTES,
                         mine && pick.failAt == FD_CALL_GET_PATH, pick.failResult);
  }

 private:
  FileDialogPick pick_;
};

// What the open and the save dialog share; Interface is the dialog's own.
template <class Interface>
class FileDialog : public Counted<Interface> {
 public:
  FileDialog(bool save, FileDialogPick pick) : pick_(std::move(pick)) { asked_.save = save; }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    const bool known = iid == IID_IUnknown || iid == IID_IFileDialog ||
                       (asked_.save ? iid == IID_IFileSaveDialog : iid == IID_IFileOpenDialog);
    return this->answer(known, object);
  }
  HRESULT Show(HWND owner) override {
    asked_.owner = owner;
    {
      Script& s = script();
      std::lock_guard<std::mutex> g(s.lock);
      s.shown.push_back(asked_);
    }
    if (pick_.failAt == FD_CALL_SHOW) return pick_.failResult;
    if (pick_.items.empty()) return HRESULT_ERROR_CANCELLED;
    chosen_ = true;
    return S_OK;
  }
  HRESULT SetFileTypes(uint32_t count, const COMDLG_FILTERSPEC* types) override {
    if (pick_.failAt == FD_CALL_SET_FILE_TYPES) return pick_.failResult;
    if (count && !types) return E_INVALIDARG;
    asked_.types.clear();
    for (uint32_t i = 0; i < count; ++i)
      asked_.types.emplace_back(types[i].pszName ? types[i].pszName : L"", types[i].pszSpec ? types[i].pszSpec : L"");
    return S_OK;
  }
  HRESULT SetFileTypeIndex(uint32_t index) override {
    if (pick_.failAt == FD_CALL_SET_FILE_TYPE_INDEX) return pick_.failResult;
    asked_.typeIndex = index;
    return S_OK;
  }
  HRESULT GetFileTypeIndex(uint32_t* index) override {
    if (!index) return E_POINTER;
    *index = asked_.typeIndex;
    return S_OK;
  }
  HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) override {
    if (pick_.failAt == FD_CALL_SET_OPTIONS) return pick_.failResult;
    asked_.options = options;
    return S_OK;
  }
  HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) override {
    if (!options) return E_POINTER;
    *options = 0;
    if (pick_.failAt == FD_CALL_GET_OPTIONS) return pick_.failResult;
    *options = asked_.options;
    return S_OK;
  }
  HRESULT SetTitle(PCWSTR title) override {
    if (pick_.failAt == FD_CALL_SET_TITLE) return pick_.failResult;
    asked_.title = title ? title : L"";
    return S_OK;
  }
  HRESULT GetResult(IShellItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!chosen_) return E_UNEXPECTED;
    if (pick_.failAt == FD_CALL_GET_RESULT) return pick_.failResult;
    *item = ShellItemArray::makeItem(pick_, 0);
    return S_OK;
  }

 protected:
  FileDialogPick pick_;
  FileDialogShown asked_;
  bool chosen_ = false;
};

class OpenDialog final : public FileDialog<IFileOpenDialog> {
 public:
  explicit OpenDialog(FileDialogPick pick) : FileDialog(false, std::move(pick)) {}
  HRESULT GetResults(IShellItemArray** items) override {
    if (!items) return E_POINTER;
    *items = nullptr;
    if (!chosen_) return E_UNEXPECTED;
    if (pick_.failAt == FD_CALL_GET_RESULTS) return pick_.failResult;
    *items = new ShellItemArray(pick_);
    return S_OK;
  }
};

class SaveDialog final : public FileDialog<IFileSaveDialog> {
 public:
  explicit SaveDialog(FileDialogPick pick) : FileDialog(true, std::move(pick)) {}
};

HRESULT createDialog(bool save, const IID& iid, void** object) {
  FileDialogPick pick = takePick();
  if (pick.failAt == FD_CALL_CREATE) return pick.failResult;
  IUnknown* dialog = save ? static_cast<IUnknown*>(new SaveDialog(std::move(pick)))
                          : static_cast<IUnknown*>(new OpenDialog(std::move(pick)));
  const HRESULT hr = dialog->QueryInterface(iid, object);
  dialog->Release();
  return hr;
}

HRESULT createOpenDialog(const IID& iid, void** object) { return createDialog(false, iid, object); }
HRESULT createSaveDialog(const IID& iid, void** object) { return createDialog(true, iid, object); }

// Both dialog classes are creatable from the moment the library is loaded.
const bool dialogsRegistered = (comRegisterClass(CLSID_FileOpenDialog, createOpenDialog),
                                comRegisterClass(CLSID_FileSaveDialog, createSaveDialog), true);

}  // namespace

void fdScriptReset() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.lock);
  s.picks.clear();
  s.shown.clear();
}

void fdScriptPush(const FileDialogPick& pick) {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.lock);
  s.picks.push_back(pick);
}

void fdScriptPickPath(const std::wstring& path) {
  FileDialogPick p;
  p.items.push_back({path, true});
  fdScriptPush(p);
}

void fdScriptCancel() { fdScriptPush(FileDialogPick{}); }

void fdScriptFailAt(FileDialogCall call, uint32_t item, HRESULT result) {
  FileDialogPick p;
  // A dialog that fails after its Show needs something chosen to get there.
  p.items.push_back({L"/scripted/failure.txt", true});
  p.failAt = call;
  p.failItem = item;
  p.failResult = result;
  fdScriptPush(p);
}

size_t fdScriptPending() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.lock);
  return s.picks.size();
}

std::vector<FileDialogShown> fdShownDialogs() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.lock);
  return s.shown;
}

long fdLiveObjects() { return liveObjects.load(); }
