// Test script of the file dialogs: what the user will pick at each Show, the
// failures of each call, and a record of what every dialog was asked.
#pragma once
#include <string>
#include <vector>

#include "winfiledialog.h"

// The calls of a dialog, its result list and its items that a pick can make fail.
enum FileDialogCall : uint32_t {
  FD_CALL_NONE = 0,
  FD_CALL_CREATE,           // CoCreateInstance of the dialog class
  FD_CALL_SET_FILE_TYPES,
  FD_CALL_SET_FILE_TYPE_INDEX,
  FD_CALL_SET_TITLE,
  FD_CALL_SET_OPTIONS,
  FD_CALL_GET_OPTIONS,
  FD_CALL_SHOW,             // a failure other than the user cancelling
  FD_CALL_GET_RESULT,
  FD_CALL_GET_RESULTS,
  FD_CALL_GET_COUNT,
  FD_CALL_GET_ITEM,         // the item at failItem
  FD_CALL_GET_ATTRIBUTES,   // of the item at failItem
  FD_CALL_GET_PATH,         // GetDisplayName of the item at failItem
};

struct FileDialogItem {
  std::wstring path;
  bool fileSystem = true;  // false: an item without SFGAO_FILESYSTEM and without a path
};

// One Show's answer. With no items the user cancels.
struct FileDialogPick {
  std::vector<FileDialogItem> items;
  FileDialogCall failAt = FD_CALL_NONE;
  HRESULT failResult = E_FAIL;
  uint32_t failItem = 0;  // for the item calls
};

// What one dialog was asked before and at its Show.
struct FileDialogShown {
  bool save = false;  // a file-save dialog, else file-open
  HWND owner = nullptr;
  std::wstring title;
  std::vector<std::pair<std::wstring, std::wstring>> types;  // name, pattern
  uint32_t typeIndex = 0;
  FILEOPENDIALOGOPTIONS options = 0;
};

// Empty script and record, no live objects expected.
QN_EXPORT void fdScriptReset();
// Picks are taken in order, one per dialog created; a dialog created with the
// script empty cancels at its Show.
QN_EXPORT void fdScriptPush(const FileDialogPick& pick);
QN_EXPORT void fdScriptPickPath(const std::wstring& path);
QN_EXPORT void fdScriptCancel();
QN_EXPORT void fdScriptFailAt(FileDialogCall call, uint32_t item = 0, HRESULT result = E_FAIL);
QN_EXPORT size_t fdScriptPending();
// Every dialog shown since the reset, in order.
QN_EXPORT std::vector<FileDialogShown> fdShownDialogs();
// Dialogs, item arrays and items alive now: 0 once the caller released all.
QN_EXPORT long fdLiveObjects();
