// The host's command queue.
#include "qnvelmmsgq.h"

#include <mutex>

MSG_Q_ID msgQCommandGet(void) {
  static std::mutex mutex;
  static MSG_Q_ID queue = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (queue == 0) queue = msgQCreate(100, 44, 0);
  return queue;
}
