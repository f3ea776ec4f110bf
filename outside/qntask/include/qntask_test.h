// Test controls of the kernel (not part of its surface for the libraries).
#pragma once
#include "qntask.h"

// Scales every tick: 0.01 makes a 360-tick time-out take 60 ms at 60 ticks a
// second. Also set by the environment variable QNTASK_TIME_SCALE at start.
QN_EXPORT void qntaskSetTimeScale(double scale);
QN_EXPORT double qntaskTimeScale();
// Marks a task as suspended (taskIsSuspended answers 1), as a crashed task would be.
QN_EXPORT int qntaskSetSuspended(TASK_ID id, int suspended);
// Recorded spawn parameters of a task.
QN_EXPORT int qntaskInfo(TASK_ID id, int* priority, int* options, int* stackSize);
// 1 while a task is blocked in a kernel wait (delay, lock, semaphore, queue),
// 0 when it runs, -1 for an unknown id: lets a test act once a task waits.
QN_EXPORT int qntaskIsBlocked(TASK_ID id);
// Of a queue's receivers: how many sleep in the kernel now (rather than run or
// look for a message before sleeping), and how long the next one will look
// first, in nanoseconds (0: it sleeps at once); -1 for an unknown queue.
QN_EXPORT int qntaskQueueSleepingReceivers(uint32_t queue);
QN_EXPORT int qntaskQueueReceiveLook(uint32_t queue);
