// The loops of the generation-3 GUI: the full main loop, the page overview,
// the shortcut list and the editor's small requesters.
#pragma once

#include <cstdint>

#include "fullmainpanel.h"
#include "qnvelmreq.h"

struct KeyboardPanel;
struct TitleDocument;
struct TitlePage;

// The editing loop of the full GUI: TITLE_RESULT_MODIFIED when the title was
// changed, else 0 (leaving without saving clears the change).
uint32_t runFullMainLoop();
// The editing loop of the lite GUI, with the same result word.
uint32_t runLiteMainLoop();

// The edit-area input of the full main loop and of the keyboard loop: 1 when
// the message was used, 0 when the loop dispatches it.
uint32_t handleFullEditAreaInput(GuiMessage message, FullMainPanel* record, FullMainPanel* panel,
                                 VgHandle parentPanel);
uint32_t handleKeyboardEditAreaInput(GuiMessage message, KeyboardPanel* record, KeyboardPanel* panel,
                                     VgHandle parentPanel);

// Makes target the current page and shows it; a page that cannot be shown is
// logged at the caller's line and the page before stays current.
void changeCurrentPage(TitlePage* target, int line);
// Every page as a thumbnail; the picked page becomes current, cancelling
// returns to the page current at the start.
void runPageOverview(VgHandle parentPanel);

// Grid of the overview for a page count (columns and rows).
struct OverviewGrid {
  int32_t cols;
  int32_t rows;
};
OverviewGrid pageOverviewGrid(int32_t count);

void showShortcutList();

void runInfoRequester(TitleDocument* document);

// The record of the generation-3 grid settings window (the classic GUI's
// settings requester has a record of its own name).
namespace x3 {
struct SettingsRequester {
  VgHandle gridSlider = 0;
  RequestDescriptor request{};
  uint32_t createSettingsRequester(VgHandle parentPanel, TitleDocument* document, GadgetExtension* extension);
};
}  // namespace x3
uint32_t runSettingsRequester(TitleDocument* document);

// 1 when a margin was changed and the requester was not cancelled.
uint32_t runBoxSettingsRequester();

// One pass's receive of the lite main loop and the keyboard loop: the pointer
// shape follows the pointer first. false when the toolkit's queue is gone,
// which ends every loop.
bool receiveLoopMessage(GuiMessage* message);
