// The modal loops of the texture and overlay browsers. Every pick is stored
// and shown at once; Cancel writes back what was set on entry and shows that,
// a window close keeps every pick made so far.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "panelkit.h"
#include "boxops.h"
#include "editorstate.h"
#include "librarybrowsers.h"
#include "logger.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "records.h"
#include "surfacerequest.h"

namespace {

constexpr const char* kSource = "gui";
constexpr uint16_t kKeyPrevious = 0xE007, kKeyNext = 0xE008;

// The browsers' own placement flip: the strip's height, pointer moved directly.
void flipBrowserPanelPlacement(LibraryBrowser* browser) {
  const PanelMeasures u = panelMeasures();
  // This has to equal the height of the strip as built, because the pointer's jump is derived from
  // it. With U(4) = 4, U(6) = 6, F = 16 and A = 6 it is 8 + 4 * 28 + 24 = 144.
  flipPlacement(&browser->placement, 2 * u.U(4) + 4 * (u.F + u.A + u.U(6)) + 24, false);
}

// What one browser loop does with its record; the loop itself is shared.
struct BrowserCalls {
  // The untyped argument is the context given to browse, and the functions cast it back without a
  // check. Table and context must therefore be paired: kTextureCalls with a TextureContext,
  // kOverlayCalls with a TitleChar.
  uint32_t (*create)(LibraryBrowser*, void*);
  void (*close)(LibraryBrowser*);
  void (*draw)(LibraryBrowser*);
  // Takes the pointer position; browse stores the pick when the result is 1 and ignores the click
  // otherwise.
  uint32_t (*pick)(LibraryBrowser*, int32_t, int32_t);
  void (*changeCategory)(LibraryBrowser*, void*);
  bool arrowKeys;
};

// Cancel is the button, RightCancel a button press of code 2 while the browser is not collapsed.
// They stay apart because runBoxTextureBrowser undoes them differently. Failed means the loop did
// not start, so there is nothing to undo.
enum class Ending { Ok, Cancel, RightCancel, Failed };

// Runs the loop to its end; store is called after every selection change.
template <typename Store>
Ending browse(LibraryBrowser* browser, const BrowserCalls& calls, void* context, Store&& store, uint32_t& changed) {
  // Both early returns come before the first store, so changed is still the caller's 0.
  if (calls.create(browser, context) != 1) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return Ending::Failed;
  }
  if (quitRequested) return Ending::Failed;
  auto recreate = [&] { calls.create(browser, context); };
  GuiMessage m{};
  while (nextPanelMessage(m, kSource)) {
    if (m.type == GUI_MSG_BUTTON && (m.u.button.code == 1 || m.u.button.code == 4)) {
      if (calls.pick(browser, m.u.button.x, m.u.button.y) == 1) {
        store();
        changed = 1;
      }
    } else if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
      // On a collapsed browser the same press opens it again instead of cancelling.
      if (!browser->collapsed) return Ending::RightCancel;
      calls.close(browser);
      browser->collapsed = browser->collapsed == 1 ? 0 : 1;
      recreate();
    } else if (m.type == GUI_MSG_KEY && calls.arrowKeys) {
      const uint16_t key = m.u.key.code;
      // Code 0 carries the modifier state and a key-up is the release, so neither moves the
      // selection.
      if (!key || (m.u.key.qualifiers & QUAL_KEY_UP)) continue;
      if (key == kKeyPrevious) {
        // The selection counts from 1 to the number of entries, the numbering getNthNode is given,
        // and the arrow keys do not take it past either end.
        if (browser->selection > 1) {
          --browser->selection;
          calls.draw(browser);
        }
      } else if (key == kKeyNext) {
        if (browser->selection < int32_t(countNodes(&browser->entries))) {
          ++browser->selection;
          calls.draw(browser);
        }
      } else {
        // Keys other than the two arrows must not reach the store below.
        continue;
      }
      store();
      changed = 1;
    } else if (m.type == GUI_MSG_GADGET && m.u.gadget.id) {
      const VgHandle id = m.u.gadget.id;
      if (id == browser->placementButton) {
        // The panel is closed before its placement word changes and created after it, so the close
        // still works with the old place and the create with the new one.
        calls.close(browser);
        flipBrowserPanelPlacement(browser);
        recreate();
      } else if (id == browser->collapseButton) {
        calls.close(browser);
        browser->collapsed = browser->collapsed == 1 ? 0 : 1;
        recreate();
      } else if (id == browser->stripScroller) {
        calls.draw(browser);
      } else if (id == browser->categoryList) {
        // The list reports rows from 0 while getNthNode counts from 1, so row 2 asks for node 3.
        browser->currentCategory =
            reinterpret_cast<LibraryCategory*>(getNthNode(&browser->categories, m.u.gadget.value + 1));
        calls.changeCategory(browser, context);
        changed = 1;
      } else if (id == browser->cancelButton) {
        return Ending::Cancel;
      } else if (id == browser->okButton) {
        return Ending::Ok;
      }
    }
  }
  // nextPanelMessage also returns false when the input fails, so that ending counts as Ok too.
  return Ending::Ok;  // a window close keeps what was picked
}

// What create and changeCategory need beyond the browser. The character is null when
// runBoxTextureBrowser edits a box background.
struct TextureContext {
  TitleBox* box;
  TitleChar* ch;
  uint32_t selector;
};

// The lambdas capture nothing, which lets them convert to plain function pointers. Their downcasts
// hold because each runner passes browse the browser type that belongs to its table.
const BrowserCalls kTextureCalls = {
    [](LibraryBrowser* b, void* c) {
      auto* t = static_cast<TextureContext*>(c);
      return createTextureBrowser(static_cast<TextureBrowser*>(b), basePanel, t->box, t->ch, t->selector);
    },
    [](LibraryBrowser* b) { closeTextureBrowser(static_cast<TextureBrowser*>(b)); },
    [](LibraryBrowser* b) { drawTextureGrid(static_cast<TextureBrowser*>(b)); },
    [](LibraryBrowser* b, int32_t x, int32_t y) { return pickTextureGridEntry(static_cast<TextureBrowser*>(b), x, y); },
    [](LibraryBrowser* b, void* c) {
      auto* t = static_cast<TextureContext*>(c);
      changeTextureCategory(static_cast<TextureBrowser*>(b), t->box, t->ch, t->selector);
    },
    false,
};

// A copy of the texture table that differs in the arrow keys alone. The temporary lives until
// browse returns, so the reference taken there stays valid.
BrowserCalls boxTextureCalls() {
  BrowserCalls calls = kTextureCalls;
  calls.arrowKeys = true;
  return calls;
}

const BrowserCalls kOverlayCalls = {
    [](LibraryBrowser* b, void* c) {
      return createOverlayBrowser(static_cast<OverlayBrowser*>(b), basePanel, static_cast<TitleChar*>(c));
    },
    [](LibraryBrowser* b) { closeOverlayBrowser(static_cast<OverlayBrowser*>(b)); },
    [](LibraryBrowser* b) { drawOverlayGrid(static_cast<OverlayBrowser*>(b)); },
    [](LibraryBrowser* b, int32_t x, int32_t y) { return pickOverlayGridEntry(static_cast<OverlayBrowser*>(b), x, y); },
    [](LibraryBrowser* b, void* c) { changeOverlayCategory(static_cast<OverlayBrowser*>(b), static_cast<TitleChar*>(c)); },
    false,
};

// The selector's apply operation, copying into the box and showing it.
void applySelector(TitleChar* ch, TitleBox* box, uint32_t selector) {
  // The selector is compared as a whole value, so a sum such as 3 applies nothing. Case 8 works on
  // the box alone and needs no character.
  switch (selector) {
    case 1:
      applyFaceSurfaceToBox(ch, box, SURFACE_PREVIEW);
      break;
    case 2:
      applyBorderToBox(ch, box, SURFACE_PREVIEW);
      break;
    case 4:
      apply3DSideToBox(ch, box, SURFACE_PREVIEW);
      break;
    case 8:
      applyBoxShadow(box, BOX_BACKGROUND_REDRAW);
      break;
    default:
      break;
  }
}

// A fixed text field of the stored records: at most size - 1 bytes and the terminator.
template <size_t N>
void copyName(char (&field)[N], const char* name) {
  // With N = 8 a name of ten bytes keeps seven and a terminator; a null name counts as empty. The
  // rest of the field is zeroed so that no bytes of a longer old name stay in the record.
  const size_t n = name ? std::min(std::strlen(name), N - 1) : 0;
  std::memcpy(field, name, n);
  std::memset(field + n, 0, N - n);
}

template <typename Browser>
std::unique_ptr<Browser> newBrowser() {
  // The nothrow form gives null instead of an exception, so callers must test the result before
  // they use it.
  std::unique_ptr<Browser> browser(new (std::nothrow) Browser);
  if (!browser) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  return browser;
}

}  // namespace

uint32_t runTextureBrowser(TitleChar* ch, TitleBox* box, uint32_t selector) {
  if (!box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  // All surfaces are copied whatever the selector is. Without a character the three copies stay
  // zeroed and are not written back.
  SurfaceFill face{}, border{}, side{};
  if (ch) {
    face = ch->face;
    border = ch->border;
    side = ch->side;
  }
  const SurfaceFill shadow = box->shadowFill;
  auto browser = newBrowser<TextureBrowser>();
  if (!browser) return 0;
  TextureContext context{box, ch, selector};
  uint32_t changed = 0;
  const Ending end = browse(browser.get(), kTextureCalls, &context, [&] {
    // The selection has to be in the record first, since applySelector takes the surface from
    // there to show it.
    storeTextureSelection(browser.get(), box, ch, selector);
    applySelector(ch, box, selector);
  }, changed);
  if (end == Ending::Cancel || end == Ending::RightCancel) {
    if (ch) {
      ch->face = face;
      ch->border = border;
      ch->side = side;
    }
    box->shadowFill = shadow;
    applySelector(ch, box, selector);
  }
  // browse does not close the panel when it returns, so each ending, Failed included, comes
  // through here before the browser is freed.
  closeTextureBrowser(browser.get());
  return end == Ending::Ok ? changed : 0;
}

int32_t runBoxTextureBrowser(TitleBox* box, TitlePage* page) {
  if (!box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  const SurfaceFill saved = box->background;
  auto browser = newBrowser<TextureBrowser>();
  if (!browser) return 0;
  TextureContext context{box, nullptr, 1};
  uint32_t changed = 0;
  const Ending end = browse(browser.get(), boxTextureCalls(), &context, [&] {
    // The node pointer itself is cast, so the link must come first in a LibraryEntry; the boxes of
    // a page are reached through the node's data instead.
    const auto* entry = reinterpret_cast<LibraryEntry*>(getNthNode(&browser->entries, browser->selection));
    // When no entry has this number the old file name stays, while the folder is still updated.
    if (entry) copyName(box->background.textureFile, entry->name);
    if (browser->currentCategory) copyName(box->background.textureFolder, browser->currentCategory->name);
    applyBoxBackground(currentDocument, box, page, BOX_BACKGROUND_REDRAW);
  }, changed);
  if (end == Ending::Cancel && page) {
    vgBusyPointer();
    for (Node* n = getFirstNode(&page->boxes); n; n = getNextNode(n)) {
      auto* each = reinterpret_cast<TitleBox*>(n->data);
      each->background = saved;
      applyBoxBackground(currentDocument, each, page, BOX_BACKGROUND_REDRAW);
    }
    vgStandardPointer();
  } else if (end == Ending::Cancel || end == Ending::RightCancel) {
    // Cancel gets here only without a page, so the nullptr below equals page in that case;
    // RightCancel passes on whatever page it was given.
    box->background = saved;
    applyBoxBackground(currentDocument, box, end == Ending::Cancel ? nullptr : page, BOX_BACKGROUND_REDRAW);
  }
  closeTextureBrowser(browser.get());
  return end == Ending::Ok ? int32_t(changed) : 0;
}

uint32_t runOverlayBrowser(TitleChar* ch, TitleBox* box) {
  if (!ch || !box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  // The overlay block runs from the folder to the spacing.
  constexpr size_t kBlock = offsetof(TitleChar, maskSpacing) + sizeof(int32_t) - offsetof(TitleChar, overlayFolder);
  // The block is saved and restored as raw bytes across member borders. A member added inside it
  // would be copied along, but the changed size stops the build here so that the layout gets
  // looked at.
  static_assert(kBlock == 140, "the overlay block of a character");
  uint8_t saved[kBlock];
  std::memcpy(saved, ch->overlayFolder, kBlock);
  // The unique_ptr takes over the browser from initOverlayBrowser and deletes it on each return
  // path.
  std::unique_ptr<OverlayBrowser> browser(initOverlayBrowser());
  if (!browser) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  uint32_t changed = 0;
  const Ending end = browse(browser.get(), kOverlayCalls, ch, [&] {
    storeOverlaySelection(browser.get(), ch);
    applyOverlayToBox(ch, box, SURFACE_PREVIEW);
  }, changed);
  if (end == Ending::Cancel || end == Ending::RightCancel) {
    // Puts back the whole block, not just the fields of the last pick, before the box is shown
    // again.
    std::memcpy(ch->overlayFolder, saved, kBlock);
    applyOverlayToBox(ch, box, SURFACE_PREVIEW);
  }
  closeOverlayBrowser(browser.get());
  return end == Ending::Ok ? changed : 0;
}
