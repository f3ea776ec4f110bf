/* Semaphores of the real-time kernel. semMCreate gives a recursive mutex owned
 * by the task that takes it; semBCreate a binary semaphore (initial state 0
 * empty, 1 full). semTake waits up to a tick time-out, -1 forever: 0 or -1 with
 * errno 0x3D0004 on time-out. semGive of a mutex by a task that does not hold
 * it fails. semDelete wakes every waiter with -1 (errno 0x3D0003). Ids are
 * 32-bit handles; 0 is failure. The errno codes are those of qntask.h. */
#ifndef QNSEM_H
#define QNSEM_H
#include <stdint.h>
#include "qnapi.h"
#include "qntask.h"

typedef uint32_t SEM_ID;

QN_BEGIN_DECLS
QN_EXPORT SEM_ID semMCreate(int options);
QN_EXPORT SEM_ID semBCreate(int options, int initialState);
QN_EXPORT int semTake(SEM_ID sem, int timeoutTicks);
QN_EXPORT int semGive(SEM_ID sem);
QN_EXPORT int semDelete(SEM_ID sem);
QN_END_DECLS
#endif
