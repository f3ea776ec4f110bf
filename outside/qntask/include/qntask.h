/* Tasks of the real-time kernel, on host threads.
 *
 * Ids are 32-bit handles, never reused within a process; QN_TASK_ERROR is the
 * failure value. Time-outs and delays count ticks of the video field rate:
 * sysClkRateGet() ticks a second (60, or 50 in video mode 2).
 *
 * The real-time behaviour callers rely on:
 * - taskLock() is a scheduler lock shared by all tasks: while one task holds
 *   it, no other task that asks for it runs on. A holder that blocks (taskDelay,
 *   a queue or semaphore wait) gives it up for the length of the wait and takes
 *   it back afterwards. It nests per task.
 * - taskDelete() of a running task is cooperative: the task is marked, its
 *   thread detached, and it ends at its next blocking call. Whatever it sends
 *   afterwards fails harmlessly.
 *
 * How a deleted task ends: the kernel never unwinds the frames of its entry
 * (no exception may cross the exported calls it is blocked in). At its next
 * call that may wait (taskDelay, a taskLock that has to wait, taskWaitCancel,
 * semTake or msgQReceive with a time-out other than 0), or at once when it is
 * already blocked in one, it gives up the scheduler lock and the mutex
 * semaphores it holds, counts as ended, and its thread ends: it never runs
 * another line of its entry, whose frames are left as they are, so what they
 * own (heap blocks, locks of the caller's) is never freed, as on the real
 * kernel. Its sends (msgQSend) fail at once with QN_ERRNO_TASK_DELETED, also
 * one it is waiting in when deleted. A task that deletes itself
 * (taskDelete(0)) ends the same way at once. Only tasks started by taskSpawn
 * can be deleted.
 *
 * A task that returns from its entry also gives up the scheduler lock and its
 * mutex semaphores, so a holder that ends cannot shut every other task out.
 *
 * Failures set errno to one of the codes below (module 0x3D). A no-wait call
 * (time-out 0) that finds nothing counts as a time-out.
 */
#ifndef QNTASK_H
#define QNTASK_H
#include <stdint.h>
#include "qnapi.h"

typedef uint32_t TASK_ID;
#define QN_TASK_ERROR ((TASK_ID)0xFFFFFFFFu)
#define QN_WAIT_FOREVER (-1)
#define QN_NO_WAIT 0

/* The id is not a live task, semaphore or queue (never issued, ended, deleted). */
#define QN_ERRNO_ID_ERROR 0x3D0001
/* The semaphore or queue was deleted while the caller waited on it. */
#define QN_ERRNO_DELETED 0x3D0003
/* A wait timed out (or a no-wait call found nothing). */
#define QN_ERRNO_TIMEOUT 0x3D0004
/* A bad argument: a message longer than the queue's size, a null buffer or
 * entry, a count out of range, a task waiting for itself. */
#define QN_ERRNO_INVALID 0x3D0005
/* semGive of a mutex the caller does not hold; taskUnlock without taskLock. */
#define QN_ERRNO_NOT_OWNER 0x3D0006
/* The calling task has been deleted: its sends fail. */
#define QN_ERRNO_TASK_DELETED 0x3D0007
/* taskDelete of a thread the kernel did not start. */
#define QN_ERRNO_NOT_SPAWNED 0x3D0008

/* Every task entry takes ten pointer-sized arguments. */
typedef int (*TaskEntry)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                         uintptr_t, uintptr_t, uintptr_t);

QN_BEGIN_DECLS
/* Starts a task; priority, options and stack size are recorded (the host
 * thread runs at its default priority and stack size). */
QN_EXPORT TASK_ID taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntry entry,
                            uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                            uintptr_t a6, uintptr_t a7, uintptr_t a8, uintptr_t a9, uintptr_t a10);
/* 0 or -1. A task may delete itself (0 or its own id); then it ends at once. */
QN_EXPORT int taskDelete(TASK_ID id);
/* The calling task's id; a thread the kernel did not start gets an id of its own. */
QN_EXPORT TASK_ID taskIdSelf(void);
/* The name a task was spawned with (null for an unknown id, 0 for the caller).
 * Names are kept for the life of the process, so the text stays valid. */
QN_EXPORT const char* taskName(TASK_ID id);
QN_EXPORT int taskDelay(int ticks);
QN_EXPORT int taskLock(void);
QN_EXPORT int taskUnlock(void);
/* 1 when the task is suspended, 0 when it runs, -1 for an unknown id. */
QN_EXPORT int taskIsSuspended(TASK_ID id);
/* Asks a task to end; it sees the request through taskIsCancelled(). */
QN_EXPORT int taskSetCancel(TASK_ID id);
/* Waits until a task asked to end has ended: 0 once it has (also for a task
 * that ended before), -1 for an id never issued or the caller's own. */
QN_EXPORT int taskWaitCancel(TASK_ID id);
/* 1 when the calling task has been asked to end. */
QN_EXPORT int taskIsCancelled(void);

/* Ticks since the kernel started. */
QN_EXPORT uint32_t tickGet(void);
QN_EXPORT int sysClkRateGet(void);
/* Sets the video mode the field rate follows: 2 is 50 ticks a second, else 60. */
QN_EXPORT void sysClkSetVideoMode(int videoMode);
QN_END_DECLS
#endif
