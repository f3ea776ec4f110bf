// winfiledialog: the shell's common item dialogs (file open and file save) and
// the shell items they answer with, created through CoCreateInstance.
//
// The interfaces keep the published shapes and rules: reference counting,
// HRESULT results, a cancelled Show answering HRESULT_FROM_WIN32(ERROR_CANCELLED),
// paths allocated with CoTaskMemAlloc for the caller to free with CoTaskMemFree.
// Nothing is shown: what the user picks is scripted beforehand through
// winfiledialog_script.h, which also records what each dialog was asked.
//
// The shell's wide strings are wchar_t strings here, the form the C library's
// wide-to-multibyte conversion takes.
#pragma once
#include <cstdint>

#include "wincom.h"

typedef wchar_t* PWSTR;
typedef const wchar_t* PCWSTR;
typedef void* HWND;
typedef uint32_t FILEOPENDIALOGOPTIONS;
typedef uint32_t SFGAOF;

// Show's answer when the user closed the dialog without choosing.
constexpr HRESULT HRESULT_ERROR_CANCELLED = static_cast<HRESULT>(0x800704C7u);

constexpr FILEOPENDIALOGOPTIONS FOS_OVERWRITEPROMPT = 0x2;
constexpr FILEOPENDIALOGOPTIONS FOS_FORCEFILESYSTEM = 0x40;
constexpr FILEOPENDIALOGOPTIONS FOS_ALLOWMULTISELECT = 0x200;
constexpr FILEOPENDIALOGOPTIONS FOS_PATHMUSTEXIST = 0x800;
constexpr FILEOPENDIALOGOPTIONS FOS_FILEMUSTEXIST = 0x1000;
constexpr FILEOPENDIALOGOPTIONS FOS_FORCEPREVIEWPANEON = 0x40000000;

constexpr SFGAOF SFGAO_FILESYSTEM = 0x40000000;

enum SIGDN : uint32_t {
  SIGDN_NORMALDISPLAY = 0,
  SIGDN_FILESYSPATH = 0x80058000,
};

struct COMDLG_FILTERSPEC {
  PCWSTR pszName;
  PCWSTR pszSpec;
};

constexpr GUID CLSID_FileOpenDialog = {0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
constexpr GUID CLSID_FileSaveDialog = {0xC0B4E2F3, 0xBA21, 0x4773, {0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B}};
constexpr GUID IID_IFileDialog = {0x42F85136, 0xDB7E, 0x439C, {0x85, 0xF1, 0xE4, 0x07, 0x5D, 0x13, 0x5F, 0xC8}};
constexpr GUID IID_IFileOpenDialog = {0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
constexpr GUID IID_IFileSaveDialog = {0x84BCCD23, 0x5FDE, 0x4CDB, {0xAE, 0xA4, 0xAF, 0x64, 0xB8, 0x3D, 0x78, 0xAB}};
constexpr GUID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
constexpr GUID IID_IShellItemArray = {0xB63EA76D, 0x1F85, 0x456F, {0xA1, 0x9C, 0x48, 0x15, 0x9E, 0xFA, 0x85, 0x8B}};

class IShellItem : public IUnknown {
 public:
  // The item's name of the kind asked for (SIGDN_FILESYSPATH: its file-system
  // path), a CoTaskMemAlloc block of the caller's.
  virtual HRESULT GetDisplayName(SIGDN kind, PWSTR* name) = 0;
  // S_OK when the item has every attribute of mask, S_FALSE when some are missing.
  virtual HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) = 0;

 protected:
  ~IShellItem() = default;
};

class IShellItemArray : public IUnknown {
 public:
  virtual HRESULT GetCount(uint32_t* count) = 0;
  virtual HRESULT GetItemAt(uint32_t index, IShellItem** item) = 0;

 protected:
  ~IShellItemArray() = default;
};

class IModalWindow : public IUnknown {
 public:
  virtual HRESULT Show(HWND owner) = 0;

 protected:
  ~IModalWindow() = default;
};

class IFileDialog : public IModalWindow {
 public:
  virtual HRESULT SetFileTypes(uint32_t count, const COMDLG_FILTERSPEC* types) = 0;
  // 1-based.
  virtual HRESULT SetFileTypeIndex(uint32_t index) = 0;
  virtual HRESULT GetFileTypeIndex(uint32_t* index) = 0;
  virtual HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) = 0;
  virtual HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) = 0;
  virtual HRESULT SetTitle(PCWSTR title) = 0;
  // The chosen item, after a Show that succeeded.
  virtual HRESULT GetResult(IShellItem** item) = 0;

 protected:
  ~IFileDialog() = default;
};

class IFileOpenDialog : public IFileDialog {
 public:
  // Every chosen item, after a Show that succeeded.
  virtual HRESULT GetResults(IShellItemArray** items) = 0;

 protected:
  ~IFileOpenDialog() = default;
};

class IFileSaveDialog : public IFileDialog {
 protected:
  ~IFileSaveDialog() = default;
};
