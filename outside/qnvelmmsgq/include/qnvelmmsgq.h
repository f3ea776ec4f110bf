/* The host's message-queue access: its command queue, into which the GUI
 * toolkit delivers input while no requester has redirected it. Made on first
 * use (100 messages of 44 bytes) and kept for the life of the process. */
#ifndef QNVELMMSGQ_H
#define QNVELMMSGQ_H
#include "qnapi.h"
#include "qnmsgq.h"

QN_BEGIN_DECLS
QN_EXPORT MSG_Q_ID msgQCommandGet(void);
QN_END_DECLS
#endif
