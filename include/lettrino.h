/* Lettrino: the title editor operator and the exported title API.
 *
 * The title API lets outside programs draw stored titles without the editor:
 * a title is loaded by its id into a read-only tree of records (document,
 * pages, boxes, laid-out lines), whose handles the other functions take.
 * Positions are 26.6 fixed point (1/64 pixel) unless said otherwise; a
 * rectangle is x0, y0, x1, y1, inclusive.
 *
 * Every tree record starts with a TitleNodeHeader. Its links point at the
 * headers of the neighbouring records; a handle points just behind the header
 * (TITLE_NODE_OF gives the header of a handle). Handles are valid from
 * titleLoadDocument to titleUnloadDocument of their document. Images the API
 * returns belong to the caller (opFreeImage). The functions run on the
 * caller's thread, share state with the editor and must not overlap.
 */
#ifndef LETTRINO_H
#define LETTRINO_H
#include <stdint.h>

#include "opbridgecommon.h"
#include "qnapi.h"
#include "qnlstlib.h"

#define TITLE_NODE_PAGE 1u
#define TITLE_NODE_BOX 2u
#define TITLE_NODE_LINE 3u
#define TITLE_NODE_DOCUMENT 6u

/* Results of the functions that return a code. */
#define TITLE_OK 0
#define TITLE_FAILURE 1
#define TITLE_BAD_ARGUMENT 4

/* Tag word of every line record. */
#define TITLE_LINE_TAG 0x9E000000u

/* Background kinds of a box record. */
#define TITLE_BACKGROUND_TRANSPARENT 0u
#define TITLE_BACKGROUND_COLOR 1u
#define TITLE_BACKGROUND_TEXTURE 3u

/* The engine's own records, reached through the tree but not described here. */
struct TitleDocument;
struct TitlePage;
struct TitleBox;
struct TitleChar;

typedef struct TitleNodeHeader {
  struct TitleNodeHeader* next;       /* next sibling */
  struct TitleNodeHeader* previous;   /* always 0 */
  struct TitleNodeHeader* parent;
  struct TitleNodeHeader* firstChild;
  uint32_t size;                      /* bytes of the whole record, header included */
  uint32_t type;                      /* TITLE_NODE_... */
} TitleNodeHeader;

#define TITLE_NODE_OF(handle) ((TitleNodeHeader*)((uint8_t*)(handle) - sizeof(TitleNodeHeader)))
#define TITLE_HANDLE_OF(header) ((void*)((uint8_t*)(header) + sizeof(TitleNodeHeader)))

/* Children: one page record per page, in page order. */
typedef struct TitleDocNode {
  TitleNodeHeader header;
  uint32_t pageCount;
  uint32_t reserved0;
  NodeList pages;                     /* of TitlePage */
  uint8_t reserved1[8];
  int16_t originX;                    /* the content origin of the project's video image */
  int16_t originY;
  struct TitleDocument* document;
} TitleDocNode;

/* Children: one box record per box, in stacking order. */
typedef struct TitlePageNode {
  TitleNodeHeader header;
  uint32_t pageIndex;                 /* 0-based */
  uint8_t reserved[12];
  struct TitleDocument* document;
} TitlePageNode;

/* Children: one line record per laid-out line. */
typedef struct TitleBoxNode {
  TitleNodeHeader header;
  uint32_t reserved0;
  int32_t x0;                         /* the box rectangle, relative to the visible origin */
  int32_t y0;
  int32_t x1;
  int32_t y1;
  uint32_t backgroundKind;            /* TITLE_BACKGROUND_... */
  uint32_t backgroundColor;           /* YuvaColor of a colour background */
  uint8_t reserved1[12];
  struct TitleBox* box;
  int16_t originX;
  int16_t originY;
  struct TitleDocument* document;
} TitleBoxNode;

typedef struct TitleLineNode {
  TitleNodeHeader header;
  uint32_t tag;                       /* TITLE_LINE_TAG */
  uint8_t reserved0[68];
  uint16_t charCount;
  uint16_t reserved1;
  uint16_t alignment;                 /* of the paragraph: 0 left, 1 centre, 2 right, 3 justify */
  uint16_t reserved2;
  int32_t xStart;
  int32_t baselineY;
  int32_t reserved3;
  int32_t reserved4;
  int32_t xEnd;                       /* an empty line: 0, 0, 0, 0, 1, 1 */
  int32_t yEnd;
  uint8_t reserved5[76];
  struct TitleBox* box;
  struct TitleChar* firstChar;        /* null for an empty line */
  struct TitleChar* lastChar;
  uint32_t lineIndex;                 /* 0-based */
  int16_t originX;
  int16_t originY;
  struct TitleDocument* document;
} TitleLineNode;

/* The start-up block of one editing run; the caller owns it.
 * requestedGuiMode and guiModeUsed: 0 lite, 1 classic, 2 full editor.
 * startFlags: 0x2 only the title's first page, 0x4 the host offers no preview.
 * result, written at the end of a completed run: 0x1 the title's file was
 * written (the title changed, or it was new, damaged or out of date), 0x2
 * nothing was saved (the user left through quit without saving, or the save
 * failed, which the user was told). */
typedef struct TitleStartBlock {
  uint32_t reserved0;
  uint32_t titleId;            /* names the title's files; 0 = the files of id 0 */
  OpImage* backgroundPicture;  /* shown behind the title; 0 = the host's storyboard scene */
  uintptr_t* callerRecord;     /* only its fifth word is read: the caller's OperatorRecord pointer */
  uint32_t startFlags;
  uint32_t result;
  uint16_t requestedGuiMode;
  uint16_t guiModeUsed;        /* written by titleMain */
  uint32_t reserved1[3];
} TitleStartBlock;

struct OperatorInfoTag;

QN_BEGIN_DECLS
QN_EXPORT long titleVersion(long which);
/* The operator's tag list, for the operator library. */
QN_EXPORT struct OperatorInfoTag* GetOperatorInfo(void);
/* One editing run on the caller's thread; returns when the user has left the
 * editor: 0, or -1 when the run could not start (no font opens: the user is
 * told and no file is written) or the user declined the question about the
 * title's editor. */
QN_EXPORT int32_t titleMain(TitleStartBlock* block);

/* The size titles are drawn for; it must be set before titleLoadDocument.
 * 0; -1 when either is 0 (the size is then cleared). */
QN_EXPORT int32_t titleSetDocumentScale(int32_t width, int32_t height);
/* The document handle of the title, or 0. A title without a readable file
 * gives one page with one empty box of the screen's size. */
QN_EXPORT void* titleLoadDocument(uint32_t titleId);
QN_EXPORT void titleUnloadDocument(void* document);
/* *flag := 1 when a character uses a user-installed font, else 0. 0. */
QN_EXPORT int32_t titleCheckDocumentFonts(void* document, uint32_t* flag);
/* The box's size in picture pixels. */
QN_EXPORT int32_t titleBoxDimension(void* box, uint32_t* width, uint32_t* height);
/* The box's background, 2 pixels of transparent border around it. */
QN_EXPORT OpImage* titleCreateBoxImage(void* box);
/* count characters of the line from its character first (0 = its first). */
QN_EXPORT OpImage* titleCreateLineImage(void* line, uint32_t first, uint32_t count);
QN_EXPORT int32_t titlePenPosition(void* line, int32_t* x, uint32_t index);
QN_EXPORT int32_t titleBoundingBox(void* line, int32_t rectangle[4], uint32_t first, uint32_t count);
QN_EXPORT int32_t titleDrawText(OpImage* destination, void* line, int32_t x, int32_t y, uint32_t first,
                                uint32_t count);
QN_EXPORT int32_t titleDrawBox(OpImage* destination, void* box, int32_t x, int32_t y);
QN_END_DECLS
#endif
