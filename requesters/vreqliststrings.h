// Named lists: wide strings with a selected flag each, stored under a
// display name in the lists directory as "<short>.ucn" (the display name, in
// the tool library's name-file form) and "<short>.lst" (the entries, see
// vreqlistfile.h). Every list operation of the library works on the one
// in-memory list sharedListEntries, of GadgetListElement copies.
#pragma once
#include <string>

#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "xchar.h"

namespace vreq {

// Log source of the named lists and of the list requester.
inline constexpr char kListLogSource[] = "src\\vreqListRequest";

// Kind word of a list string; GADGET_LIST_SELECTED marks a selected one.
constexpr uint32_t kListStringKind = 0x101;

NodeList& sharedListEntries();

// "<QNHOME>/velmorande/save/vglists", without a final "/"; empty when QNHOME
// is not set.
std::string listsDirectory();
// Creates the lists directory when it cannot be opened; 0 or -1.
int ensureListsDirectory();

// The element of a node, null for a node that carries none (a walk ends there).
GadgetListElement* listElement(Node* node);
// Copies an element of kind and text into sharedListEntries; 0 or -1.
int appendListString(const XCHAR* text, uint32_t kind);

// Appends the entries of "<base>.lst" to sharedListEntries, with their
// selected flags when keepSelection is set; 0 or -1.
int readListFile(const std::string& base, bool keepSelection);
// Replaces "<base>.lst" with sharedListEntries; 0 or -1.
int writeListFile(const std::string& base);
// Reads the list of that display name; 0 with nothing read when there is none.
int loadNamedList(const XCHAR* displayName, bool keepSelection);
// Writes sharedListEntries as the list of that display name, giving a new
// list its short name and name file.
int saveNamedList(const XCHAR* displayName);
void freeListEntries();
bool findListString(const XCHAR* text);

}  // namespace vreq
