// The host title library's style requester on currentAttributes and the
// current box's shadow; the font requester is declared with the other editor
// links (editorlinks.h).
#pragma once

// Nothing changes when the user chose nothing or the requester failed.
void requestHostStyle();
