/* qnvelmreq: the requester (dialog) library.
 *
 * The host starts the library with vreqInit and ends it with vreqExit. Every
 * dialog is a window built by vreqCreateRequest from a caller-owned
 * RequestDescriptor; the caller adds its gadgets to the descriptor's panel,
 * receives GuiMessage records from its message queue and closes the window
 * with vreqDeleteRequest. Requesters nest: the library keeps a stack of the
 * open ones and registers the OK, Cancel, Yes and No gadgets of the one on top
 * with the GUI toolkit.
 *
 * Failures return -1 (or null) with errno = 0x1330000 | n, the VREQ_E values. */
#ifndef QNVELMREQ_H
#define QNVELMREQ_H
#include <stdint.h>

#include "qnapi.h"
#include "qnvelmres.h"
#include "xchar.h"

#define VREQ_E_NULL_DESCRIPTOR 0x1330001     /* null descriptor */
#define VREQ_E_NO_QUEUE 0x1330002            /* descriptor without message queue */
#define VREQ_E_NOT_OPEN 0x1330004            /* requester to delete is not open */
#define VREQ_E_TOOLKIT 0x1330005             /* GUI toolkit (or memory-debug library) not the one needed */
#define VREQ_E_QUEUE_CREATE 0x1330006        /* a message queue cannot be created */
#define VREQ_E_REDIRECT 0x1330007            /* the toolkit's output queue cannot be redirected */
#define VREQ_E_STACK 0x1330008               /* the requester cannot join the open-requester stack */
#define VREQ_E_WINDOW 0x1330009              /* a ready-made requester's window cannot be built */
#define VREQ_E_GADGET 0x133000A              /* a gadget cannot be created */
#define VREQ_E_PANEL 0x133000C               /* a panel cannot be created, or the window lies off the screen */
#define VREQ_E_NOMEM 0x133000D               /* no memory */
#define VREQ_E_LIST_DIRECTORY 0x133001E      /* the lists directory cannot be opened or read */

/* Flags of a RequestDescriptor; every other bit is ignored. "Root options" are
 * the option bits handed to the toolkit's root panel (the inner panel gets the
 * same bits plus 0x48). */
#define REQ_POSITION 0x00000001u       /* framed: x, y place the inner panel; root option 0x400 */
#define REQ_TITLE 0x00000002u          /* framed: title tab showing title */
#define REQ_BUTTONS 0x00000004u        /* framed: make the standard buttons the next three flags name */
#define REQ_OK 0x00000008u             /* OK button */
#define REQ_CANCEL 0x00000010u         /* Cancel button */
#define REQ_THIRD 0x00000020u          /* third button */
#define REQ_PLAIN 0x00000040u          /* plain window: the root panel is the inner panel */
#define REQ_OPT_82 0x00000080u         /* root options 0x82 */
#define REQ_NO_RIGHT_CANCEL 0x00000100u /* the right mouse button does not cancel while on top */
#define REQ_OPT_48 0x00000200u         /* root options 0x48 */
#define REQ_OK_STYLE 0x00000400u       /* OK button in style 2; a lone one sets REQ_NO_RIGHT_CANCEL */
#define REQ_THIRD_STYLE 0x00000800u    /* third button in style 2; a lone one sets REQ_NO_RIGHT_CANCEL */
#define REQ_OPT_204 0x00001000u        /* root options 0x204; cleared in the descriptor by the call */
#define REQ_OPT_110 0x00002000u        /* root options 0x110 */
#define REQ_NO_CANCEL_KEY 0x00004000u  /* no Cancel registration with the toolkit */
#define REQ_YES_NO 0x00008000u         /* Yes and No default texts, and the Yes/No registration */
#define REQ_PLAIN_OPT_20 0x00040000u   /* with REQ_PLAIN: root options 0x20 */
#define REQ_NO_OK_KEY 0x00080000u      /* no OK registration, no Return shortcut on OK */
#define REQ_NO_FRAME 0x00100000u       /* framed: no frame round the inner panel, 4 pixels smaller */
#define REQ_KIND_200 0x00200000u       /* root panel kind 0x200 */
#define REQ_PLAIN_OPT_1000 0x00400000u /* with REQ_PLAIN: root options 0x1000 */
#define REQ_OPT_8000 0x00800000u       /* root options 0x8000 */
#define REQ_OPT_10000 0x01000000u      /* root options 0x10000 */

/* A window of the requester builder, owned by the caller and kept at the same
 * address from vreqCreateRequest to vreqDeleteRequest: the stack of open
 * requesters finds it by its address. Panels, gadgets and the queue are the
 * toolkit's and the kernel's 32-bit handles. */
typedef struct RequestDescriptor {
  uint32_t panel;         /* out: the inner panel (REQ_PLAIN: the root panel) */
  int16_t x;              /* in: REQ_PLAIN, or framed with REQ_POSITION: screen x;
                             out: the inner panel's x in the root panel; made even */
  int16_t y;              /* the same for y */
  uint16_t width;         /* inner panel width (REQ_PLAIN: root width); made even */
  uint16_t height;        /* inner panel height (REQ_PLAIN: root height); made even */
  uint32_t msgQueue;      /* required: receives the requester's GUI messages */
  uint32_t flags;         /* REQ_ bits */
  const XCHAR* title;     /* required with REQ_TITLE */
  const XCHAR* okText;    /* 0: string 2 of the library's table (28 with REQ_YES_NO) */
  const XCHAR* cancelText; /* 0: string 3 (29 with REQ_YES_NO) */
  const XCHAR* thirdText; /* required with REQ_THIRD */
  int16_t rootX;          /* out: the root rectangle as computed, before it is */
  int16_t rootY;          /*      moved onto the screen */
  uint16_t rootWidth;
  uint16_t rootHeight;
  uint32_t rootPanel;     /* out */
  uint32_t okGadget;      /* out: 0 when there is none */
  uint32_t cancelGadget;
  uint32_t thirdGadget;
} RequestDescriptor;

/* The three-choice requester in front of archive operations. */
typedef struct ArchivesRequestDescriptor {
  const XCHAR* title; /* text of the title tab; null: no title tab */
  uint32_t result;    /* out: VREQ_ARCHIVE_LOAD, _SAVE, _DELETE, or 2 Cancel */
} ArchivesRequestDescriptor;

#define VREQ_ARCHIVE_LOAD 4
#define VREQ_ARCHIVE_SAVE 5
#define VREQ_ARCHIVE_DELETE 6

/* Text entry with the on-screen keyboard. */
typedef struct KeyRequestDescriptor {
  const XCHAR* title; /* null: the library's own title (text 54) */
  uint32_t flags;     /* KEYREQ_ bits */
  XCHAR* text;        /* in: start text; out on OK: the entered text (room for maxLength + 1 units) */
  uint16_t maxLength; /* the input field's length in code units */
  uint32_t result;    /* out: 1 OK, 2 Cancel, close or failure */
} KeyRequestDescriptor;

/* The same with the font of the symbol requester the symbol key opens. */
typedef struct KeyRequestExtDescriptor {
  const XCHAR* title;
  uint32_t flags;
  XCHAR* text;
  uint16_t maxLength;
  const XCHAR* symbolFont; /* null: the default font, unless it cannot show symbols */
  uint32_t result;
} KeyRequestExtDescriptor;

#define KEYREQ_FIELD_OPTION 0x04u   /* the input field gets the toolkit's input flag 0x20000 */
#define KEYREQ_SHORTCUT_TITLE 0x08u /* input flag 0x40000; the title followed by the shortcut hint (text 55) */
#define KEYREQ_EXTENDED_CHARS 0x10u /* extended character input on (else off) from now on */

/* One character of a font picked from a grid of the font's characters. */
typedef struct SymbolRequestDescriptor {
  const XCHAR* title;    /* null: the library's own title (text 37) */
  uint32_t flags;        /* bit 0: the grid's further gadget flag 0x20000; other bits ignored */
  const XCHAR* fontName; /* display name of the font shown */
  uint16_t character;    /* in: preselected in the grid; out on OK: the chosen character */
  uint32_t result;       /* out: 1 OK, 2 Cancel, close or failure */
} SymbolRequestDescriptor;

/* A date and a time on a calendar. The time is the tool library's 64-bit
 * time value, held as two 32-bit words. */
typedef struct DateTimeRequestDescriptor {
  const XCHAR* title; /* null: no title tab */
  uint32_t reserved;  /* not read */
  uint32_t timeLow;   /* in: the time to edit; out: on OK the new time, on Cancel 0 */
  uint32_t timeHigh;
  uint32_t flags;     /* DATETIMEREQ_ bits */
  uint32_t result;    /* out: 1 OK, 2 Cancel or close */
} DateTimeRequestDescriptor;

#define DATETIMEREQ_NO_CONFIRM 0x01u /* write the new time without the confirmation question */

/* Load, save or delete one named item of a directory: an 8-bit short name
 * with a ".ucn" or ".uci" name file beside it that holds its display name.
 * The caller keeps its own data files under the path answered, with its own
 * extension. */
typedef struct FileRequestDescriptor {
  const XCHAR* title;       /* null: string 33, 34 or 35 by mode */
  const char* directory;    /* with '/' at both ends, below QNHOME unless it holds the root; required */
  const XCHAR* presetName;  /* display name chosen first (save: the name field's text); may be null */
  uint32_t mode;            /* FILEREQ_LOAD, _SAVE or _DELETE, with option bits; unchanged by the call */
  char* path;               /* out on OK: the directory and the short name, no extension */
  uint16_t pathMax;         /* longest path the buffer takes, its terminator not counted */
  XCHAR* displayName;       /* out on OK */
  uint16_t displayNameMax;  /* longest display name the buffer takes, in code units, terminator not counted */
  uint32_t result;          /* out: 1 OK, 2 Cancel, closed or failed */
} FileRequestDescriptor;

#define FILEREQ_LOAD 1u
#define FILEREQ_SAVE 2u
#define FILEREQ_DELETE 3u
#define FILEREQ_DIR_ABSOLUTE 0x10000u /* the directory is used as it stands, without the root */
#define FILEREQ_OPTION_BITS 0xF0000u  /* option bits: 0x20000, 0x40000, 0x80000 have no effect */

/* The list requester: a named list shown in a list view to choose from and
 * edit; OK writes it back with the selection of the view. */
typedef struct ListRequestDescriptor {
  const XCHAR* title;    /* null: no title tab */
  const XCHAR* listName; /* display name of the list; required */
  const XCHAR* preset;   /* text of the line made current first, may be null */
  uint32_t flags;        /* LIST_FLAG_ bits */
  uint32_t allSelected;  /* out on OK: 1 when multi-selection has every line selected */
  int32_t (*refill)(void); /* called by the refill button until it answers -1 */
  uint32_t result;       /* out: 1 OK, 2 Cancel or closed, 3 third button */
} ListRequestDescriptor;

#define LIST_FLAG_MULTIPLE 0x01u     /* several lines can be selected */
#define LIST_FLAG_NO_DELETE 0x02u    /* no delete button */
#define LIST_FLAG_THIRD_BUTTON 0x04u /* a third standard button, answering 3 */
#define LIST_FLAG_NONE_LINE 0x08u    /* a first line "---" outside the list; not with LIST_FLAG_MULTIPLE */
#define LIST_FLAG_REFILL 0x10u       /* a refill button calling refill */


/* A message or a question: an optional title tab, wrapped text and up to
 * three buttons. */
typedef struct TextRequestDescriptor {
  const XCHAR* title;      /* null: no title tab */
  const XCHAR* text;       /* null: no text (one empty line) */
  const XCHAR* okText;     /* null: string 2 (28 with TEXTREQ_YESNO) */
  const XCHAR* cancelText; /* null: string 3 (29 with TEXTREQ_YESNO) */
  const XCHAR* thirdText;  /* required with TEXTREQ_THIRD */
  uint32_t flags;          /* TEXTREQ_ bits */
  uint32_t timeout;        /* seconds until the requester closes by itself; 0 never */
  uint32_t result;         /* out: 1 OK, 2 Cancel, 3 third button, 7 and 8 closed from outside */
  uint32_t okKey;          /* shortcuts, with TEXTREQ_SHORTCUTS; 0 none */
  uint32_t cancelKey;
  uint32_t thirdKey;
} TextRequestDescriptor;

#define TEXTREQ_OK 0x0001u
#define TEXTREQ_CANCEL 0x0002u
#define TEXTREQ_THIRD 0x0004u
#define TEXTREQ_YESNO 0x0040u            /* Yes and No default texts */
#define TEXTREQ_IGNORE_QUIT 0x0100u      /* a quit message does not close; no right-button cancel */
#define TEXTREQ_TIMEOUT_CANCELS 0x0200u  /* the time-out answers 2, not 1 */
#define TEXTREQ_NO_CANCEL_KEY 0x0400u
#define TEXTREQ_SHORTCUTS 0x0800u        /* okKey, cancelKey and thirdKey apply */
#define TEXTREQ_NO_OK_KEY 0x1000u
#define TEXTREQ_WAIT_DRIVE 0x2000u       /* open only while the optical drive reports state 3 */

/* A list of entries in a list view of seven rows. */
struct NodeList;
typedef struct PopupRequestDescriptor {
  const XCHAR* title;     /* null: no title tab */
  const struct NodeList* items; /* GadgetListElement nodes, as the toolkit's list view takes them */
  uint16_t selected;      /* in: row selected first; out on OK: the row selected */
  uint32_t result;        /* out: 1 OK, 2 Cancel */
} PopupRequestDescriptor;

/* Two stacked choices (strings 204 and 205) and Cancel. */
typedef struct TwoChoiceRequestDescriptor {
  uint32_t choice; /* out when a choice ends the requester: 1 first, 2 second */
  uint32_t result; /* out: 1 a choice, 2 Cancel */
} TwoChoiceRequestDescriptor;

/* The colour requester. */
typedef struct PaletteRequestDescriptor {
  const XCHAR* title;     /* null: string 66 */
  uint32_t flags;         /* PALETTE_ bits, in and out */
  uint32_t colour;        /* in; out on OK when changed (Y << 24 | U << 16 | V << 8 | alpha) */
  uint8_t opacityMinimum; /* percent range of the opacity slider */
  uint8_t opacityMaximum;
  uint32_t result;        /* out: 1 OK, 2 Cancel, closed or failed */
} PaletteRequestDescriptor;

/* The same with a picture to pick the colour from. */
typedef struct PaletteRequestExtDescriptor {
  const XCHAR* title;
  uint32_t flags;
  uint32_t colour;
  uint8_t opacityMinimum;
  uint8_t opacityMaximum;
  uint32_t picture;       /* 0: pick from the screen */
  uint32_t pickArgument;  /* passed on with the picture */
  uint32_t result;
} PaletteRequestExtDescriptor;

#define PALETTE_OPACITY 0x1u      /* opacity slider; the chosen alpha is answered */
#define PALETTE_NO_PICK 0x2u      /* no pick button */
#define PALETTE_CHANGED 0x10000u  /* out: OK answered a colour other than the one passed in */

/* The IP address requester: four parts of three decimal digits each, entered
 * place by place. */
typedef struct IPRequestDescriptor {
  const XCHAR* title; /* null: no title tab */
  XCHAR part1[4];     /* in/out: three digits and a terminating zero each; */
  XCHAR part2[4];     /*   anything but '0'-'9' comes in as '0' */
  XCHAR part3[4];
  XCHAR part4[4];
  uint32_t reserved;  /* not read */
  uint32_t result;    /* out: 1 OK, 2 Cancel, close or failure */
} IPRequestDescriptor;

/* The language requester: one language of the resource library's language list. */
#define LANGREQ_CANCEL 0x01u       /* a Cancel button; the right mouse button cancels */
#define LANGREQ_CLICK_CHOOSES 0x02u /* with buttons: a click chooses at once, no OK */
typedef struct LanguageRequestDescriptor {
  const XCHAR* title; /* null: no title tab */
  uint32_t flags;     /* LANGREQ_ bits */
  uint32_t index;     /* in/out: the language's index in the language list */
  uint32_t result;    /* out: 1 chosen, 2 Cancel, close or failure */
} LanguageRequestDescriptor;


/* A progress meter, owned by the caller and kept at the same address from
 * vreqOpenMeter to vreqCloseMeter. */
#define METER_PICTURE 0x01u       /* a picture area of pictureWidth x pictureHeight */
#define METER_NO_CANCEL 0x02u     /* no Cancel button */
#define METER_NO_CLOSE 0x04u      /* the close box does nothing until vreqForceMeterQuit */
#define METER_NO_SOUND 0x08u      /* no completion sound */
#define METER_THIRD 0x10u         /* a third button (text 169) */
#define METER_BAR_STYLE 0x20u     /* bar flag 0x20000 */
#define METER_REQ_10000 0x40u     /* requester flag REQ_OPT_10000 */
typedef struct MeterDescriptor {
  const XCHAR* title;     /* title tab text; 0 for none */
  const XCHAR* line1;     /* first text line; 0 for none */
  const XCHAR* line2;     /* second text line; 0 for none (requires line1) */
  int16_t textWidth;      /* in/out: pixels the text lines need; rounded up with a picture */
  uint32_t barMaximum;
  uint32_t flags;         /* METER_ bits */
  int16_t pictureWidth;   /* a multiple of 4 with METER_PICTURE */
  int16_t pictureHeight;
  int16_t pictureX;       /* out: screen position of the picture's first pixel */
  int16_t pictureY;
  void* handle;           /* out: the open meter */
} MeterDescriptor;

/* The completion-sound settings requester; the threshold is the caller's. */
typedef struct DingDongRequestDescriptor {
  int32_t threshold; /* in/out: -1 never, 10, 30, 60, 120, 300 or 600 seconds */
  uint32_t result;   /* out: 1 OK, 2 Cancel, close or failure */
} DingDongRequestDescriptor;

/* The colour-scheme requester of the generation-3 look. */
typedef struct ColorSchemeRequestDescriptor {
  uint32_t flags;  /* bit 0: set on OK when the scheme changed, cleared when the window is closed */
  uint32_t result; /* out: 1 OK, 2 Cancel or failure */
} ColorSchemeRequestDescriptor;

/* What the video output shows while the GUI is on the computer monitor. */
typedef struct VideoDisplayRequestDescriptor {
  uint32_t flags;  /* bit 0 cleared when the window is closed */
  uint32_t result; /* out: 1 OK, 2 Cancel or failure */
} VideoDisplayRequestDescriptor;

/* The settings of a recording: 17 words. Values are clamped into their
 * ranges when the requester opens and written only on OK. */
typedef struct RecordControlDescriptor {
  int32_t level1;      /* 0..200 percent */
  int32_t level2;      /* 0..200 percent */
  int32_t level3;      /* 0..200 percent */
  int32_t offset;      /* -100..100 */
  int32_t gainDb;      /* -20..20 */
  uint32_t equalizerOn; /* 0 or 1 */
  int32_t bandsDb[10]; /* -48..24 each: 31 Hz to 16 kHz */
  uint32_t result;     /* out: 1 OK, 2 Cancel or failure */
} RecordControlDescriptor;

#define RECORD_NO_EQUALIZER 0x1u /* no equalizer: equalizerOn and the bands are neither read nor written */

/* A simple text style. Widths, distances and softness move in steps of two. */
typedef struct StyleRequestDescriptor {
  const XCHAR* title;     /* null: text 43 */
  uint32_t faceColour;    /* in/out */
  uint32_t faceFlags;     /* bit 0: the face option; the other bits are kept */
  uint32_t borderColour;  /* in/out */
  uint16_t borderWidth;   /* 0..6 */
  uint32_t shadowColour;  /* in/out */
  int16_t shadowX;        /* shadow offset: a direction and a distance */
  int16_t shadowY;
  uint32_t flags;         /* bit 0: the softness slider */
  uint32_t result;        /* out: 1 OK, 2 Cancel, close or failure */
  uint32_t softness;      /* with flags bit 0; above 40 cut to 40 on entry */
} StyleRequestDescriptor;

/* One row of an operator settings GUI, as the builder reports it to the host. */
struct OpGadgetRecord;
typedef struct OpGuiGadgetEntry {
  uint16_t type;                  /* the record's type 0..5; 0 with gadget 0 for no row */
  uint32_t gadget;                /* the toolkit's gadget */
  struct OpGadgetRecord* record;  /* the operator's declaration */
} OpGuiGadgetEntry;

#define OPGUI_POPUP_FLAGS 0x1u /* popups with the toolkit flags 0x30000 */
#define OPGUI_SLOT_1 0x2u      /* the second slot */

/* A file of the file system through the platform's file dialogs. */
typedef struct ExtFileRequestDescriptor {
  const XCHAR* title;    /* null: text 33 (load), 34 (save), 35 (delete) */
  const char* directory; /* required */
  uint32_t mode;         /* FILEREQ_LOAD, _SAVE or _DELETE, with FILEREQ_DIR_ABSOLUTE; unchanged by the call */
  uint32_t reserved[4];  /* not read */
  uint32_t result;       /* out: 1 a file was chosen (delete: in every case), 2 cancelled or failed */
  char* path;            /* out in load and save mode: the chosen path with '/' separators; 260 bytes */
} ExtFileRequestDescriptor;

/* One font of the font list and a size. */
typedef struct FontRequestDescriptor {
  uint32_t reserved;          /* not read */
  uint16_t size;              /* in/out: pixels; 0 means 100, clamped to 10..500 */
  const XCHAR* currentName;   /* the font to preselect; may be null */
  uint32_t result;            /* out: 1 OK, 2 Cancel, close or failure */
  XCHAR* nameBuffer;          /* out on OK: the chosen display name */
  uint16_t maxNameLength;     /* longest name nameBuffer takes, terminator not counted */
} FontRequestDescriptor;

typedef struct FontRequestNewDescriptor {
  FontRequestDescriptor base;
  int16_t geometry1;
  int16_t geometry2;
  uint32_t geometry3;
  int16_t referenceWidth;
  int16_t referenceHeight;
  uint32_t pixelAspect;
  double scale;               /* in/out: 0.0 is replaced by 1.0 */
} FontRequestNewDescriptor;

#define FONTREQ_DOUBLE_PREVIEW 0x2u /* vreqFontRequestExt: the preview at twice the size */

QN_BEGIN_DECLS
/* ---- start-up, resources, project rectangle ---- */
QN_EXPORT int32_t vreqInit(void);
QN_EXPORT void vreqExit(void);
/* 0: major (117), 1: minor (137), else 0; -1 when the version line does not parse. */
QN_EXPORT long vreqVersion(long which);
QN_EXPORT StringGroup vreqGetResource(void);
QN_EXPORT void vreqFreeResource(void);
QN_EXPORT StringGroup vreqSetResource(void);
/* A text of the library's string table; null when the id or the table is missing. */
QN_EXPORT const XCHAR* vreqGetVelmReqString(uint32_t id);
QN_EXPORT void vreqSetProjectSize(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
/* Asks the completion-sound player to stop and returns once it no longer plays. */
QN_EXPORT void vreqStopDingDong(void);

/* ---- progress meter and completion sound ---- */
QN_EXPORT int32_t vreqOpenMeter(MeterDescriptor* desc);
/* 1 while the meter is not cancelled, 0 after Cancel (until what 4). */
QN_EXPORT int32_t vreqUpdateMeter(MeterDescriptor* desc, uint32_t what, uintptr_t value);
QN_EXPORT int32_t vreqUpdateMeterExt(MeterDescriptor* desc, uint32_t what, uintptr_t value, int32_t* thirdPressed);
QN_EXPORT void vreqCloseMeter(MeterDescriptor* desc);
QN_EXPORT void vreqForceMeterQuit(void);
/* Starts one playing of the completion sound; returns after about a second. */
QN_EXPORT void vreqDingDong(void);
QN_EXPORT int32_t vreqDingDongRequest(DingDongRequestDescriptor* desc);

/* ---- requester builder ---- */
QN_EXPORT int32_t vreqCreateRequest(RequestDescriptor* desc);
QN_EXPORT int32_t vreqDeleteRequest(RequestDescriptor* desc);
QN_EXPORT void vreqHideRequest(RequestDescriptor* desc);
QN_EXPORT void vreqRestoreRequest(RequestDescriptor* desc);
/* Answers the requester on top as if its OK (which 1) or Cancel button was pressed. */
QN_EXPORT void vreqCloseActualRequester(int32_t which);

/* ---- ready-made requesters: 0 once the answer is in the descriptor ---- */
QN_EXPORT int32_t vreqArchivesRequest(ArchivesRequestDescriptor* desc);
QN_EXPORT int32_t vreqKeyRequest(KeyRequestDescriptor* desc);
QN_EXPORT int32_t vreqKeyRequestExt(KeyRequestExtDescriptor* desc);
/* Ends the open keyboard requester as if its OK was pressed (from any thread). */
QN_EXPORT void vreqCloseKeyRequest(void);
QN_EXPORT int32_t vreqSymbolRequest(SymbolRequestDescriptor* desc);
QN_EXPORT int32_t vreqDateNTimeRequest(DateTimeRequestDescriptor* desc);
QN_EXPORT int32_t vreqFileRequest(FileRequestDescriptor* desc);
QN_EXPORT int32_t vreqListRequest(ListRequestDescriptor* desc);
QN_EXPORT int32_t vreqTextRequest(TextRequestDescriptor* desc);
QN_EXPORT int32_t vreqPopupRequest(PopupRequestDescriptor* desc);
QN_EXPORT int32_t vreqLVMSRequest(TwoChoiceRequestDescriptor* desc);
/* Edits one colour (Y << 24 | U << 16 | V << 8 | alpha) as red, green and
 * blue sliders: 0 on OK with the new colour in *color (alpha kept), -1 on
 * Cancel or close with *color untouched. */
QN_EXPORT int32_t vreqRGBRequest(uint32_t* color);
QN_EXPORT int32_t vreqPaletteRequest(PaletteRequestDescriptor* desc);
QN_EXPORT int32_t vreqPaletteRequestExt(PaletteRequestExtDescriptor* desc);
QN_EXPORT int32_t vreqIPRequest(IPRequestDescriptor* desc);
QN_EXPORT int32_t vreqLanguageRequest(LanguageRequestDescriptor* desc);
/* No printer on this platform: result (the first word) 2, -1, errno untouched. */
QN_EXPORT int32_t vreqPrinterRequest(uint32_t* desc);
/* No default printer: always null. */
QN_EXPORT void* vreqGetDefaultPrinter(void);
QN_EXPORT int32_t vreqQNColorsRequest(ColorSchemeRequestDescriptor* desc);
QN_EXPORT int32_t vreqVideoDisplayWhileVGARequest(VideoDisplayRequestDescriptor* desc);
QN_EXPORT int32_t vreqRecordControlRequest(RecordControlDescriptor* desc, uint32_t flags);
QN_EXPORT int32_t vreqStyleRequest(StyleRequestDescriptor* desc);
QN_EXPORT int32_t vreqExtFileRequest(ExtFileRequestDescriptor* desc);
QN_EXPORT int32_t vreqFontRequest(FontRequestDescriptor* desc);
QN_EXPORT int32_t vreqFontRequestExt(FontRequestDescriptor* desc, uint32_t flags);
QN_EXPORT int32_t vreqFontRequestNew(FontRequestNewDescriptor* desc, uint32_t flags);

/* ---- operator settings GUI ----
 * Builds the rows an operator declares (tags OP_TAG_GADGET + 0..4) on a panel
 * of its own in the rectangle x, y, width, height of parent; table receives
 * five entries. resourceName names the operator's string table and image
 * pool. 0 (also when there is nothing to build), or -1 with errno. */
struct OperatorRecord;
QN_EXPORT int32_t vreqBuildOpGuiNew(uint32_t parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                    struct OperatorRecord* op, OpGuiGadgetEntry* table, const char* resourceName);
QN_EXPORT int32_t vreqBuildOpGuiNew2(uint32_t parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                     struct OperatorRecord* op, OpGuiGadgetEntry* table, const char* resourceName,
                                     uint32_t flags);
QN_EXPORT void vreqRemoveOpGui(void);
QN_EXPORT void vreqRemoveOpGuiNew2(uint32_t flags);
/* Changes row index of the first slot's GUI and its record: 0, or -1. */
QN_EXPORT int32_t vreqChangeOpGuiGadget(uint32_t index, int32_t value);
QN_EXPORT uint32_t vreqOpGuiAreaGadgetGetExtArea(const struct OpGadgetRecord* record);
/* One MIDI output port (deviceNumber 0xFFFFFFFF and an empty name: none) and a
 * number 10..300. deviceName holds at least 32 code units. On OK the values
 * that changed are written and *changed is 1; else *changed is 0. The third
 * and fourth arguments are not used. */
QN_EXPORT int32_t vreqMIDIOutRequest(uint32_t* deviceNumber, int32_t* number, uintptr_t unused3, uintptr_t unused4,
                                     XCHAR* deviceName, uint32_t* changed);

/* ---- named lists ----
 * A named list is a list of wide strings with a selected flag each, stored
 * under a display name in "<QNHOME>/velmorande/save/vglists". The library holds
 * one list in memory at a time: the strings the Get calls return stay valid
 * until vreqFreeSelectedListStrings or the next list operation. */
/* 1 once the named list (empty when no list has that name) is loaded with its
 * flags; 0 on failure. */
QN_EXPORT int32_t vreqLoadSelectedListStrings(const XCHAR* listName);
/* The first / next selected string of the loaded list, or null. */
QN_EXPORT const XCHAR* vreqGetFirstSelectedListString(int32_t handle);
QN_EXPORT const XCHAR* vreqGetNextSelectedListString(int32_t handle);
QN_EXPORT void vreqFreeSelectedListStrings(int32_t handle);
/* Adds text to the list in memory unless it is empty or there already;
 * selected 1 adds it selected. 0, or -1 for a null text. */
QN_EXPORT int32_t vreqAddListString(const XCHAR* text, int32_t selected);
/* Adds text to the stored list (made when missing) and writes the list back
 * with no string selected; 0 or -1. */
QN_EXPORT int32_t vreqAddListStringToList(const XCHAR* listName, const XCHAR* text);
QN_END_DECLS
/* ==== Rectangles on the video picture, borders, shuttle settings ====
 * The area, visible-area, border, area-on-image and image requesters share
 * one full-screen window of the library: only one of them is open at a time,
 * and none may be opened from inside another (nor from a constraint callback).
 * Vertical values of the video interfaces are field lines (half the frame
 * lines); horizontal values are frame pixels. */
struct GuiImage;
struct OpImage;
struct OpGadgetRecord;

#define AREA_FLAG_FRAME_BUFFER 0x02u /* bounds: the video frame buffer instead of the GUI's visible area */
#define AREA_FLAG_KEEP_ASPECT 0x04u  /* the rectangle keeps the aspect of the bounds */

/* A rectangle on the video picture shown full screen. */
typedef struct AreaRequestDescriptor {
  uint32_t flags;      /* AREA_FLAG_ bits */
  uint16_t minWidth;   /* pixels */
  uint16_t minHeight;  /* field lines; 0 = none */
  uint16_t maxWidth;   /* pixels; 999 = the width of the bounds */
  uint16_t maxHeight;  /* field lines; 999 = the height of the bounds */
  int16_t x;           /* in/out: pixels from the left edge of the visible area of monitor 2 */
  int16_t y;           /* in/out: field lines from its top */
  uint16_t width;      /* in/out: pixels */
  uint16_t height;     /* in/out: field lines */
  const struct GuiImage* image; /* the picture shown behind the rectangle */
  uint32_t result;     /* out: 1 OK, 2 Cancel (also on failures after the null test) */
} AreaRequestDescriptor;

/* A rectangle on the GUI screen, in screen pixels. */
typedef struct VisibleAreaRequestDescriptor {
  uint32_t reserved;   /* not read */
  uint16_t minWidth;
  uint16_t minHeight;
  uint16_t maxWidth;
  uint16_t maxHeight;
  int16_t x;           /* in/out */
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint32_t result;     /* out: 1 OK, 2 Cancel */
} VisibleAreaRequestDescriptor;

/* Four borders of the video picture. */
typedef struct BorderRequestDescriptor {
  uint16_t left;           /* in/out: frame pixels */
  uint16_t right;
  uint16_t top;            /* in/out: field lines */
  uint16_t bottom;
  uint8_t reserved[4];     /* not read */
  uint32_t pictureAspect;  /* pixel aspect of the picture, per mille; 0 = the motion engine's */
  uint32_t displayAspect;  /* pixel aspect of the display; 0 = the motion engine's */
  uint32_t result;         /* out: 1 OK, 2 Cancel */
} BorderRequestDescriptor;

#define AREA_NEW_WHOLE_PICTURE 0x02u    /* the range is the whole picture, not its visible area */
#define AREA_NEW_FRAME_ASPECT 0x04u     /* keep the aspect of the range */
#define AREA_NEW_EXTENSION 0x08u        /* the extension record is read */
#define AREA_NEW_REFERENCE_ASPECT 0x10u /* (without 0x04) keep the aspect of a reference size */

struct AreaRequestNewExtension;
/* Called after every change of the rectangle; it may change the extension's
 * rectangle and overlay. Its answer is not read. */
typedef void (*AreaConstraintCallback)(struct AreaRequestNewExtension* extension, uint32_t reserved);

typedef struct AreaRequestNewExtension {
  struct OpImage* picture;         /* replaces the descriptor's picture when not null */
  struct OpImage* overlay;         /* shown scaled into the rectangle; may be null */
  AreaConstraintCallback callback; /* may be null */
  uint32_t reserved[2];
  int16_t x;                       /* the rectangle handed to the callback and read back */
  int16_t y;                       /* field lines */
  int16_t width;
  int16_t height;                  /* field lines */
} AreaRequestNewExtension;

/* A rectangle on a picture of the project's size. */
typedef struct AreaRequestNewDescriptor {
  uint32_t flags;          /* AREA_NEW_ bits */
  int16_t minWidth;        /* 0 = 2 */
  int16_t minHeight;       /* field lines; 0 = 2 frame lines */
  uint16_t maxWidth;       /* 999 = the width of the range */
  uint16_t maxHeight;      /* field lines; 999 = the height of the range */
  int16_t x;               /* in/out: picture pixels */
  int16_t y;               /* in/out: field lines */
  uint16_t width;
  uint16_t height;         /* field lines */
  struct OpImage* picture; /* YUVA (type 1) of the project's size */
  uint32_t pictureAspect;  /* low 16 bits: pixel aspect of the picture; 0 = the engine's */
  uint32_t screenAspect;   /* low 16 bits: pixel aspect of the screen; 0 = the engine's */
  uint32_t result;         /* out: 1 OK, 2 Cancel */
  AreaRequestNewExtension* extension; /* read with AREA_NEW_EXTENSION */
} AreaRequestNewDescriptor;

/* A rectangle on any YUVA picture, in the picture's own pixels and lines. */
typedef struct ImageRequestDescriptor {
  int16_t minWidth;        /* 0 = 2 */
  int16_t minHeight;       /* 0 = 2 */
  uint16_t maxWidth;       /* 999 = the picture's width */
  uint16_t maxHeight;      /* 999 = the picture's height */
  int16_t x;               /* in/out */
  int16_t y;
  uint16_t width;
  uint16_t height;
  struct OpImage* picture; /* YUVA (type 1), any size */
  uint32_t pictureAspect;
  uint32_t screenAspect;
  uint32_t result;         /* out: 1 OK, 2 Cancel */
} ImageRequestDescriptor;

QN_BEGIN_DECLS
/* 0 once the user answered (see result), -1 on failure with errno. */
QN_EXPORT int32_t vreqAreaRequest(AreaRequestDescriptor* desc);
QN_EXPORT int32_t vreqVisibleAreaRequest(VisibleAreaRequestDescriptor* desc);
QN_EXPORT int32_t vreqBorderRequest(BorderRequestDescriptor* desc);
QN_EXPORT int32_t vreqAreaRequestNew(AreaRequestNewDescriptor* desc);
QN_EXPORT int32_t vreqImageRequest(ImageRequestDescriptor* desc);
/* Moves an area setting's position (type 3 record) from project coordinates
 * into those of the GUI's visible area. */
QN_EXPORT void vreqAdjustAreaDims(struct OpGadgetRecord* gadget);
/* There is no graphics tablet on this platform. */
QN_EXPORT int32_t vreqCalibrateGfxTablet(void); /* always -1 */
QN_EXPORT int32_t vreqIsGfxTabletConnected(void); /* always 0 */
QN_EXPORT void vreqInitGfxTablet(void);         /* logs an error */
/* The shuttle input's settings: mode 1 or 2, navigation choice 1 to 9. */
QN_EXPORT int32_t vreqShuttleMappingRequest(int32_t mode);
QN_EXPORT int32_t vreqShuttleNavRequest(void);
/* Made by the toolkit while the navigation requester is open: the highlight
 * one button down or up, or the highlighted button chosen. */
QN_EXPORT void vreqIncShuttleNav(void);
QN_EXPORT void vreqDecShuttleNav(void);
QN_EXPORT void vreqShuttleNavOK(void);
QN_END_DECLS
#endif
