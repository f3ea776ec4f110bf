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
 */
#ifndef QNTASK_H
#define QNTASK_H
#include <stdint.h>
#include "qnapi.h"

typedef uint32_t TASK_ID;
#define QN_TASK_ERROR ((TASK_ID)0xFFFFFFFFu)
#define QN_WAIT_FOREVER (-1)
#define QN_NO_WAIT 0

/* Every task entry takes ten pointer-sized arguments. */
typedef int (*TaskEntry)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                         uintptr_t, uintptr_t, uintptr_t);

QN_BEGIN_DECLS
/* Starts a task; priority, options and stack size are recorded. */
QN_EXPORT TASK_ID taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntry entry,
                            uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                            uintptr_t a6, uintptr_t a7, uintptr_t a8, uintptr_t a9, uintptr_t a10);
/* 0 or -1. A task may delete itself (0 or its own id); then it ends at once. */
QN_EXPORT int taskDelete(TASK_ID id);
/* The calling task's id; a thread the kernel did not start gets an id of its own. */
QN_EXPORT TASK_ID taskIdSelf(void);
/* The name a task was spawned with (null for an unknown id). */
QN_EXPORT const char* taskName(TASK_ID id);
QN_EXPORT int taskDelay(int ticks);
QN_EXPORT int taskLock(void);
QN_EXPORT int taskUnlock(void);
/* 1 when the task is suspended, 0 when it runs, -1 for an unknown id. */
QN_EXPORT int taskIsSuspended(TASK_ID id);
/* Asks a task to end; it sees the request through taskIsCancelled(). */
QN_EXPORT int taskSetCancel(TASK_ID id);
/* Waits until a task asked to end has ended. */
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
