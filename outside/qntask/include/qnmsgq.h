/* Message queues of the real-time kernel.
 *
 * msgQCreate(count, size, options): at most count messages of at most size
 * bytes each; 0 on failure. msgQSend copies the message in, waiting up to a
 * tick time-out (-1 forever) for room; urgency 1 puts it at the head of the
 * queue, 0 at the tail. msgQReceive returns the byte length received, or -1
 * with errno 0x3D0004 on time-out; a message longer than maxNBytes is cut to
 * maxNBytes (the rest is dropped) and the copied length returned. msgQDelete
 * wakes every blocked sender and receiver with -1 (errno 0x3D0003); any later
 * call on a deleted queue fails with errno 0x3D0001. The errno codes are those
 * of qntask.h. */
#ifndef QNMSGQ_H
#define QNMSGQ_H
#include <stdint.h>
#include "qnapi.h"
#include "qntask.h"

typedef uint32_t MSG_Q_ID;

#define QN_MSG_PRI_NORMAL 0
#define QN_MSG_PRI_URGENT 1

QN_BEGIN_DECLS
QN_EXPORT MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options);
QN_EXPORT int msgQSend(MSG_Q_ID q, const void* buffer, unsigned nBytes, int timeoutTicks, int urgency);
QN_EXPORT int msgQReceive(MSG_Q_ID q, void* buffer, unsigned maxNBytes, int timeoutTicks);
QN_EXPORT int msgQNumMsgs(MSG_Q_ID q);
QN_EXPORT int msgQDelete(MSG_Q_ID q);
QN_END_DECLS
#endif
