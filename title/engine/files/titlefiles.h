// The editor's small files in "/programs/lettrino/prefs/" below QNHOME: the
// settings file of each GUI family, the per-title document files with their
// installed templates, and the per-title GUI-mode marker.
//
// SettingsFile ("lettrino.prf" for the full GUI modes, "lettrino.lqe" for the
// lite mode), 460 bytes:
//   0   u32 magic (DOCUMENT_MAGIC, LITE_DOCUMENT_MAGIC in "lettrino.lqe")
//   4   the 456-byte EditorSettings block
//
// TitleDocumentFile:
//   0   u32 magic of the GUI family
//   4   the 484-byte TitleDocument record (only the start-up flags are read)
//   488 u32 current page, counted from 1
//   492 u32 page count n
//   496 n pages in TitlePageFormat
//
// GuiModeMarker (".gmk", never for title id 0): one u32 GuiMode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editorstate.h"
#include "qnlstlib.h"

struct TitleDocument;

constexpr uint32_t DOCUMENT_MAGIC = 0x9E700407;
constexpr uint32_t DOCUMENT_MAGIC_V6 = 0x9E700406;  // older full-GUI files, read as DOCUMENT_MAGIC
constexpr uint32_t LITE_DOCUMENT_MAGIC = 0x9E800407;
constexpr uint32_t FULL_DOCUMENT_MAGIC = 0xD3FF0001;


constexpr const char* TITLE_PREFS_FOLDER = "/programs/lettrino/prefs/";

// Name formats of the per-title files in that folder: the title id as eight
// lower-case hexadecimal digits, then the kind's extension.
constexpr const char* CLASSIC_FILE = "%08x";
constexpr const char* FULL_FILE = "%08x.x3p";
constexpr const char* LITE_FILE = "%08x.lqe";
constexpr const char* CLASSIC_TEMPLATE = "%08x.def";
constexpr const char* FULL_TEMPLATE = "%08x.x3p_def";
constexpr const char* LITE_TEMPLATE = "%08x.lqe_def";
constexpr const char* MARKER_FILE = "%08x.gmk";
// The two fixed fall-backs of the loader, always of id 0.
constexpr const char* FALLBACK_PRF = "00000000.prf";
constexpr const char* FALLBACK_LQE = "00000000.lqe";

constexpr size_t SETTINGS_FILE_SIZE = 4 + EDITOR_SETTINGS_STORED_SIZE;
constexpr size_t TITLE_FILE_HEADER_SIZE = 496;  // magic, document, current page, page count

constexpr const char* DEFAULT_RUN_STYLE_NAME = "Action_0000";

void readEditorSettings();
void writeEditorSettings();

// 0, or -1 when the source cannot be read or the destination not written; the
// destination is made only from a whole copy.
int32_t copyTemplateFile(const char* sourcePath, const char* destinationPath);
void copyTitleFileTemplates(uint32_t titleId);

// Appends the title's pages to pages; the stored current page when it is not
// 0, else the number of pages in the list; 0 when nothing could be loaded.
uint32_t loadTitleDocumentFile(TitleDocument* doc, NodeList* pages, uint32_t titleId, uint32_t startFlags);
// Writes the marker and the document file of currentDocument; 1, or 0. A
// file of the title that the last load found damaged is kept beside the new
// one as "<name>.damaged" (only the latest) before it is replaced.
uint32_t saveTitleDocumentFile(NodeList* pages);

// The full path of a per-title file (root, "/", folder, name: the doubled
// slash is part of the format); false when QNHOME is unset or it does not fit.
bool titleFilePath(const char* nameFormat, uint32_t titleId, char* out, size_t outSize);

// Writes size bytes to a new file beside path and renames it over path, so
// that a failed write leaves the old file as it was; false on any failure.
bool replaceFileContents(const char* path, const void* data, size_t size);
