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

/* ---- requester builder ---- */
QN_EXPORT int32_t vreqCreateRequest(RequestDescriptor* desc);
QN_EXPORT int32_t vreqDeleteRequest(RequestDescriptor* desc);
QN_EXPORT void vreqHideRequest(RequestDescriptor* desc);
QN_EXPORT void vreqRestoreRequest(RequestDescriptor* desc);
/* Answers the requester on top as if its OK (which 1) or Cancel button was pressed. */
QN_EXPORT void vreqCloseActualRequester(int32_t which);
QN_END_DECLS
#endif
