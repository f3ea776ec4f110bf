// The real-time kernel on host threads: tasks, the scheduler lock, ticks,
// semaphores and message queues. The kernel mutex orders every change of the
// tasks, the scheduler lock and the semaphores. Each message queue has a mutex
// of its own, so two tasks talking over a pair of queues never wait for each
// other's lock; it is never held while the kernel mutex is taken (the kernel
// mutex comes first), and a task records the queue it sleeps on so that a
// deletion can never slip between a waiter's test and its sleep.
#include "qntask.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask_test.h"

namespace {

constexpr uint32_t kModule = 0x3D;
// Ids start well above small numbers so that a slot index, a count or a stale
// 0/1 flag is never taken for a live handle.
constexpr uint32_t kFirstId = 0x10000;

using Clock = std::chrono::steady_clock;

struct MessageQueue;

struct Task {
  TASK_ID id = 0;
  const char* name = "";
  int priority = 0, options = 0, stackSize = 0;
  bool spawned = false;  // started by taskSpawn, not a thread that called in
  std::atomic<bool> deleted{false};  // read by queue waits without the kernel mutex
  bool cancelled = false;
  bool suspended = false;
  bool ended = false;  // written only by the task's own thread
  std::condition_variable* waitingOn = nullptr;  // so taskDelete can wake it
  std::condition_variable delay;
  // The queue the task sleeps on, under waitMutex: taskDelete (kernel mutex
  // held) takes the queue's mutex to wake it.
  std::mutex waitMutex;
  std::shared_ptr<MessageQueue> waitingQueue;
  // Read and written only by the task's own thread: where its thread goes
  // back to when the task ends on deletion (a spawned task's start), and
  // whether a wait of the current call saw the deletion, so that the call
  // ends the task on its way out.
  std::jmp_buf* start = nullptr;
  bool ending = false;
};

struct Semaphore {
  bool isMutex = false;
  bool full = false;     // binary semaphore
  TASK_ID owner = 0;     // mutex: holder and its nesting depth
  int depth = 0;
  bool deleted = false;
  std::condition_variable freed;
};

// A wake-up word a queue's waiters sleep on with the kernel's futex: a waiter
// reads it under the queue's mutex, lets the mutex go and sleeps only while the
// word is unchanged, so a change made under the mutex is never missed. Cheaper
// than a condition variable, whose waiter takes the mutex again on waking.
//
// A peer on another processor usually answers within a few microseconds, so a
// waiter first looks for the change for a while before it pays for a sleep
// and a wake-up. That only pays while the peer runs meanwhile: on a busy
// machine the peer may wait for a processor (often the looker's own), and each
// look then costs its whole length. So each word learns how long to look: a
// look that saw the change doubles the next one, up to kSpinMicroseconds; one
// that did not halves it, down to none. Once it is none, one wait in
// kProbeEvery looks the whole length again, to notice the machine freeing up:
// a shorter look would not, since a peer that sleeps as well answers only
// after its own wake-up.
constexpr int kSpinMicroseconds = 8;
constexpr uint32_t kProbeEvery = 32;

// Looking for a change never pays on a single processor: the look would only
// hold the peer off.
bool spinningPays() {
  static const bool pays = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
  }();
  return pays;
}

struct WakeWord {
  std::atomic<uint32_t> sequence{0};
  // Waiters in (or on their way into) the futex wait. A waiter counts itself
  // before it sleeps and a change counts the sequence before it reads this,
  // both in one total order: either the change sees the sleeper and wakes it,
  // or the sleeper's wait sees the new sequence and does not sleep. Waiters
  // still looking need no wake-up.
  std::atomic<int> sleepers{0};
  std::atomic<int> lookNanoseconds{kSpinMicroseconds * 1000};
  std::atomic<uint32_t> waitsWithoutLook{0};

  // Queue's mutex held: marks a change; true when someone may sleep on it.
  bool changed() {
    sequence.fetch_add(1, std::memory_order_seq_cst);
    return sleepers.load(std::memory_order_seq_cst) > 0;
  }
  void wake(int count) {
    syscall(SYS_futex, &sequence, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  }
  // Queue's mutex held on entry and on return; false when the deadline passed.
  bool sleep(std::unique_lock<std::mutex>& ql, bool forever, Clock::time_point deadline) {
    uint32_t seen = sequence.load(std::memory_order_acquire);
    if (!forever && deadline <= Clock::now()) return false;
    ql.unlock();
    if (!(spinningPays() && lookForChange(seen))) {
      timespec relative{};
      auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      relative.tv_sec = static_cast<time_t>(ns / 1000000000);
      relative.tv_nsec = static_cast<long>(ns % 1000000000);
      sleepers.fetch_add(1, std::memory_order_seq_cst);
      syscall(SYS_futex, &sequence, FUTEX_WAIT_PRIVATE, seen, forever ? nullptr : &relative, nullptr, 0);
      sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
    ql.lock();
    return forever || Clock::now() < deadline;
  }

 private:
  // Looks for a change of the word from seen for as long as the looks before
  // advise; true when it came.
  bool lookForChange(uint32_t seen) {
    int look = lookNanoseconds.load(std::memory_order_relaxed);
    const bool probe = look == 0;
    if (probe) {
      if (waitsWithoutLook.fetch_add(1, std::memory_order_relaxed) % kProbeEvery != kProbeEvery - 1) return false;
      look = kSpinMicroseconds * 1000;
    }
    const auto end = Clock::now() + std::chrono::nanoseconds(look);
    bool came = false;
    for (int i = 0; !came; ++i) {
      if (sequence.load(std::memory_order_acquire) != seen) came = true;
      else if ((i & 15) == 15 && Clock::now() >= end) break;
      else __builtin_ia32_pause();
    }
    const int next = came ? std::min(2 * look, kSpinMicroseconds * 1000) : probe || look / 2 < 500 ? 0 : look / 2;
    lookNanoseconds.store(next, std::memory_order_relaxed);
    return came;
  }
};

struct MessageQueue {
  std::mutex mutex;  // guards every field below
  size_t maxMsgs = 0;
  size_t maxLength = 0;
  std::deque<std::vector<unsigned char>> messages;
  std::vector<std::vector<unsigned char>> spare;  // buffers of received messages, reused by sends
  bool deleted = false;
  WakeWord notEmpty, notFull;
};

struct Kernel {
  std::mutex mutex;
  uint32_t nextId = kFirstId;  // shared by every kind of object: no two handles ever coincide
  std::unordered_map<TASK_ID, std::shared_ptr<Task>> tasks;
  // Tasks that have ended, so that waiting for one answers at once while an
  // id of a semaphore or queue (same numbering) is still refused.
  std::unordered_set<TASK_ID> endedTasks;
  std::unordered_map<uint32_t, std::shared_ptr<Semaphore>> sems;
  // The queues are found under a lock of their own, shared by lookups, so a
  // send or receive never takes the kernel mutex unless it has to wait.
  std::shared_mutex queuesMutex;
  std::unordered_map<uint32_t, std::shared_ptr<MessageQueue>> queues;
  std::set<std::string> names;

  std::atomic<TASK_ID> lockOwner{0};  // changed under the mutex; a task may test for itself without it
  int lockDepth = 0;
  std::condition_variable lockFreed;
  std::condition_variable taskEnded;

  // Ticks are counted from a base that moves whenever the rate or the scale
  // changes, so tickGet never runs backwards.
  int rate = 60;
  double scale = 1.0;
  uint64_t baseTick = 0;
  Clock::time_point baseTime = Clock::now();

  Kernel() {
    if (const char* v = std::getenv("QNTASK_TIME_SCALE")) {
      double s = std::strtod(v, nullptr);
      if (std::isfinite(s) && s > 0) scale = s;
    }
  }

  double tickSeconds() const { return scale / rate; }
  uint64_t ticksNow() const {
    return baseTick + static_cast<uint64_t>(std::chrono::duration<double>(Clock::now() - baseTime).count() /
                                            tickSeconds());
  }
  void rebase() {
    baseTick = ticksNow();
    baseTime = Clock::now();
  }
  Clock::time_point deadlineAfter(int ticks) const {
    // Capped at about thirty years so that a long time-out under a large
    // scale cannot overflow the clock.
    double seconds = std::min(ticks * tickSeconds(), 1e9);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  uint32_t issueId() { return nextId == QN_TASK_ERROR ? 0 : nextId++; }
};

Kernel& kernel() {
  static Kernel* k = new Kernel;  // never destroyed: detached tasks outlive static destructors
  return *k;
}

using Lock = std::unique_lock<std::mutex>;

void endTask(Kernel& k, Task& t) {
  t.ended = true;
  k.tasks.erase(t.id);
  k.endedTasks.insert(t.id);
  if (k.lockOwner == t.id) {
    k.lockOwner = 0;
    k.lockDepth = 0;
    k.lockFreed.notify_all();
  }
  for (auto& [id, s] : k.sems) {
    if (s->isMutex && s->owner == t.id) {
      s->owner = 0;
      s->depth = 0;
      s->freed.notify_all();
    }
  }
  k.taskEnded.notify_all();
}

// A deleted task ends here, on its own thread, called from the outermost
// frame of the kernel's call it was in, once that call has let go of every
// lock and record it held: the task counts as ended, and its thread goes back
// to where the task started, past the frames of its entry. Those are never
// unwound (no exception may cross the kernel's calls they are in), so what
// they own stays the process's, as on the real kernel; the thread and its
// stack are given back.
[[noreturn]] void endDeletedTask(Task& me) {
  {
    Lock lk(kernel().mutex);
    me.waitingOn = nullptr;
    endTask(kernel(), me);
  }
  std::longjmp(*me.start, 1);
}

// The way out of every call that may end a deleted task.
void endIfDeleted(Task& me) {
  if (me.ending) endDeletedTask(me);
}

// The calling thread's task record; a thread the kernel did not start is given
// one on first use and loses it when the thread exits.
struct CurrentTask {
  std::shared_ptr<Task> task;
  ~CurrentTask() {
    if (task && !task->ended) {
      Lock lk(kernel().mutex);
      endTask(kernel(), *task);
    }
  }
};
thread_local CurrentTask current;

Task& self(Kernel& k) {  // kernel mutex held
  if (!current.task) {
    auto t = std::make_shared<Task>();
    t->id = k.issueId();
    k.tasks[t->id] = t;
    current.task = t;
  }
  return *current.task;
}

// The caller's task without the kernel mutex once it has one.
Task& currentTask() {
  if (current.task) return *current.task;
  Lock lk(kernel().mutex);
  return self(kernel());
}

Task* findTask(Kernel& k, TASK_ID id) {
  if (id == 0) return &self(k);
  auto it = k.tasks.find(id);
  return it == k.tasks.end() ? nullptr : it->second.get();
}

template <typename T>
std::shared_ptr<T> findObject(std::unordered_map<uint32_t, std::shared_ptr<T>>& map, uint32_t id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

// Kernel mutex held: the caller's hold of the scheduler lock is let go for a
// wait; its depth is what to take back afterwards.
int releaseSchedulerLock(Kernel& k) {
  const int depth = k.lockDepth;
  k.lockOwner = 0;
  k.lockDepth = 0;
  k.lockFreed.notify_all();
  return depth;
}

// Kernel mutex held: takes the scheduler lock back at its old depth once it is
// free; a task deleted meanwhile takes nothing and ends when its call returns.
void retakeSchedulerLock(Lock& lk, Task& task, int depth) {
  Kernel& k = kernel();
  task.waitingOn = &k.lockFreed;
  while (k.lockOwner != 0 && !task.ending) {
    if (task.deleted) task.ending = true;
    else k.lockFreed.wait(lk);
  }
  task.waitingOn = nullptr;
  if (task.ending) return;
  k.lockOwner = task.id;
  k.lockDepth = depth;
}

// One blocking call's wait. The caller gives up the scheduler lock while it
// waits and takes it back when the call returns, after it has taken its
// message or semaphore, so nothing it waited for goes to another meanwhile.
class Wait {
 public:
  enum Result { kReady, kTimedOut, kTaskDeleted };

  Wait(Lock& lk, Task& task) : lk_(lk), task_(task) {}
  ~Wait() {
    if (heldDepth_ != 0 && !task_.ending) retakeSchedulerLock(lk_, task_, heldDepth_);
  }
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;

  // Waits on cv up to ticks (negative: for ever, 0: not at all) for ready().
  // A deleted task is told to end (kTaskDeleted), whether it was deleted
  // before the call or during the wait.
  template <typename Ready>
  Result until(std::condition_variable& cv, int ticks, Ready ready) {
    Kernel& k = kernel();
    if (ticks != 0 && task_.deleted) {
      task_.ending = true;
      return kTaskDeleted;
    }
    if (ready()) return kReady;
    if (ticks == 0) return kTimedOut;
    if (k.lockOwner == task_.id) heldDepth_ = releaseSchedulerLock(k);
    Clock::time_point deadline = k.deadlineAfter(ticks);
    task_.waitingOn = &cv;
    Result result = kReady;
    for (;;) {
      bool timedOut = false;
      if (ticks < 0)
        cv.wait(lk_);
      else
        timedOut = cv.wait_until(lk_, deadline) == std::cv_status::timeout;
      if (task_.deleted) {
        task_.ending = true;
        result = kTaskDeleted;
        break;
      }
      if (ready()) break;
      if (timedOut) {
        result = kTimedOut;
        break;
      }
    }
    task_.waitingOn = nullptr;
    return result;
  }

 private:
  Lock& lk_;
  Task& task_;
  int heldDepth_ = 0;
};

int fail(uint32_t number) { return qn::failWith(kModule, number & 0xFFFF); }

void runEntry(TaskEntry entry, const std::array<uintptr_t, 10>& a) {
  try {
    entry(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
  } catch (...) {
    loggerMessage(3, __LINE__, "src\\qntask", kModule << 16, " ");
  }
}

void runTask(std::shared_ptr<Task> task, TaskEntry entry, std::array<uintptr_t, 10> a) {
  current.task = task;
  // A task deleted in a wait comes back here (endDeletedTask), ended.
  std::jmp_buf start;
  task->start = &start;
  if (setjmp(start) == 0) runEntry(entry, a);
  Lock lk(kernel().mutex);
  if (!task->ended) endTask(kernel(), *task);
}

}  // namespace

// ---- tasks ----

TASK_ID taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntry entry, uintptr_t a1,
                  uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7,
                  uintptr_t a8, uintptr_t a9, uintptr_t a10) {
  if (entry == nullptr) {
    fail(QN_ERRNO_INVALID);
    return QN_TASK_ERROR;
  }
  Kernel& k = kernel();
  Lock lk(k.mutex);
  auto task = std::make_shared<Task>();
  task->id = k.issueId();
  if (task->id == 0) {
    fail(QN_ERRNO_INVALID);
    return QN_TASK_ERROR;
  }
  task->name = k.names.insert(name ? name : "").first->c_str();
  task->priority = priority;
  task->options = options;
  task->stackSize = stackSize;
  task->spawned = true;
  k.tasks[task->id] = task;
  lk.unlock();  // starting a thread is slow; nobody else need wait for it
  try {
    std::thread(runTask, task, entry, std::array<uintptr_t, 10>{a1, a2, a3, a4, a5, a6, a7, a8, a9, a10})
        .detach();
  } catch (...) {
    lk.lock();
    k.tasks.erase(task->id);
    lk.unlock();
    loggerMessage(3, __LINE__, "src\\qntask", kModule << 16, " ");
    fail(QN_ERRNO_INVALID);
    return QN_TASK_ERROR;
  }
  return task->id;
}

namespace {

// Kernel mutex held: marks another task deleted and wakes it where it waits.
int deleteOtherTask(Kernel& k, TASK_ID id) {
  Task* t = findTask(k, id);
  if (t == nullptr || t->deleted) return fail(QN_ERRNO_ID_ERROR);
  if (!t->spawned) return fail(QN_ERRNO_NOT_SPAWNED);
  t->deleted = true;
  if (t->waitingOn) t->waitingOn->notify_all();
  std::shared_ptr<MessageQueue> q;
  {
    std::lock_guard<std::mutex> g(t->waitMutex);
    q = t->waitingQueue;
  }
  if (q) {
    // Taking the queue's mutex makes sure the waiter is asleep (or has not
    // yet tested its deletion) before it is woken.
    {
      std::lock_guard<std::mutex> g(q->mutex);
      q->notEmpty.changed();
      q->notFull.changed();
    }
    q->notEmpty.wake(INT32_MAX);
    q->notFull.wake(INT32_MAX);
  }
  return 0;
}

}  // namespace

int taskDelete(TASK_ID id) {
  Kernel& k = kernel();
  Task* me;
  {
    Lock lk(k.mutex);
    me = &self(k);
    if (id != 0 && id != me->id) return deleteOtherTask(k, id);
    if (!me->spawned) return fail(QN_ERRNO_NOT_SPAWNED);
    me->deleted = true;
  }
  endDeletedTask(*me);
}

TASK_ID taskIdSelf(void) {
  Lock lk(kernel().mutex);
  return self(kernel()).id;
}

const char* taskName(TASK_ID id) {
  Lock lk(kernel().mutex);
  Task* t = findTask(kernel(), id);
  return t ? t->name : nullptr;
}

int taskDelay(int ticks) {
  Kernel& k = kernel();
  Task* me;
  {
    Lock lk(k.mutex);
    me = &self(k);
    if (ticks <= 0) {
      me->ending = me->deleted;
    } else {
      Wait wait(lk, *me);
      wait.until(me->delay, ticks, [] { return false; });
    }
  }
  endIfDeleted(*me);
  if (ticks <= 0) std::this_thread::yield();
  return 0;
}

int taskLock(void) {
  Kernel& k = kernel();
  Task* me;
  {
    Lock lk(k.mutex);
    me = &self(k);
    if (k.lockOwner == me->id) {
      ++k.lockDepth;
      return 0;
    }
    me->ending = me->deleted;
    me->waitingOn = &k.lockFreed;
    while (k.lockOwner != 0 && !me->ending) {
      k.lockFreed.wait(lk);
      me->ending = me->deleted;
    }
    me->waitingOn = nullptr;
    if (!me->ending) {
      k.lockOwner = me->id;
      k.lockDepth = 1;
    }
  }
  endIfDeleted(*me);
  return 0;
}

int taskUnlock(void) {
  Kernel& k = kernel();
  Lock lk(k.mutex);
  if (k.lockOwner != self(k).id) return fail(QN_ERRNO_NOT_OWNER);
  if (--k.lockDepth == 0) {
    k.lockOwner = 0;
    k.lockFreed.notify_all();
  }
  return 0;
}

int taskIsSuspended(TASK_ID id) {
  Lock lk(kernel().mutex);
  Task* t = findTask(kernel(), id);
  if (t == nullptr) return fail(QN_ERRNO_ID_ERROR);
  return t->suspended ? 1 : 0;
}

int taskSetCancel(TASK_ID id) {
  Lock lk(kernel().mutex);
  Task* t = findTask(kernel(), id);
  if (t == nullptr) return fail(QN_ERRNO_ID_ERROR);
  t->cancelled = true;
  return 0;
}

int taskWaitCancel(TASK_ID id) {
  Kernel& k = kernel();
  int error = 0;
  Task* caller;
  {
    Lock lk(k.mutex);
    Task& me = self(k);
    caller = &me;
    auto it = k.tasks.find(id);
    if (id == 0 || id == me.id) {
      error = QN_ERRNO_INVALID;
    } else if (it == k.tasks.end()) {
      if (k.endedTasks.count(id) == 0) error = QN_ERRNO_ID_ERROR;
    } else {
      std::shared_ptr<Task> target = it->second;
      Wait wait(lk, me);
      wait.until(k.taskEnded, QN_WAIT_FOREVER, [&] { return target->ended; });
    }
  }
  endIfDeleted(*caller);
  return error ? fail(error) : 0;
}

int taskIsCancelled(void) {
  Lock lk(kernel().mutex);
  return self(kernel()).cancelled ? 1 : 0;
}

uint32_t tickGet(void) {
  Lock lk(kernel().mutex);
  return static_cast<uint32_t>(kernel().ticksNow());
}

int sysClkRateGet(void) {
  Lock lk(kernel().mutex);
  return kernel().rate;
}

void sysClkSetVideoMode(int videoMode) {
  Kernel& k = kernel();
  Lock lk(k.mutex);
  k.rebase();
  k.rate = videoMode == 2 ? 50 : 60;
}

// ---- test controls ----

void qntaskSetTimeScale(double scale) {
  if (!std::isfinite(scale) || scale <= 0) return;
  Kernel& k = kernel();
  Lock lk(k.mutex);
  k.rebase();
  k.scale = scale;
}

double qntaskTimeScale() {
  Lock lk(kernel().mutex);
  return kernel().scale;
}

int qntaskSetSuspended(TASK_ID id, int suspended) {
  Lock lk(kernel().mutex);
  Task* t = findTask(kernel(), id);
  if (t == nullptr) return fail(QN_ERRNO_ID_ERROR);
  t->suspended = suspended != 0;
  return 0;
}

int qntaskInfo(TASK_ID id, int* priority, int* options, int* stackSize) {
  Lock lk(kernel().mutex);
  Task* t = findTask(kernel(), id);
  if (t == nullptr) return fail(QN_ERRNO_ID_ERROR);
  if (priority) *priority = t->priority;
  if (options) *options = t->options;
  if (stackSize) *stackSize = t->stackSize;
  return 0;
}

int qntaskIsBlocked(TASK_ID id) {
  Lock lk(kernel().mutex);
  Task* t = findTask(kernel(), id);
  if (t == nullptr) return fail(QN_ERRNO_ID_ERROR);
  if (t->waitingOn != nullptr) return 1;
  std::lock_guard<std::mutex> g(t->waitMutex);
  return t->waitingQueue != nullptr ? 1 : 0;
}

// ---- semaphores ----

namespace {

SEM_ID createSemaphore(bool isMutex, bool full) {
  Kernel& k = kernel();
  Lock lk(k.mutex);
  uint32_t id = k.issueId();
  if (id == 0) {
    fail(QN_ERRNO_INVALID);
    return 0;
  }
  auto s = std::make_shared<Semaphore>();
  s->isMutex = isMutex;
  s->full = full;
  k.sems[id] = s;
  return id;
}

}  // namespace

SEM_ID semMCreate(int /*options*/) { return createSemaphore(true, false); }

SEM_ID semBCreate(int /*options*/, int initialState) { return createSemaphore(false, initialState != 0); }

int semTake(SEM_ID sem, int timeoutTicks) {
  Kernel& k = kernel();
  int error = 0;
  Task* caller;
  {
    Lock lk(k.mutex);
    Task& me = self(k);
    caller = &me;
    std::shared_ptr<Semaphore> s = findObject(k.sems, sem);
    if (s == nullptr) return fail(QN_ERRNO_ID_ERROR);
    if (s->isMutex && s->owner == me.id) {
      ++s->depth;
      return 0;
    }
    Wait wait(lk, me);
    Wait::Result r = wait.until(s->freed, timeoutTicks,
                                [&] { return s->deleted || (s->isMutex ? s->owner == 0 : s->full); });
    if (s->deleted) {
      error = QN_ERRNO_DELETED;
    } else if (r != Wait::kReady) {
      error = QN_ERRNO_TIMEOUT;
    } else if (s->isMutex) {
      s->owner = me.id;
      s->depth = 1;
    } else {
      s->full = false;
    }
  }
  endIfDeleted(*caller);
  return error ? fail(error) : 0;
}

int semGive(SEM_ID sem) {
  Kernel& k = kernel();
  Lock lk(k.mutex);
  Task& me = self(k);
  std::shared_ptr<Semaphore> s = findObject(k.sems, sem);
  if (s == nullptr) return fail(QN_ERRNO_ID_ERROR);
  if (s->isMutex) {
    if (s->owner != me.id) return fail(QN_ERRNO_NOT_OWNER);
    if (--s->depth > 0) return 0;
    s->owner = 0;
  } else {
    s->full = true;
  }
  s->freed.notify_all();
  return 0;
}

int semDelete(SEM_ID sem) {
  Kernel& k = kernel();
  Lock lk(k.mutex);
  std::shared_ptr<Semaphore> s = findObject(k.sems, sem);
  if (s == nullptr) return fail(QN_ERRNO_ID_ERROR);
  k.sems.erase(sem);
  s->deleted = true;
  s->freed.notify_all();
  return 0;
}

// ---- message queues ----

namespace {

using QueueLock = std::unique_lock<std::mutex>;

// Taken before the queue's mutex: the tick length is the kernel's.
Clock::time_point queueDeadline(int ticks) {
  if (ticks <= 0) return Clock::time_point{};
  Lock lk(kernel().mutex);
  return kernel().deadlineAfter(ticks);
}

std::shared_ptr<MessageQueue> findQueue(uint32_t id) {
  Kernel& k = kernel();
  std::shared_lock<std::shared_mutex> g(k.queuesMutex);
  auto it = k.queues.find(id);
  return it == k.queues.end() ? nullptr : it->second;
}

// A queue wait gives up the scheduler lock for its length; this takes it back
// when the call returns, after the message has been taken or put and the
// queue's mutex let go, so nothing waited for goes to another meanwhile.
class SchedulerLockReturn {
 public:
  explicit SchedulerLockReturn(Task& task) : task_(task) {}
  ~SchedulerLockReturn() {
    if (depth_ == 0 || task_.ending) return;
    Lock lk(kernel().mutex);
    retakeSchedulerLock(lk, task_, depth_);
  }
  SchedulerLockReturn(const SchedulerLockReturn&) = delete;
  SchedulerLockReturn& operator=(const SchedulerLockReturn&) = delete;

  // Called with the queue's mutex held; lets it go while the kernel mutex is taken.
  void giveUp(QueueLock& ql) {
    Kernel& k = kernel();
    if (k.lockOwner != task_.id) return;  // only the holder itself can make this true
    ql.unlock();
    {
      Lock lk(k.mutex);
      depth_ = releaseSchedulerLock(k);
    }
    ql.lock();
  }

 private:
  Task& task_;
  int depth_ = 0;
};

enum class QueueWait { kReady, kTimedOut, kTaskDeleted };

// Waits on one of a queue's conditions up to ticks (negative: for ever, 0:
// not at all; a positive count ends at the deadline) for ready(), holding only
// the queue's mutex. A deleted task is told to end (kTaskDeleted) when
// endIfDeleted is true; a send only fails instead.
template <typename Ready>
QueueWait waitOnQueue(QueueLock& ql, const std::shared_ptr<MessageQueue>& q, WakeWord& word,
                      Task& me, SchedulerLockReturn& schedulerLock, int ticks, Clock::time_point deadline,
                      Ready ready, bool endIfDeleted) {
  if (ticks != 0 && me.deleted) {
    if (endIfDeleted) me.ending = true;
    return QueueWait::kTaskDeleted;
  }
  if (ready()) return QueueWait::kReady;
  if (ticks == 0) return QueueWait::kTimedOut;
  schedulerLock.giveUp(ql);
  {
    std::lock_guard<std::mutex> g(me.waitMutex);
    me.waitingQueue = q;
  }
  QueueWait result;
  bool timedOut = false;
  for (;;) {
    // Tested after the queue was recorded: a taskDelete either sees the
    // record and wakes this wait, or its mark is seen here.
    if (me.deleted) {
      result = QueueWait::kTaskDeleted;
      break;
    }
    if (ready()) {
      result = QueueWait::kReady;
      break;
    }
    if (timedOut) {
      result = QueueWait::kTimedOut;
      break;
    }
    timedOut = !word.sleep(ql, ticks < 0, deadline);
  }
  {
    std::lock_guard<std::mutex> g(me.waitMutex);
    me.waitingQueue.reset();
  }
  if (result == QueueWait::kTaskDeleted && endIfDeleted) me.ending = true;
  return result;
}

}  // namespace

int qntaskQueueSleepingReceivers(uint32_t queue) {
  std::shared_ptr<MessageQueue> q = findQueue(queue);
  if (q == nullptr) return fail(QN_ERRNO_ID_ERROR);
  return q->notEmpty.sleepers.load();
}

int qntaskQueueReceiveLook(uint32_t queue) {
  std::shared_ptr<MessageQueue> q = findQueue(queue);
  if (q == nullptr) return fail(QN_ERRNO_ID_ERROR);
  return q->notEmpty.lookNanoseconds.load();
}

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int /*options*/) {
  if (maxMsgs <= 0 || maxMsgLength < 0) {
    fail(QN_ERRNO_INVALID);
    return 0;
  }
  Kernel& k = kernel();
  uint32_t id;
  {
    Lock lk(k.mutex);
    id = k.issueId();
  }
  if (id == 0) {
    fail(QN_ERRNO_INVALID);
    return 0;
  }
  auto q = std::make_shared<MessageQueue>();
  q->maxMsgs = static_cast<size_t>(maxMsgs);
  q->maxLength = static_cast<size_t>(maxMsgLength);
  std::unique_lock<std::shared_mutex> g(k.queuesMutex);
  k.queues[id] = q;
  return id;
}

namespace {

int sendMessage(Task& me, MSG_Q_ID queue, const void* buffer, unsigned nBytes, int timeoutTicks, int urgency) {
  std::shared_ptr<MessageQueue> q = findQueue(queue);
  if (q == nullptr) return fail(QN_ERRNO_ID_ERROR);
  if (me.deleted) return fail(QN_ERRNO_TASK_DELETED);
  if (nBytes > q->maxLength || (buffer == nullptr && nBytes > 0)) return fail(QN_ERRNO_INVALID);
  int error = 0;
  bool wakeReceiver = false;
  const Clock::time_point deadline = queueDeadline(timeoutTicks);
  {
    SchedulerLockReturn schedulerLock(me);
    QueueLock ql(q->mutex);
    QueueWait r = waitOnQueue(
        ql, q, q->notFull, me, schedulerLock, timeoutTicks, deadline,
        [&] { return q->deleted || q->messages.size() < q->maxMsgs; }, false);
    if (r == QueueWait::kTaskDeleted) {
      error = QN_ERRNO_TASK_DELETED;
    } else if (q->deleted) {
      error = QN_ERRNO_DELETED;
    } else if (r == QueueWait::kTimedOut) {
      error = QN_ERRNO_TIMEOUT;
    } else {
      std::vector<unsigned char> message;
      if (!q->spare.empty()) {
        message = std::move(q->spare.back());
        q->spare.pop_back();
      }
      const auto* bytes = static_cast<const unsigned char*>(buffer);
      message.assign(bytes, bytes + nBytes);
      if (urgency == QN_MSG_PRI_URGENT)
        q->messages.push_front(std::move(message));
      else
        q->messages.push_back(std::move(message));
      wakeReceiver = q->notEmpty.changed();
    }
  }
  // Woken once the queue's mutex is free, so the receiver does not wake only
  // to block on it again; one receiver is enough for one message.
  if (wakeReceiver) q->notEmpty.wake(1);
  return error ? fail(error) : 0;
}

}  // namespace

int msgQSend(MSG_Q_ID queue, const void* buffer, unsigned nBytes, int timeoutTicks, int urgency) {
  Task& me = currentTask();
  const int result = sendMessage(me, queue, buffer, nBytes, timeoutTicks, urgency);
  // A send never ends its deleted task by itself, but taking the scheduler
  // lock back after the wait does.
  endIfDeleted(me);
  return result;
}

namespace {

int receiveMessage(Task& me, MSG_Q_ID queue, void* buffer, unsigned maxNBytes, int timeoutTicks) {
  std::shared_ptr<MessageQueue> q = findQueue(queue);
  if (q == nullptr) return fail(QN_ERRNO_ID_ERROR);
  if (buffer == nullptr && maxNBytes > 0) return fail(QN_ERRNO_INVALID);
  int error = 0;
  int length = -1;
  bool wakeSender = false;
  const Clock::time_point deadline = queueDeadline(timeoutTicks);
  {
    SchedulerLockReturn schedulerLock(me);
    QueueLock ql(q->mutex);
    QueueWait r = waitOnQueue(
        ql, q, q->notEmpty, me, schedulerLock, timeoutTicks, deadline,
        [&] { return q->deleted || !q->messages.empty(); }, true);
    if (q->deleted) {
      error = QN_ERRNO_DELETED;
    } else if (r != QueueWait::kReady) {
      error = QN_ERRNO_TIMEOUT;
    } else {
      std::vector<unsigned char>& message = q->messages.front();
      size_t n = std::min<size_t>(message.size(), maxNBytes);
      if (n > 0) std::memcpy(buffer, message.data(), n);
      length = static_cast<int>(n);
      if (q->spare.size() < q->maxMsgs) q->spare.push_back(std::move(message));
      q->messages.pop_front();
      if (q->notFull.changed()) wakeSender = true;
    }
  }
  if (wakeSender) q->notFull.wake(1);
  return error ? fail(error) : length;
}

}  // namespace

int msgQReceive(MSG_Q_ID queue, void* buffer, unsigned maxNBytes, int timeoutTicks) {
  Task& me = currentTask();
  const int length = receiveMessage(me, queue, buffer, maxNBytes, timeoutTicks);
  endIfDeleted(me);
  return length;
}

int msgQNumMsgs(MSG_Q_ID queue) {
  std::shared_ptr<MessageQueue> q = findQueue(queue);
  if (q == nullptr) return fail(QN_ERRNO_ID_ERROR);
  QueueLock ql(q->mutex);
  return static_cast<int>(q->messages.size());
}

int msgQDelete(MSG_Q_ID queue) {
  Kernel& k = kernel();
  std::shared_ptr<MessageQueue> q;
  {
    std::unique_lock<std::shared_mutex> g(k.queuesMutex);
    auto it = k.queues.find(queue);
    if (it == k.queues.end()) return fail(QN_ERRNO_ID_ERROR);
    q = std::move(it->second);
    k.queues.erase(it);
  }
  {
    QueueLock ql(q->mutex);
    q->deleted = true;
    q->notEmpty.changed();
    q->notFull.changed();
  }
  q->notEmpty.wake(INT32_MAX);
  q->notFull.wake(INT32_MAX);
  return 0;
}
