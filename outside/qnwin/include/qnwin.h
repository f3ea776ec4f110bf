/* The host's window access: the owner window of the requesters' dialogs.
 *
 * qnwinGetHWnd is linked by its callers, so it cannot go missing from a process
 * that runs them; its absent form is a host without a main window, which
 * qnwinTestSetHWnd(0) (qnwin_test.h) sets up. */
#ifndef QNWIN_H
#define QNWIN_H
#include "qnapi.h"

QN_BEGIN_DECLS
/* The host's main window, or null when it has none. */
QN_EXPORT void* qnwinGetHWnd(void);
QN_END_DECLS

#endif
