// The editor's small modal command panels: the block commands of the
// edit-command panel, the apply-attributes requester of the generation-3 full
// GUI and its archive panel; and the common close of a classic sub-panel.
#pragma once

#include <cstdint>

#include "archiverequests.h"
#include "editorstate.h"
#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "records.h"

// The head of every classic panel record; the panel's handles and gadget ids follow it.
struct EditorPanel {
  uint32_t placement;  // 1 at the top of the visible area, 0 at the bottom
  uint32_t collapsed;  // 1: only the flip and expand buttons are shown
  int16_t x;
  int16_t y;
  int16_t width;
  int16_t height;
  PanelRegion* region;  // in openPanelRegions while shown, or null
};

// The classic fill and attribute panels begin with this: the head, their
// three frame panels, the swatch on their swatch button and the toolkit panel.
struct FramedPanel {
  EditorPanel head;
  VgHandle frames[3];
  GuiImage* swatchImage;  // or null
  VgHandle panel;
};

// Removes the region, the toolkit panel and the swatch, and repaints the
// panel's rectangle from the screen image.
void closePanel(FramedPanel* panel);

// ---- Edit-command panel ----
struct EditCommandPanel {
  VgHandle markButton;
  VgHandle selectAllButton;
  VgHandle cutButton;
  VgHandle copyButton;
  VgHandle pasteButton;
  VgHandle deleteButton;
  RequestDescriptor request;
};
// 1, or 0 after deleting a half-built requester.
int32_t createEditCommandPanel(EditCommandPanel* object, TitleBox* box);
// 0 when the panel cannot be built, else 1.
int32_t runEditCommandPanel();

// ---- Apply-attributes requester ----
// Attribute groups: the first four are the character groups of
// copyCharAttributes, the others belong to the box.
constexpr uint32_t APPLY_FONT_NAME = 0x01;
constexpr uint32_t APPLY_SIZES = 0x02;
constexpr uint32_t APPLY_STYLE = 0x04;  // with the TitleCharExt content
constexpr uint32_t APPLY_ALIGNMENT = 0x08;
constexpr uint32_t APPLY_VERTICAL_ALIGNMENT = 0x10;
constexpr uint32_t APPLY_BACKGROUND = 0x20;  // with the TitleBoxExt content
constexpr uint32_t APPLY_MARGINS = 0x40;

enum ApplyScope : uint32_t {
  APPLY_SCOPE_PARAGRAPH = 1,
  APPLY_SCOPE_BOX = 2,
  APPLY_SCOPE_PAGE = 3,
  APPLY_SCOPE_ALL_PAGES = 4,
};

struct ApplyAttributesPanel {
  // In the order of APPLY_ bits: font name, sizes, style, alignment,
  // vertical alignment, background, margins.
  VgHandle groupBoxes[7];
  // Paragraph, box, page, all pages.
  VgHandle scopeBoxes[4];
  uint32_t groups;
  uint32_t scope;
  RequestDescriptor request;
};
// The groups a scope lets through.
uint32_t groupsAllowedInScope(uint32_t scope);
// 1 when built, else 0 (nothing is left open).
int32_t createApplyAttributesPanel(ApplyAttributesPanel* object, GadgetExtension* ext);
void runApplyAttributesRequest();

// ---- Archive panel ----
struct ArchivePanel {
  uint32_t kinds[3];  // load, save, delete: ArchiveKind
  VgHandle buttons[3];
  VgHandle kindBoxes[3][3];  // [column][kind - 1]
  RequestDescriptor request;
};
// 1 when built, else 0.
int32_t createArchivePanel(ArchivePanel* object, uint32_t reserved);
// 1 when a box or page was loaded into the title, else 0.
int32_t runArchivePanel();
