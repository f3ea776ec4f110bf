// Text import and insertion.
#include "textimport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "edit.h"
#include "editorstate.h"
#include "logger.h"
#include "messagerequester.h"
#include "qnvelmreq.h"
#include "qnzxtoollib.h"
#include "records.h"
#include "redraw.h"
#include "winfiledialog.h"

namespace {

constexpr const char* kSource = "src\\textimport";
constexpr size_t kPathSize = 2048;
constexpr uint32_t kRedrawEdited = REDRAW_CURSOR | REDRAW_SHOW;

// Wide text of the editor's table as the shell's wide string.
std::wstring shellText(uint32_t id) {
  std::wstring out;
  if (const XCHAR* text = editorStrings ? resGetString(editorStrings, id) : nullptr)
    for (; *text; ++text) out.push_back(wchar_t(*text));
  return out;
}

void logWarning(int line) { loggerMessage(4, line, kSource, TITLE_MODULE, " "); }

// The first item of the list that gives a file-system path, as 8-bit text.
char* firstItemPath(IShellItemArray* items) {
  uint32_t count = 0;
  if (FAILED(items->GetCount(&count))) logWarning(__LINE__);
  for (uint32_t i = 0; i < count; ++i) {
    IShellItem* item = nullptr;
    if (FAILED(items->GetItemAt(i, &item)) || !item) {
      logWarning(__LINE__);
      continue;
    }
    PWSTR wide = nullptr;
    const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &wide);
    item->Release();
    if (FAILED(hr) || !wide) {
      logWarning(__LINE__);
      continue;
    }
    char* path = static_cast<char*>(std::calloc(kPathSize, 1));
    if (path) {
      std::mbstate_t state{};
      const wchar_t* source = wide;
      const size_t n = std::wcsrtombs(path, &source, kPathSize, &state);
      // A path the locale cannot express, or one that fills the buffer, is
      // no path at all.
      if (n == size_t(-1) || n >= kPathSize) {
        std::free(path);
        path = nullptr;
      }
    }
    CoTaskMemFree(wide);
    if (path) return path;
    logWarning(__LINE__);
  }
  return nullptr;
}

}  // namespace

unsigned long textLengthLimit(unsigned long sizePixels) {
  // A character of no size would divide by zero; such text takes no room.
  if (sizePixels == 0) sizePixels = 1;
  return 250000000UL / (sizePixels * sizePixels);
}

char* chooseTextFile() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    logWarning(__LINE__);
    return nullptr;
  }
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dialog))) ||
      !dialog) {
    logWarning(__LINE__);
    CoUninitialize();
    return nullptr;
  }
  const COMDLG_FILTERSPEC types[] = {{L"Text", L"*.txt;*.TXT"}, {L"All Files", L"*.*"}};
  if (FAILED(dialog->SetFileTypes(2, types))) logWarning(__LINE__);
  if (FAILED(dialog->SetFileTypeIndex(1))) logWarning(__LINE__);
  const std::wstring title = shellText(2800);
  if (FAILED(dialog->SetTitle(title.c_str()))) logWarning(__LINE__);
  if (FAILED(dialog->SetOptions(0))) logWarning(__LINE__);
  char* path = nullptr;
  IShellItemArray* items = nullptr;
  if (FAILED(dialog->Show(nullptr))) {
    logWarning(__LINE__);
  } else if (FAILED(dialog->GetResults(&items)) || !items) {
    logWarning(__LINE__);
  } else {
    path = firstItemPath(items);
    items->Release();
  }
  dialog->Release();
  CoUninitialize();
  return path;
}

XCHAR* readTextFileAsWide() {
  char* path = chooseTextFile();
  if (!path) return nullptr;
  FILE* f = std::fopen(path, "r+b");
  std::free(path);
  if (!f) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::rewind(f);
  uint8_t* bytes = size > 0 ? static_cast<uint8_t*>(std::calloc(size_t(size) + 1, 1)) : nullptr;
  if (!bytes || std::fread(bytes, 1, size_t(size), f) != size_t(size)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    std::free(bytes);
    std::fclose(f);
    return nullptr;
  }
  std::fclose(f);
  XCHAR* text = nullptr;
  if (size > 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    const char* utf8 = reinterpret_cast<const char*>(bytes + 3);
    const size_t length = zxtlGetUTF8toXCHARlen(utf8);
    text = static_cast<XCHAR*>(std::calloc(1, 2 * length + 4));
    if (text) zxtlUTF8toXCHAR(utf8, text, length + 1);
  } else {
    const size_t length = std::strlen(reinterpret_cast<const char*>(bytes));
    text = static_cast<XCHAR*>(std::calloc(1, 2 * length + 2));
    if (text) sxcpy(text, reinterpret_cast<const char*>(bytes));
  }
  std::free(bytes);
  return text;
}

void insertTextIntoBox(const XCHAR* text) {
  TitleBox* box = currentBox;
  if (!text || !box) return;
  size_t length = 0;
  while (text[length]) ++length;
  const int32_t size = currentAttributes.size / 64;
  if (length > textLengthLimit(size < 0 ? 0UL : (unsigned long)size)) {
    showMessageRequester(1000, 1053, 1);
    return;
  }
  vgBusyPointer();
  // The text goes into the title, which is to be saved, whichever requester
  // or key brought it.
  if (length > 0) documentModified = 1;
  for (size_t i = 0; i < length; ++i) {
    uint16_t code = text[i];
    if (code == 0x0D) continue;
    if (code == 0x0A) code = PARAGRAPH_MARKER;
    if (!insertCharAfter(box, box->cursor, code)) {
      vgStandardPointer();
      TextRequestDescriptor desc{};
      desc.title = editorStrings ? resGetString(editorStrings, 1000) : nullptr;
      desc.text = editorStrings ? resGetString(editorStrings, 1010) : nullptr;
      desc.flags = TEXTREQ_OK;
      vreqTextRequest(&desc);
      redrawBox(currentDocument, box, box->cursor, kRedrawEdited);
      return;
    }
  }
  redrawBox(currentDocument, box, box->cursor, kRedrawEdited);
  vgStandardPointer();
}

void importTextFileIntoBox() {
  XCHAR* text = readTextFileAsWide();
  insertTextIntoBox(text);
  std::free(text);
}
