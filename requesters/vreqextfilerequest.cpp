// The system file dialogs: any file of the file system through the platform's
// file-open and file-save dialogs, answered as an 8-bit path with '/'
// separators; in delete mode the chosen file is removed after a yes/no
// question.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnwin.h"
#include "vreqbase.h"
#include "vreqextfile.h"
#include "winfiledialog.h"

namespace vreq {

namespace {

constexpr char kLogSource[] = "src\\vreqExtFileRequest";
constexpr uint32_t kDirectoryAbsolute = 0x10000;

char extFilePath[kExtFilePathBytes];

void warn(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

template <typename T>
void release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

std::wstring toPlatformText(const XCHAR* text) {
  std::wstring out;
  for (; text != nullptr && *text; ++text) {
    char32_t c = *text;
    if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

int platformPathTo8Bit(const wchar_t* wide, char* out, size_t size) {
  out[0] = 0;
  const size_t length = std::wcstombs(nullptr, wide, 0);
  // A path the code page cannot express, or one that does not fit whole, is
  // never cut: a shortened path names another file.
  if (length == static_cast<size_t>(-1) || length >= size) return -1;
  std::wcstombs(out, wide, size);
  return static_cast<int>(length);
}

void backslashesToSlashes(char* s) {
  for (; s != nullptr && *s; ++s)
    if (*s == '\\') *s = '/';
}

std::string resolveExtFileDirectory(const char* directory, bool absolute) {
  const char* homeValue = std::getenv("QNHOME");
  const std::string home = homeValue ? homeValue : "";
  std::string resolved;
  if (absolute || (!home.empty() && std::strstr(directory, home.c_str()) != nullptr)) {
    resolved = directory;
  } else {
    resolved = home;
    if (directory[0] != 0 && directory[0] != '/') resolved += '/';
    resolved += directory;
  }
  if (!resolved.empty() && resolved.back() == '/') resolved.pop_back();
  return resolved;
}

}  // namespace vreq

using namespace vreq;

int32_t vreqExtFileRequest(ExtFileRequestDescriptor* desc) {
  if (desc == nullptr) {
    warn(__LINE__);
    return qn::failWith(kErrorModule, 0x01);
  }
  desc->result = 2;
  if (desc->directory == nullptr) {
    warn(__LINE__);
    return qn::failWith(kErrorModule, 0x1C);
  }
  const uint32_t option = desc->mode & kDirectoryAbsolute;
  desc->mode &= ~kDirectoryAbsolute;
  struct RestoreMode {
    ExtFileRequestDescriptor* d;
    uint32_t bit;
    ~RestoreMode() { d->mode |= bit; }
  } restoreMode{desc, option};
  const uint32_t mode = desc->mode;
  // The directory (resolveExtFileDirectory) is not handed to the dialog,
  // which opens where the platform chooses.

  const bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  struct EndCom {
    bool started;
    ~EndCom() {
      if (started) CoUninitialize();
    }
  } endCom{comStarted};

  IFileDialog* dialog = nullptr;
  const bool save = mode == 2;
  if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              save ? IID_IFileSaveDialog : IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog))) ||
      dialog == nullptr) {
    warn(__LINE__);
    return -1;
  }
  const XCHAR* title = desc->title ? desc->title : vreqGetVelmReqString(mode == 2 ? 34 : mode == 3 ? 35 : 33);
  const std::wstring platformTitle = toPlatformText(title);
  dialog->SetTitle(platformTitle.c_str());
  dialog->SetOptions(save ? FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_OVERWRITEPROMPT | FOS_FORCEPREVIEWPANEON
                          : FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_FORCEPREVIEWPANEON);
  if (FAILED(dialog->Show(qnwinGetHWnd()))) {
    release(dialog);
    return 0;
  }
  IShellItem* item = nullptr;
  SFGAOF attributes = 0;
  PWSTR wide = nullptr;
  if (FAILED(dialog->GetResult(&item)) || item == nullptr ||
      FAILED(item->GetAttributes(SFGAO_FILESYSTEM, &attributes)) || (attributes & SFGAO_FILESYSTEM) == 0 ||
      FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &wide)) || wide == nullptr) {
    warn(__LINE__);
    release(item);
    release(dialog);
    return -1;
  }
  const int length = platformPathTo8Bit(wide, extFilePath, sizeof extFilePath);
  CoTaskMemFree(wide);
  release(item);
  release(dialog);
  if (length < 0) {
    warn(__LINE__);
    return -1;
  }
  if (mode == 3) {
    TextRequestDescriptor question{};
    question.text = vreqGetVelmReqString(200);
    question.flags = 0x43;
    if (vreqTextRequest(&question) == 0 && question.result == 1 && std::remove(extFilePath) != 0) warn(__LINE__);
    desc->result = 1;
    return 0;
  }
  if (desc->path != nullptr) {
    std::memcpy(desc->path, extFilePath, static_cast<size_t>(length) + 1);
    backslashesToSlashes(desc->path);
  }
  desc->result = 1;
  return 0;
}
