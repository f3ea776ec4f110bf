// The save-style requester's loop and the parts of it that stand on their
// own: text typed on the on-screen keyboard requester, and a new category of
// the classic style library with its display-name file. The window itself is
// savestylereq.h's.
#pragma once

#include <cstdint>

#include "xchar.h"

struct TitleChar;

// The save-style requester: the style saved into a category of the classic
// style library under its name and a new unique id (its category, name and id
// are written into it); 1 when saved, 0 when cancelled, closed or failed.
uint32_t runSaveStyleRequester(TitleChar* style);

// The text edited on the keyboard requester, at most length - 1 code units;
// 1 on OK with the text copied back, else 0 with the buffer unchanged.
uint32_t requestKeyboardText(const XCHAR* title, XCHAR* text, uint32_t length);

// A category named displayName in the styles folder: its display-name file
// ("<language>: <name>" in UTF-16LE with a byte-order mark and CR LF) and its
// directory. 1 when created; 0 when the name is empty, the short name cannot
// be made, the category exists (the user is told so), or the file cannot be
// written (a half-written one is removed).
uint32_t addStyleCategory(const XCHAR* displayName);
// The new-category button: a name asked on the keyboard requester, then
// addStyleCategory; 1 when a category was created.
uint32_t requestNewStyleCategory();
