#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "logger_capture.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask.h"
#include "qntask_test.h"
#include "waituntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int runFunction(uintptr_t f, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                uintptr_t, uintptr_t) {
  (*reinterpret_cast<std::function<void()>*>(f))();
  return 0;
}

// A task deleted in a wait never comes back to free what its entry owns, so
// the bodies are kept by the test program instead.
std::vector<std::unique_ptr<std::function<void()>>> bodies;
std::mutex bodiesMutex;

TASK_ID spawn(const char* name, std::function<void()> body) {
  std::lock_guard<std::mutex> g(bodiesMutex);
  bodies.push_back(std::make_unique<std::function<void()>>(std::move(body)));
  return taskSpawn(name, 100, 0, 0x4000, runFunction, reinterpret_cast<uintptr_t>(bodies.back().get()), 0, 0,
                   0, 0, 0, 0, 0, 0, 0);
}

size_t threadsOfProcess() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                              std::filesystem::directory_iterator()));
}

template <typename Pred>
bool within(milliseconds limit, Pred pred) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

bool blockedSoon(TASK_ID id) { return within(milliseconds(2000), [&] { return qntaskIsBlocked(id) == 1; }); }
// An ended task's id is no longer known.
bool endedSoon(TASK_ID id) { return within(milliseconds(2000), [&] { return taskIsSuspended(id) == -1; }); }

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class Kernel : public ::testing::Test {
 protected:
  void SetUp() override {
    qntaskSetTimeScale(0.01);
    sysClkSetVideoMode(0);
  }
};

// ---- message queues ----

TEST_F(Kernel, UrgentMessagesGoToTheHead) {
  MSG_Q_ID q = msgQCreate(4, 8, 0);
  ASSERT_NE(q, 0u);
  for (const char* m : {"a", "b"}) ASSERT_EQ(msgQSend(q, m, 2, QN_NO_WAIT, QN_MSG_PRI_NORMAL), 0);
  ASSERT_EQ(msgQSend(q, "u", 2, QN_NO_WAIT, QN_MSG_PRI_URGENT), 0);
  ASSERT_EQ(msgQSend(q, "v", 2, QN_NO_WAIT, QN_MSG_PRI_URGENT), 0);
  EXPECT_EQ(msgQNumMsgs(q), 4);
  std::string order;
  char buf[8];
  while (msgQReceive(q, buf, sizeof buf, QN_NO_WAIT) == 2) order += buf[0];
  EXPECT_EQ(order, "vuab");
  EXPECT_EQ(msgQDelete(q), 0);
}

TEST_F(Kernel, ReceiveReturnsTheLengthAndCutsLongMessages) {
  MSG_Q_ID q = msgQCreate(4, 16, 0);
  ASSERT_NE(q, 0u);
  ASSERT_EQ(msgQSend(q, "hello", 5, 0, 0), 0);
  ASSERT_EQ(msgQSend(q, "0123456789", 10, 0, 0), 0);
  ASSERT_EQ(msgQSend(q, "", 0, 0, 0), 0);
  char buf[16] = {};
  EXPECT_EQ(msgQReceive(q, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(msgQReceive(q, small, 3, 0), 3);  // cut to the buffer, the rest dropped
  EXPECT_EQ(std::memcmp(small, "012x", 4), 0);
  EXPECT_EQ(msgQReceive(q, buf, sizeof buf, 0), 0);
  EXPECT_EQ(msgQNumMsgs(q), 0);

  errno = 0;
  EXPECT_EQ(msgQSend(q, "0123456789abcdefg", 17, 0, 0), -1);  // longer than the queue's size
  EXPECT_EQ(errno, QN_ERRNO_INVALID);
  EXPECT_EQ(msgQSend(q, nullptr, 4, 0, 0), -1);
  EXPECT_EQ(msgQNumMsgs(q), 0);
  EXPECT_EQ(msgQCreate(0, 16, 0), 0u);
  EXPECT_EQ(msgQCreate(4, -1, 0), 0u);
  msgQDelete(q);
}

TEST_F(Kernel, TimeOutsCountScaledTicks) {
  // 360 ticks at 60 a second under scale 0.01: 60 ms.
  MSG_Q_ID q = msgQCreate(1, 4, 0);
  char buf[4];
  auto t0 = Clock::now();
  errno = 0;
  EXPECT_EQ(msgQReceive(q, buf, sizeof buf, 360), -1);
  EXPECT_EQ(errno, QN_ERRNO_TIMEOUT);
  double ms = msSince(t0);
  EXPECT_GE(ms, 59.0);
  EXPECT_LT(ms, 3000.0);  // unscaled it would take 6 s; a loaded machine may be slow

  errno = 0;
  EXPECT_EQ(msgQReceive(q, buf, sizeof buf, QN_NO_WAIT), -1);
  EXPECT_EQ(errno, QN_ERRNO_TIMEOUT);
  ASSERT_EQ(msgQSend(q, "a", 1, 0, 0), 0);
  t0 = Clock::now();
  errno = 0;
  EXPECT_EQ(msgQSend(q, "b", 1, 120, 0), -1);  // full: 20 ms
  EXPECT_EQ(errno, QN_ERRNO_TIMEOUT);
  EXPECT_GE(msSince(t0), 19.0);

  uint32_t before = tickGet();
  t0 = Clock::now();
  EXPECT_EQ(taskDelay(60), 0);
  EXPECT_GE(msSince(t0), 9.9);
  EXPECT_GE(tickGet() - before, 59u);
  msgQDelete(q);
}

TEST_F(Kernel, FieldRateFollowsTheVideoMode) {
  EXPECT_EQ(sysClkRateGet(), 60);
  sysClkSetVideoMode(2);
  EXPECT_EQ(sysClkRateGet(), 50);
  // 50 ticks in video mode 2 are one scaled second: 10 ms.
  auto t0 = Clock::now();
  taskDelay(50);
  EXPECT_GE(msSince(t0), 9.9);
  sysClkSetVideoMode(1);
  EXPECT_EQ(sysClkRateGet(), 60);
}

TEST_F(Kernel, BlockedSendersWaitForRoom) {
  MSG_Q_ID q = msgQCreate(1, 4, 0);
  ASSERT_EQ(msgQSend(q, "a", 1, 0, 0), 0);
  std::atomic<int> sent{1};
  TASK_ID t = spawn("tSender", [&] { sent = msgQSend(q, "b", 1, 3600, 0); });
  ASSERT_TRUE(blockedSoon(t));
  char buf[4];
  EXPECT_EQ(msgQReceive(q, buf, 4, 0), 1);
  ASSERT_TRUE(endedSoon(t));
  EXPECT_EQ(sent.load(), 0);
  EXPECT_EQ(msgQReceive(q, buf, 4, 0), 1);
  EXPECT_EQ(buf[0], 'b');
  msgQDelete(q);
}

TEST_F(Kernel, DeletingAQueueWakesEveryWaiterAndLaterCallsFail) {
  MSG_Q_ID empty = msgQCreate(1, 4, 0);
  MSG_Q_ID full = msgQCreate(1, 4, 0);
  ASSERT_EQ(msgQSend(full, "a", 1, 0, 0), 0);
  std::atomic<int> received{0}, receiveErrno{0}, sent{0}, sendErrno{0};
  TASK_ID r = spawn("tRecv", [&] {
    char buf[4];
    received = msgQReceive(empty, buf, 4, QN_WAIT_FOREVER);
    receiveErrno = errno;
  });
  TASK_ID s = spawn("tSend", [&] {
    sent = msgQSend(full, "b", 1, QN_WAIT_FOREVER, 0);
    sendErrno = errno;
  });
  ASSERT_TRUE(blockedSoon(r));
  ASSERT_TRUE(blockedSoon(s));
  EXPECT_EQ(msgQDelete(empty), 0);
  EXPECT_EQ(msgQDelete(full), 0);
  ASSERT_TRUE(endedSoon(r));
  ASSERT_TRUE(endedSoon(s));
  EXPECT_EQ(received.load(), -1);
  EXPECT_EQ(receiveErrno.load(), QN_ERRNO_DELETED);
  EXPECT_EQ(sent.load(), -1);
  EXPECT_EQ(sendErrno.load(), QN_ERRNO_DELETED);

  char buf[4];
  errno = 0;
  EXPECT_EQ(msgQSend(full, "c", 1, 0, 0), -1);
  EXPECT_EQ(errno, QN_ERRNO_ID_ERROR);
  EXPECT_EQ(msgQReceive(full, buf, 4, 10), -1);
  EXPECT_EQ(msgQNumMsgs(full), -1);
  EXPECT_EQ(msgQDelete(full), -1);
  EXPECT_EQ(msgQSend(0, "c", 1, 0, 0), -1);
}

// Many senders and receivers on one small queue: every blocked side is woken
// one at a time, so a wake-up lost between a test and a sleep would leave a
// message unreceived or a sender stuck. Each message arrives exactly once.
TEST_F(Kernel, CrowdedQueueLosesNoMessageAndNoWakeUp) {
  constexpr int kSides = 4, kEach = 3000;
  MSG_Q_ID q = msgQCreate(2, sizeof(int), 0);
  std::atomic<int> sendFailures{0}, done{0};
  std::vector<std::atomic<int>> seen(kSides * kEach);
  std::vector<TASK_ID> tasks;
  for (int s = 0; s < kSides; ++s)
    tasks.push_back(spawn("tCrowdSend", [&, s] {
      for (int i = 0; i < kEach; ++i) {
        int v = s * kEach + i;
        if (msgQSend(q, &v, sizeof v, QN_WAIT_FOREVER, i % 7 == 0 ? QN_MSG_PRI_URGENT : 0) != 0)
          ++sendFailures;
      }
      ++done;
    }));
  std::atomic<int> received{0};
  for (int r = 0; r < kSides; ++r)
    tasks.push_back(spawn("tCrowdRecv", [&, r] {
      int v;
      // Half the receivers wait with a time-out, so timed and untimed sleeps mix.
      while (received.load() < kSides * kEach) {
        if (msgQReceive(q, &v, sizeof v, r % 2 ? 5 : QN_WAIT_FOREVER) == static_cast<int>(sizeof v)) {
          if (v >= 0 && v < kSides * kEach) seen[static_cast<size_t>(v)]++;
          ++received;
        }
      }
      ++done;
    }));
  ASSERT_TRUE(within(milliseconds(20000), [&] { return received.load() == kSides * kEach; }));
  // Receivers still waiting for ever are released by the queue's deletion.
  EXPECT_EQ(msgQDelete(q), 0);
  ASSERT_TRUE(within(milliseconds(5000), [&] { return done.load() == 2 * kSides; }));
  EXPECT_EQ(sendFailures.load(), 0);
  int wrong = 0;
  for (auto& n : seen) wrong += n.load() != 1;
  EXPECT_EQ(wrong, 0);
}

// A receiver looks for its message a while before it sleeps only while that
// pays: when every message comes after it went to sleep (a peer that needs
// the processor, or takes long), its looks get shorter until it sleeps at
// once. Each message is sent once the receiver sleeps, so every look fails.
TEST_F(Kernel, ReceiversWhoseMessagesComeLateStopLookingForThem) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
    GTEST_SKIP() << "on one processor a receiver never looks";
  constexpr int kMessages = 10;
  MSG_Q_ID q = msgQCreate(1, 4, 0);
  EXPECT_GT(qntaskQueueReceiveLook(q), 0);
  std::atomic<int> got{0};
  TASK_ID receiver = spawn("tLate", [&] {
    char buf[4];
    for (int i = 0; i < kMessages; ++i) got += msgQReceive(q, buf, 4, QN_WAIT_FOREVER) == 1;
  });
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_TRUE(within(milliseconds(5000), [&] { return qntaskQueueSleepingReceivers(q) == 1; })) << i;
    ASSERT_EQ(msgQSend(q, "x", 1, QN_WAIT_FOREVER, 0), 0);
  }
  ASSERT_TRUE(endedSoon(receiver));
  EXPECT_EQ(got.load(), kMessages);
  EXPECT_EQ(qntaskQueueReceiveLook(q), 0);
  msgQDelete(q);
  EXPECT_EQ(qntaskQueueReceiveLook(q), -1);
}

// A task deleted while it sleeps on a queue ends there; the queue still works
// for the others and a receiver that waits beside it gets the next message.
TEST_F(Kernel, DeletedQueueWaiterLeavesItsNeighbourWaiting) {
  MSG_Q_ID q = msgQCreate(4, 4, 0);
  std::atomic<int> got{0};
  TASK_ID doomed = spawn("tDoomed", [&] {
    char buf[4];
    msgQReceive(q, buf, 4, QN_WAIT_FOREVER);
    got = 99;  // never reached: the task ends inside the wait
  });
  TASK_ID other = spawn("tOther", [&] {
    char buf[4];
    got = msgQReceive(q, buf, 4, QN_WAIT_FOREVER);
  });
  ASSERT_TRUE(blockedSoon(doomed));
  ASSERT_TRUE(blockedSoon(other));
  ASSERT_EQ(taskDelete(doomed), 0);
  ASSERT_TRUE(endedSoon(doomed));
  EXPECT_EQ(qntaskIsBlocked(other), 1);
  ASSERT_EQ(msgQSend(q, "x", 1, 0, 0), 0);
  ASSERT_TRUE(endedSoon(other));
  EXPECT_EQ(got.load(), 1);
  msgQDelete(q);
}

// ---- semaphores ----

TEST_F(Kernel, MutexIsRecursiveAndOnlyItsOwnerGivesIt) {
  SEM_ID m = semMCreate(0);
  ASSERT_NE(m, 0u);
  ASSERT_EQ(semTake(m, QN_WAIT_FOREVER), 0);
  ASSERT_EQ(semTake(m, QN_WAIT_FOREVER), 0);
  std::atomic<int> step{0};
  std::atomic<int> giveByOther{0}, giveErrno{0}, whileNested{0}, afterRelease{1};
  TASK_ID t = spawn("tOther", [&] {
    giveByOther = semGive(m);
    giveErrno = errno;
    whileNested = semTake(m, 6);
    step = 1;
    while (step != 2) taskDelay(1);
    afterRelease = semTake(m, 600);
    semGive(m);
  });
  ASSERT_TRUE(within(milliseconds(2000), [&] { return step == 1; }));
  EXPECT_EQ(giveByOther.load(), -1);
  EXPECT_EQ(giveErrno.load(), QN_ERRNO_NOT_OWNER);
  EXPECT_EQ(whileNested.load(), -1);
  EXPECT_EQ(semGive(m), 0);  // still held once
  EXPECT_EQ(semGive(m), 0);
  step = 2;
  ASSERT_TRUE(endedSoon(t));
  EXPECT_EQ(afterRelease.load(), 0);
  EXPECT_EQ(semGive(m), -1);  // nobody holds it now
  EXPECT_EQ(semDelete(m), 0);
}

TEST_F(Kernel, BinarySemaphoreTimesOutAndDoesNotCount) {
  SEM_ID b = semBCreate(0, 0);
  auto t0 = Clock::now();
  errno = 0;
  EXPECT_EQ(semTake(b, 360), -1);
  EXPECT_EQ(errno, QN_ERRNO_TIMEOUT);
  EXPECT_GE(msSince(t0), 59.0);
  EXPECT_LT(msSince(t0), 3000.0);
  EXPECT_EQ(semGive(b), 0);
  EXPECT_EQ(semGive(b), 0);
  EXPECT_EQ(semTake(b, 0), 0);
  EXPECT_EQ(semTake(b, 0), -1);
  SEM_ID full = semBCreate(0, 1);
  EXPECT_EQ(semTake(full, 0), 0);
  semDelete(full);

  std::atomic<int> taken{0}, takeErrno{0};
  TASK_ID t = spawn("tWaiter", [&] {
    taken = semTake(b, QN_WAIT_FOREVER);
    takeErrno = errno;
  });
  ASSERT_TRUE(blockedSoon(t));
  EXPECT_EQ(semDelete(b), 0);
  ASSERT_TRUE(endedSoon(t));
  EXPECT_EQ(taken.load(), -1);
  EXPECT_EQ(takeErrno.load(), QN_ERRNO_DELETED);
  errno = 0;
  EXPECT_EQ(semTake(b, 0), -1);
  EXPECT_EQ(errno, QN_ERRNO_ID_ERROR);
  EXPECT_EQ(semGive(b), -1);
}

TEST_F(Kernel, EndingTaskGivesUpItsMutexAndTheSchedulerLock) {
  SEM_ID m = semMCreate(0);
  TASK_ID t = spawn("tHolder", [&] {
    semTake(m, QN_WAIT_FOREVER);
    taskLock();
  });
  ASSERT_TRUE(endedSoon(t));
  EXPECT_EQ(semTake(m, 60), 0);
  EXPECT_EQ(taskLock(), 0);
  EXPECT_EQ(taskUnlock(), 0);
  EXPECT_EQ(taskUnlock(), -1);
  EXPECT_EQ(errno, QN_ERRNO_NOT_OWNER);
  semGive(m);
  semDelete(m);
}

// ---- the scheduler lock ----

TEST_F(Kernel, LockHolderThatDelaysLetsOthersIn) {
  std::atomic<bool> holding{false}, afterDelay{false};
  std::atomic<int> unlockResult{1};
  TASK_ID t = spawn("tDelayer", [&] {
    taskLock();
    taskLock();  // nested: the depth comes back after the delay
    holding = true;
    taskDelay(600);  // 100 ms: long enough that the main thread takes the lock first even on a loaded machine
    afterDelay = true;
    taskUnlock();
    unlockResult = taskUnlock();
  });
  ASSERT_TRUE(within(milliseconds(2000), [&] { return holding.load(); }));
  auto t0 = Clock::now();
  ASSERT_EQ(taskLock(), 0);
  EXPECT_LT(msSince(t0), 3000.0);
  // The delay is over, but the task cannot go on until it has the lock again.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(afterDelay.load());
  EXPECT_EQ(taskUnlock(), 0);
  ASSERT_TRUE(endedSoon(t));
  EXPECT_TRUE(afterDelay.load());
  EXPECT_EQ(unlockResult.load(), 0);
}

// Every kind of wait gives the scheduler lock up, not only taskDelay: the
// engine's stops hold it while they wait for a task that needs it to end.
TEST_F(Kernel, LockHolderGivesTheLockUpInEveryWait) {
  SEM_ID sem = semBCreate(0, 0);
  MSG_Q_ID empty = msgQCreate(1, 4, 0);
  MSG_Q_ID full = msgQCreate(1, 4, 0);
  ASSERT_EQ(msgQSend(full, "f", 1, 0, 0), 0);
  std::atomic<bool> release{false};
  TASK_ID other = spawn("tOther", [&] {
    while (!release) taskDelay(1);
  });
  char buf[4];
  const struct {
    const char* wait;
    std::function<void()> block, wake;
  } cases[] = {
      {"semTake", [&] { semTake(sem, QN_WAIT_FOREVER); }, [&] { semGive(sem); }},
      {"msgQReceive", [&] { msgQReceive(empty, buf, 4, QN_WAIT_FOREVER); }, [&] { msgQSend(empty, "e", 1, 0, 0); }},
      {"msgQSend", [&] { msgQSend(full, "g", 1, QN_WAIT_FOREVER, 0); }, [&] { msgQReceive(full, buf, 4, 0); }},
      {"taskWaitCancel", [&] { taskWaitCancel(other); }, [&] { release = true; }},
  };
  for (const auto& c : cases) {
    std::atomic<bool> backWithLock{false};
    TASK_ID holder = spawn("tHolder", [&] {
      taskLock();
      c.block();
      backWithLock = true;
      taskUnlock();
    });
    ASSERT_TRUE(blockedSoon(holder)) << c.wait;
    ASSERT_EQ(taskLock(), 0) << c.wait;  // would hang if the waiter kept the lock
    c.wake();
    std::this_thread::sleep_for(milliseconds(10));
    EXPECT_FALSE(backWithLock.load()) << c.wait << ": ran on without the lock";
    EXPECT_EQ(taskUnlock(), 0);
    ASSERT_TRUE(endedSoon(holder)) << c.wait;
    EXPECT_TRUE(backWithLock.load()) << c.wait;
  }
  semDelete(sem);
  msgQDelete(empty);
  msgQDelete(full);
}

TEST_F(Kernel, LockHolderThatRunsOnKeepsOthersOut) {
  std::atomic<bool> holding{false}, release{false}, secondGotIt{false};
  TASK_ID first = spawn("tSpinner", [&] {
    taskLock();
    holding = true;
    while (!release) std::this_thread::yield();  // runs on without a kernel wait
    taskUnlock();
  });
  ASSERT_TRUE(within(milliseconds(2000), [&] { return holding.load(); }));
  TASK_ID second = spawn("tSecond", [&] {
    taskLock();
    secondGotIt = true;
    taskUnlock();
  });
  ASSERT_TRUE(blockedSoon(second));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(secondGotIt.load());
  release = true;
  ASSERT_TRUE(endedSoon(first));
  ASSERT_TRUE(endedSoon(second));
  EXPECT_TRUE(secondGotIt.load());
}

// ---- tasks ----

TEST_F(Kernel, SpawnRecordsItsParametersAndPassesTenArguments) {
  static std::atomic<uintptr_t> sum{0};
  static std::atomic<TASK_ID> seen{0};
  TaskEntry entry = [](uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                       uintptr_t a7, uintptr_t a8, uintptr_t a9, uintptr_t a10) -> int {
    // Weighted so that a swapped pair shows.
    sum = a1 * 1 + a2 * 2 + a3 * 3 + a4 * 4 + a5 * 5 + a6 * 6 + a7 * 7 + a8 * 8 + a9 * 9 + a10 * 10;
    seen = taskIdSelf();
    while (!taskIsCancelled()) taskDelay(1);
    return 0;
  };
  TASK_ID t = taskSpawn("tInfo", 40, 0x18, 0x8000, entry, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  ASSERT_NE(t, QN_TASK_ERROR);
  ASSERT_TRUE(within(milliseconds(2000), [&] { return seen == t; }));
  EXPECT_EQ(sum.load(), 385u);
  EXPECT_STREQ(taskName(t), "tInfo");
  int priority = 0, options = 0, stack = 0;
  EXPECT_EQ(qntaskInfo(t, &priority, &options, &stack), 0);
  EXPECT_EQ(priority, 40);
  EXPECT_EQ(options, 0x18);
  EXPECT_EQ(stack, 0x8000);
  EXPECT_EQ(taskIsSuspended(t), 0);
  EXPECT_EQ(qntaskSetSuspended(t, 1), 0);
  EXPECT_EQ(taskIsSuspended(t), 1);
  EXPECT_EQ(taskSetCancel(t), 0);
  ASSERT_TRUE(endedSoon(t));
  EXPECT_EQ(taskIsSuspended(t), -1);
  EXPECT_EQ(taskName(t), nullptr);
  EXPECT_EQ(taskWaitCancel(t), 0);  // already ended
  EXPECT_EQ(taskWaitCancel(5), -1);
  SEM_ID notATask = semBCreate(0, 0);
  EXPECT_EQ(taskWaitCancel(notATask), -1);  // ids are shared by every kind: this one names no task
  semDelete(notATask);
  EXPECT_EQ(taskWaitCancel(taskIdSelf()), -1);
  EXPECT_EQ(taskSpawn("tNone", 1, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), QN_TASK_ERROR);
}

TEST_F(Kernel, IdsAreUniqueLargeAndNeverReused) {
  std::set<uint32_t> ids;
  for (int i = 0; i < 8; ++i) {
    TASK_ID t = spawn("tShort", [] {});
    ASSERT_NE(t, QN_TASK_ERROR);
    ASSERT_TRUE(endedSoon(t));
    ids.insert(t);
    MSG_Q_ID q = msgQCreate(1, 1, 0);
    SEM_ID s = semBCreate(0, 0);
    ids.insert(q);
    ids.insert(s);
    msgQDelete(q);
    semDelete(s);
  }
  TASK_ID self = taskIdSelf();
  EXPECT_EQ(taskIdSelf(), self);
  ids.insert(self);
  TASK_ID other = 0;
  std::thread([&] { other = taskIdSelf(); }).join();
  ids.insert(other);
  EXPECT_EQ(ids.size(), 26u);
  EXPECT_GE(*ids.begin(), 0x10000u);
  // Threads the kernel did not start are not its to delete.
  errno = 0;
  EXPECT_EQ(taskDelete(self), -1);
  EXPECT_EQ(errno, QN_ERRNO_NOT_SPAWNED);
}

TEST_F(Kernel, DeletedTaskEndsAtItsBlockingCall) {
  MSG_Q_ID q = msgQCreate(4, 4, 0);
  std::atomic<bool> returned{false};
  TASK_ID t = spawn("tBlocked", [&] {
    char buf[4];
    msgQReceive(q, buf, 4, QN_WAIT_FOREVER);
    returned = true;
  });
  ASSERT_TRUE(blockedSoon(t));
  EXPECT_EQ(taskDelete(t), 0);
  ASSERT_TRUE(endedSoon(t));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(msgQSend(q, "x", 1, 0, 0), 0);
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(msgQNumMsgs(q), 1);  // nobody took it
  EXPECT_EQ(taskDelete(t), -1);
  msgQDelete(q);
}

// A task deleted while it waits gives its thread back, whatever it waits in:
// a host that deletes busy workers again and again never runs out of threads.
TEST_F(Kernel, DeletedWaitersGiveTheirThreadsBack) {
  MSG_Q_ID empty = msgQCreate(4, 4, 0);
  SEM_ID binary = semBCreate(0, 0);
  SEM_ID mutex = semMCreate(0);
  // Held here, so that the tasks wait for them.
  ASSERT_EQ(semTake(mutex, QN_NO_WAIT), 0);
  ASSERT_EQ(taskLock(), 0);
  std::atomic<bool> stopWaiter{false};
  TASK_ID awaited = spawn("tAwaited", [&] {
    while (!stopWaiter) taskDelay(1);
  });
  ASSERT_EQ(taskSetCancel(awaited), 0);
  const std::function<void()> waits[] = {
      [&] { char b[4]; msgQReceive(empty, b, 4, QN_WAIT_FOREVER); },
      [&] { char b[4]; msgQReceive(empty, b, 4, 1000000); },
      [&] { taskLock(); },
      [&] { semTake(binary, QN_WAIT_FOREVER); },
      [&] { semTake(mutex, 1000000); },
      [&] { taskDelay(1000000); },
      [&] { taskWaitCancel(awaited); },
  };
  const size_t before = threadsOfProcess();
  constexpr int kRounds = 15;
  std::atomic<int> pastTheWait{0};
  std::vector<TASK_ID> tasks;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& wait : waits) {
      tasks.push_back(spawn("tWaiter", [&pastTheWait, wait] {
        wait();
        ++pastTheWait;
      }));
      ASSERT_NE(tasks.back(), QN_TASK_ERROR);
    }
  }
  for (TASK_ID t : tasks) ASSERT_TRUE(qntest::waitUntil([&] { return qntaskIsBlocked(t) == 1; })) << t;
  EXPECT_GE(threadsOfProcess(), before + tasks.size());
  for (TASK_ID t : tasks) ASSERT_EQ(taskDelete(t), 0);
  for (TASK_ID t : tasks) ASSERT_TRUE(qntest::waitUntil([&] { return taskIsSuspended(t) == -1; })) << t;
  EXPECT_TRUE(qntest::waitUntil([&] { return threadsOfProcess() <= before; }))
      << threadsOfProcess() - before << " threads of " << tasks.size() << " deleted tasks are left";
  EXPECT_EQ(pastTheWait.load(), 0);

  // The objects they waited on are still whole for the others.
  EXPECT_EQ(taskUnlock(), 0);
  EXPECT_EQ(semGive(mutex), 0);
  EXPECT_EQ(semGive(binary), 0);
  EXPECT_EQ(semTake(binary, QN_NO_WAIT), 0);
  EXPECT_EQ(msgQSend(empty, "x", 1, QN_NO_WAIT, 0), 0);
  EXPECT_EQ(msgQNumMsgs(empty), 1);
  stopWaiter = true;
  EXPECT_EQ(taskWaitCancel(awaited), 0);
  msgQDelete(empty);
  semDelete(binary);
  semDelete(mutex);
}

TEST_F(Kernel, DeletedRunningTaskSendsNothingAndEndsAtItsNextWait) {
  MSG_Q_ID q = msgQCreate(4, 4, 0);
  std::atomic<bool> go{false}, pastDelay{false};
  std::atomic<int> sent{0}, sendErrno{0}, sentWaiting{0};
  TASK_ID t = spawn("tRunning", [&] {
    while (!go) std::this_thread::yield();
    sent = msgQSend(q, "late", 4, QN_NO_WAIT, 0);
    sendErrno = errno;
    sentWaiting = msgQSend(q, "late", 4, 60, 0);
    taskDelay(1);
    pastDelay = true;
  });
  EXPECT_EQ(taskDelete(t), 0);
  go = true;
  ASSERT_TRUE(endedSoon(t));
  EXPECT_EQ(sent.load(), -1);
  EXPECT_EQ(sendErrno.load(), QN_ERRNO_TASK_DELETED);
  EXPECT_EQ(sentWaiting.load(), -1);
  EXPECT_FALSE(pastDelay.load());
  EXPECT_EQ(msgQNumMsgs(q), 0);
  msgQDelete(q);
}

TEST_F(Kernel, DeletedLockHolderGivesTheLockUp) {
  std::atomic<bool> holding{false};
  TASK_ID t = spawn("tSelfEnd", [&] {
    taskLock();
    holding = true;
    taskDelete(0);
    holding = false;  // never runs
  });
  ASSERT_TRUE(endedSoon(t));
  EXPECT_TRUE(holding.load());
  EXPECT_EQ(taskLock(), 0);
  EXPECT_EQ(taskUnlock(), 0);
}

TEST_F(Kernel, EntryThatThrowsEndsOnlyItsTask) {
  loggerCaptureClear();
  TASK_ID t = spawn("tThrows", [] { throw 7; });
  ASSERT_TRUE(endedSoon(t));
  auto events = loggerCaptured();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, 3);
  EXPECT_EQ(events[0].file, "src\\qntask");
  EXPECT_EQ(events[0].module, 0x3D0000u);
}

TEST_F(Kernel, CancelRequestIsSeenByTheTaskAndWaitedFor) {
  std::atomic<bool> finished{false};
  TASK_ID t = spawn("tMeter", [&] {
    while (!taskIsCancelled()) taskDelay(50);
    finished = true;
  });
  EXPECT_EQ(taskIsCancelled(), 0);
  EXPECT_EQ(taskSetCancel(t), 0);
  EXPECT_EQ(taskWaitCancel(t), 0);
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(taskSetCancel(t), -1);
}

}  // namespace
