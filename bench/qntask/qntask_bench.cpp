// Round trip of a 16-byte message between two tasks: the caller sends on one
// queue and an echo task answers on another. The baseline is the same
// ping-pong between two threads over two pipes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "qnmsgq.h"
#include "qntask.h"

namespace {

constexpr unsigned kMessageSize = 16;

int echoTask(uintptr_t request, uintptr_t reply, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
             uintptr_t, uintptr_t, uintptr_t) {
  unsigned char buf[kMessageSize];
  // A deleted request queue ends the loop.
  while (msgQReceive(static_cast<MSG_Q_ID>(request), buf, sizeof buf, QN_WAIT_FOREVER) >= 0)
    msgQSend(static_cast<MSG_Q_ID>(reply), buf, sizeof buf, QN_WAIT_FOREVER, QN_MSG_PRI_NORMAL);
  return 0;
}

void BM_MsgQRoundTrip(benchmark::State& state) {
  MSG_Q_ID request = msgQCreate(10, kMessageSize, 0);
  MSG_Q_ID reply = msgQCreate(10, kMessageSize, 0);
  TASK_ID echo = taskSpawn("tEcho", 100, 0, 0x4000, echoTask, request, reply, 0, 0, 0, 0, 0, 0, 0, 0);
  if (request == 0 || reply == 0 || echo == QN_TASK_ERROR) {
    state.SkipWithError("kernel set-up failed");
    return;
  }
  unsigned char buf[kMessageSize] = {1, 2, 3};
  for (auto _ : state) {
    msgQSend(request, buf, sizeof buf, QN_WAIT_FOREVER, QN_MSG_PRI_NORMAL);
    if (msgQReceive(reply, buf, sizeof buf, QN_WAIT_FOREVER) != static_cast<int>(kMessageSize)) {
      state.SkipWithError("lost reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  msgQDelete(request);
  taskWaitCancel(echo);
  msgQDelete(reply);
}
BENCHMARK(BM_MsgQRoundTrip)->UseRealTime();

bool readFull(int fd, unsigned char* buf, size_t n) {
  while (n > 0) {
    ssize_t got = read(fd, buf, n);
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void BM_PipeRoundTrip(benchmark::State& state) {
  int toEcho[2], fromEcho[2];
  if (pipe(toEcho) != 0 || pipe(fromEcho) != 0) {
    state.SkipWithError("pipe failed");
    return;
  }
  std::thread echo([&] {
    unsigned char buf[kMessageSize];
    while (readFull(toEcho[0], buf, sizeof buf))
      if (write(fromEcho[1], buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) break;
  });
  unsigned char buf[kMessageSize] = {1, 2, 3};
  for (auto _ : state) {
    if (write(toEcho[1], buf, sizeof buf) != static_cast<ssize_t>(sizeof buf) ||
        !readFull(fromEcho[0], buf, sizeof buf)) {
      state.SkipWithError("pipe round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(toEcho[1]);  // the echo thread reads end of file and stops
  echo.join();
  close(toEcho[0]);
  close(fromEcho[0]);
  close(fromEcho[1]);
}
BENCHMARK(BM_PipeRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
