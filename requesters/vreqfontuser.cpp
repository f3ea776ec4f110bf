// User fonts: installing TrueType files into the user font folder through the
// system's file-open dialog and the host's file copy, and deleting them from
// a small requester that lists only the user fonts with the font requester's
// live preview. Both run while a font requester is open.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnwin.h"
#include "vreqbase.h"
#include "vreqextfile.h"
#include "vreqfont.h"
#include "winfiledialog.h"

namespace vreq {

namespace {

// Copies chosen font files into the user font folder and removes them again, telling the caller
// through an int flag whether anything changed. Installing goes from the file-open dialog through
// resolveFontFilePath, which leaves an 8-bit path in a shared buffer, to installUserFont, which
// reads that buffer, so the two must run in this order for each file. Deleting opens a modal
// requester whose list rows carry file names as their data words. On OK those rows are read back,
// and each file is removed after the font faces have been closed.
constexpr char kLogSource[] = "src\\vreqFontUser";
constexpr uint32_t kShortcut = 0x39;

// Carries one path at a time from resolveFontFilePath to installUserFont. An emptied buffer means
// that the last path could not be resolved.
char fontInstallPath[kExtFilePathBytes];

void warn(int line, int level = 4) { loggerMessage(level, line, kLogSource, kModuleCode, " "); }

// An unset QNHOME gives "/ttf_user", because a std::string must not be built from a null pointer.
std::string userFontDirectory() {
  const char* home = std::getenv("QNHOME");
  return std::string(home ? home : "") + "/ttf_user";
}

// True only when the request itself succeeded and its result is 1, so a question that cannot be
// shown counts as a refusal and nothing is overwritten or deleted.
bool askYesNo(const XCHAR* text) {
  TextRequestDescriptor question{};
  question.text = text;
  question.flags = 0x43;
  return vreqTextRequest(&question) == 0 && question.result == 1;
}

}  // namespace

// Returns the length of the 8-bit path, or 0 with the buffer emptied. The stat call catches a
// conversion that succeeds but yields a name under which no file exists.
int resolveFontFilePath(const wchar_t* wide) {
  const int length = platformPathTo8Bit(wide, fontInstallPath, sizeof fontInstallPath);
  struct stat st {};
  if (length > 0 && stat(fontInstallPath, &st) == 0) return length;
  // The platform's final-path lookup of a file opened by its wide name has no
  // counterpart here: a path the code page cannot express is not formed.
  fontInstallPath[0] = 0;
  warn(__LINE__);
  return 0;
}

// Returns 0 once the host has copied the file and -1 otherwise, which includes a user who declines
// to overwrite.
int installUserFont() {
  const std::string directory = userFontDirectory();
  // Opening the folder serves as the existence test. mkdir creates just the last level, so the
  // parent folder must exist already.
  if (DIR* d = opendir(directory.c_str())) {
    closedir(d);
  } else if (mkdir(directory.c_str(), 0755) != 0) {
    warn(__LINE__, 3);
    return -1;
  }
  const size_t length = std::strlen(fontInstallPath);
  size_t slash = 0;
  // Searches backwards for the last separator of either kind and stops before index 0, so that 0
  // can mean "none found". "/a/b.ttf" gives 2 and the name "b.ttf", while "/b.ttf" leaves 0 and is
  // rejected.
  for (size_t i = length; i-- > 1;) {
    if (fontInstallPath[i] == '/' || fontInstallPath[i] == '\\') {
      slash = i;
      break;
    }
  }
  // An emptied buffer fails the first test, a path that ends in a separator the second.
  if (slash == 0 || slash + 1 >= length) {
    warn(__LINE__);
    return -1;
  }
  const char* fileName = fontInstallPath + slash + 1;
  // A file FreeType cannot open would only sit in the font list as a font
  // that never renders.
  if (ftspCheckFont(fontInstallPath) == 2) {
    warn(__LINE__);
    return -1;
  }
  const std::string destination = directory + "/" + fileName;
  // A successful open for reading shows that a file of this name is already installed, and the
  // user must then agree before the copy replaces it.
  if (FILE* existing = std::fopen(destination.c_str(), "rb")) {
    std::fclose(existing);
    XCHAR text[XCHAR_FORMAT_MAX] = {};
    const XCHAR* format = vreqGetVelmReqString(137);
    if (format != nullptr) snxprintf(text, XCHAR_FORMAT_MAX, format, fileName);
    if (!askYesNo(text)) return -1;
  }
  const HostFunctionTable& h = library().host;
  if (h.mainCopyFile == nullptr) {
    warn(__LINE__);
    return -1;
  }
  return h.mainCopyFile(fontInstallPath, destination.c_str()) == 0 ? 0 : -1;
}

// Takes a bare file name. Separators and ".." are refused because the name is joined to the folder
// as it stands and could otherwise lead out of it.
int deleteUserFontFile(const char* fileName) {
  if (fileName == nullptr || fileName[0] == 0 || std::strchr(fileName, '/') != nullptr ||
      std::strchr(fileName, '\\') != nullptr || std::strcmp(fileName, "..") == 0) {
    warn(__LINE__);
    return -1;
  }
  return std::remove((userFontDirectory() + "/" + fileName).c_str()) == 0 ? 0 : -1;
}

void runInstallFontDialog(int* installed) {
  *installed = 0;
  // Both strings need names of their own: the filter array stores only pointers into them, and
  // temporaries would be gone before SetFileTypes reads it.
  const std::wstring ttfName = toPlatformText(vreqGetVelmReqString(248));
  const std::wstring allName = toPlatformText(vreqGetVelmReqString(249));
  const COMDLG_FILTERSPEC types[] = {{ttfName.c_str(), L"*.ttf"}, {allName.c_str(), L"*.*"}};
  // Success includes the case where COM was already initialised on this thread, and it must be
  // balanced by CoUninitialize on the exits below. A failed call must not be balanced, hence the
  // bare return.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    warn(__LINE__);
    return;
  }
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dialog))) ||
      dialog == nullptr) {
    warn(__LINE__);
    CoUninitialize();
    return;
  }
  const std::wstring title = toPlatformText(vreqGetVelmReqString(131));
  dialog->SetTitle(title.c_str());
  dialog->SetOptions(0x50001A40);
  dialog->SetFileTypes(2, types);
  IShellItemArray* items = nullptr;
  int count = 0;
  // Cancelling the dialog also makes Show return a failure code, so it takes this branch and
  // leaves count at 0.
  if (FAILED(dialog->Show(qnwinGetHWnd())) || FAILED(dialog->GetResults(&items)) || items == nullptr) {
    warn(__LINE__);
  } else {
    uint32_t n = 0;
    if (FAILED(items->GetCount(&n))) n = 0;
    for (uint32_t i = 0; i < n; ++i) {
      IShellItem* item = nullptr;
      SFGAOF attributes = 0;
      PWSTR wide = nullptr;
      // Only items with a file system path can be copied, so others are skipped. The chain may
      // stop before or after item was obtained, which is why its Release is conditional.
      if (FAILED(items->GetItemAt(i, &item)) || item == nullptr ||
          FAILED(item->GetAttributes(SFGAO_FILESYSTEM, &attributes)) || (attributes & SFGAO_FILESYSTEM) == 0 ||
          FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &wide)) || wide == nullptr) {
        warn(__LINE__);
        if (item != nullptr) item->Release();
        continue;
      }
      // A path that fails here needs no skip: the buffer is now empty, so installUserFont returns
      // -1 and the file is not counted. The remaining files are still tried.
      if (resolveFontFilePath(wide) == 0) warn(__LINE__);
      if (installUserFont() == 0) ++count;
      // GetDisplayName allocates the string with the COM allocator and leaves it to the caller to
      // free.
      CoTaskMemFree(wide);
      item->Release();
    }
    items->Release();
  }
  dialog->Release();
  CoUninitialize();
  // One installed file is enough to report a change; the number itself is not passed on.
  if (count != 0) *installed = 1;
}

namespace {

// Removes one user font file, every face closed first so that none holds it.
bool deleteFontOfCurrentRow(VgHandle panel, VgHandle list) {
  // The row's data word points into the fonts deque of runDeleteUserFontsRequest, so it is valid
  // only while that function is running.
  const auto* file = reinterpret_cast<const char*>(vgGetElementInfo(panel, list, 0x0F));
  if (file == nullptr) return false;
  {
    // The same lock covers the walk over the font list. It is needed for closing the faces and is
    // given up before the file is removed.
    std::lock_guard<std::mutex> g(fontRequestState().listLock);
    ftspCloseAllFaces();
  }
  return deleteUserFontFile(file) == 0;
}

// OK of the delete requester: the list's current row when it is the choice,
// else every marked row, after one question.
void deleteChosenFonts(VgHandle panel, VgHandle list, int* deleted) {
  if (vgGetElementInfo(panel, list, 0x25) == 2) {
    if (askYesNo(vreqGetVelmReqString(138)) && deleteFontOfCurrentRow(panel, list)) *deleted = 1;
    return;
  }
  // One question covers the whole selection, with its own text for a single row. Without marked
  // rows nothing is asked.
  const intptr_t n = vgGetElementInfo(panel, list, 0x1F);
  if (n <= 0 || !askYesNo(vreqGetVelmReqString(n == 1 ? 138 : 139))) return;
  // The walk follows the marks: each marked row in turn becomes the current
  // one, and the next is the next marked row after it.
  intptr_t row = vgGetElementInfo(panel, list, 0x20);
  // Ends after n rows or at a negative row, whichever comes first. A file that cannot be deleted
  // does not stop the walk.
  for (intptr_t i = 0; i < n && row >= 0; ++i) {
    vgChangeElement(panel, list, 0x11, static_cast<uintptr_t>(row), 1);
    if (deleteFontOfCurrentRow(panel, list)) *deleted = 1;
    row = vgGetElementInfo(panel, list, 0x21);
  }
}

}  // namespace

void runDeleteUserFontsRequest(int* deleted) {
  *deleted = 0;
  FontRequestState& s = fontRequestState();
  s.fontPreviewSizeFactor = 1;
  const int w4 = vgConvertWidth(4), w6 = vgConvertWidth(6), h10 = vgConvertHeight(10), h60 = vgConvertHeight(60);
  const int f = vgGetFontHeight(), fm = vgGetFontHeightMonitor(vgGetDefaultMonitor()), a = vgGetAddHeight();
  const bool wideMargin = vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1;
  const int p = wideMargin ? vgConvertHeight(4) : vgConvertHeight(2);
  const int rowH = f + 2 * p, width = vgConvertWidth(304) + 2 * w6 + 4;
  const SavedClip clip = SavedClip::save();
  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = 0x10001E;
  request.title = vreqGetVelmReqString(136);
  request.width = static_cast<uint16_t>(width);
  request.height = static_cast<uint16_t>(7 * rowH + h60 + h10 + 4 * w6 + fm + w4 + a + 16);
  if (vreqCreateRequest(&request) != 0) {
    qn::failWith(kErrorModule, 0x09);
    return;
  }
  const VgHandle panel = request.panel;
  // Seven rows and a border: with f = 20 and p = 2, rowH is 24 and listH is 7 * 24 + 4 = 172. The
  // seven also stands in previewY and request.height, so all three must change together.
  const int listH = 7 * rowH + 4;
  const int previewX = w6 + 6, previewY = 3 * w6 + h10 + 14 + 7 * rowH;
  vgDrawBoxNew(panel, w6, w6, width - w6 - 1, w6 + listH + 3, 4, 5, 0, 0);
  vgDrawBoxNew(panel, previewX - 4, previewY - 4, previewX + previewWidth() + 3, previewY + previewHeight() + 3, 4, 5,
               0, 0);
  NodeList empty{};
  initList(&empty);
  const VgHandle list = vgAddListview(panel, w6 + 2, w6 + 2, width - 2 * (w6 + 2), listH, &empty, 0, 0x90000, nullptr);
  GadgetExtension* ext = vgAllocGadExt();
  VgHandle slider = 0;
  if (ext != nullptr && list != 0) {
    ext->labelWidth = static_cast<uint16_t>(vgConvertWidth(78));
    ext->valueNumber = sizeStepToFontSize;
    slider = vgAddSlider(panel, w6 + 2, previewY + previewHeight() + w6 + 4, width - 2 * (w6 + 2), fm + a + 4, 2, 100,
                         20, vreqGetVelmReqString(13), u"%ld", 0x1B0000, ext);
  }
  // The extension is needed only while the slider is added. Afterwards the pointer is merely
  // compared with null to choose the error code.
  if (ext != nullptr) vgFreeGadExt(ext);
  if (list == 0 || slider == 0 || ext == nullptr) {
    vreqDeleteRequest(&request);
    clip.restore();
    qn::failWith(kErrorModule, ext == nullptr ? 0x0D : 0x0A);
    return;
  }
  vgChangeElement(panel, list, kShortcut, u'l', 0);
  vgChangeElement(panel, slider, kShortcut, u'd', 0);

  struct UserFont {
    std::u16string name;
    std::string file;
    uint32_t symbol;
  };
  // The rows' data words point at the file names: a deque keeps them where
  // they are while later rows are added.
  std::deque<UserFont> fonts;
  vgBusyPointer();
  {
    // Held over the reset and the whole walk, because each ftspGetNextFontName call continues from
    // the position the previous one left in the shared list.
    std::lock_guard<std::mutex> g(s.listLock);
    ftspResetFList(s.fontRequestFList);
    for (const XCHAR* name; (name = ftspGetNextFontName(s.fontRequestFList)) != nullptr;) {
      uint32_t flags = 0;
      if (ftspGetFontFlags(name, &flags) != 0) {
        warn(__LINE__);
        flags = 0;
      }
      const FontNode* node = ftspFindFontNode(name);
      if (node == nullptr) break;
      if ((flags & FTSP_FONT_USER) == 0) continue;
      // Fonts and rows are added in step, so a row number from the list is also an index into
      // fonts. draw depends on this.
      fonts.push_back({name, node->fileName, flags & 1});
      GadgetListElement row{};
      row.kind = 0x4020109;
      row.item = name;
      row.userData = const_cast<char*>(fonts.back().file.c_str());
      row.flags = flags & 1;
      vgChangeElement(panel, list, 0x12, reinterpret_cast<uintptr_t>(&row), 1);
    }
  }
  vgChangeElement(panel, list, 0x15, 0, 1);
  vgStandardPointer();
  // Matches the slider's starting value: 20 steps of 5 make 100. Its range of 2 to 100 therefore
  // gives sizes from 10 to 500.
  uint16_t size = 100;
  auto draw = [&] {
    const intptr_t c = vgGetElementInfo(panel, list, 12);
    if (c < 0 || static_cast<size_t>(c) >= fonts.size()) return;
    sendPreviewDraw(fonts[c].name.c_str(), fonts[c].symbol != 0, size, panel, static_cast<uint16_t>(previewX),
                    static_cast<uint16_t>(previewY));
  };
  if (!fonts.empty()) draw();

  for (;;) {
    GuiMessage msg;
    // A failed receive closes the requester as Cancel does, without deleting anything.
    if (!receiveGadgetMessage(&msg)) break;
    const VgHandle id = msg.u.gadget.id;
    if (id == list) {
      draw();
    } else if (id == slider) {
      size = static_cast<uint16_t>(5 * msg.u.gadget.value);
      draw();
    } else if (id == request.cancelGadget) {
      break;
    } else if (id == request.okGadget) {
      // Runs while the requester is still open, since the choice is read from its list.
      deleteChosenFonts(panel, list, deleted);
      break;
    }
  }
  // The requester goes first, while fonts still exists, because its rows hold pointers into that
  // deque.
  vreqDeleteRequest(&request);
  clip.restore();
}

}  // namespace vreq
