// The command protocol: messages for operators, their completion and
// adaptation to the preview, the two direct paths on the caller's thread, the
// hand-over to a worker task with its time-outs, and the worker loop itself.
//
// A worker that does not answer in time cannot be killed on this platform: a
// host thread cannot be stopped from outside. taskDelete marks it deleted and
// detaches it; it ends at its next blocking call, and its late reply goes to a
// reply queue that is deleted by then, so the send fails and nothing is
// delivered. The slot stays dead until the library is started again.
//
// Such a worker may still be busy in the operator, not blocked, and come back
// after the sender returned: by then the host may have freed the message and
// unloaded the operator. So the worker runs the operator on its own copy of
// the message, and touches the host's message and the operator record only
// while the sender still waits, under the lock of the command's hand-off.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "logger.h"
#include "oplib.h"
#include "opbridgecommon.h"
#include "zxsupportlib.h"

using namespace opb;

// One command given to a worker: what the sender and the worker share. It
// lives until both have let go of it.
struct opb::CommandHandOff {
  std::mutex lock;
  bool abandoned = false;  // the sender gave up: nothing of the host's may be touched
  int holders = 2;
  OperatorMessage* hostMessage = nullptr;
  OperatorMessage work{};  // the message the operator runs on
};

namespace {

const char kSrc[] = "src\\render";

void letGo(CommandHandOff* h) {
  bool last;
  {
    std::lock_guard<std::mutex> hold(h->lock);
    last = --h->holders == 0;
  }
  if (last) delete h;
}

void abandon(CommandHandOff* h) {
  {
    std::lock_guard<std::mutex> hold(h->lock);
    h->abandoned = true;
  }
  letGo(h);
}

using VmOpenFn = void* (*)(uintptr_t, uintptr_t);
using VmFramesPerSecondFn = int32_t (*)(void*, uint32_t);
using VmRenderHookFn = int32_t (*)(uintptr_t, uint32_t, OperatorMessage*, uintptr_t);
using VmPixelAspectFn = int32_t (*)(uintptr_t, int32_t);

// Operators whose area settings need the offsets handled for them: 0x10 keeps
// the area off the visible-area shift, 0x20 off the project and preview offsets.
struct AreaRule {
  const char* name;
  uint32_t bits;
};
const AreaRule kAreaRules[] = {
    {"pip.op", 0x10}, {"crop.op", 0x20}, {"zoom.op", 0x30}, {"pan.op", 0x30}};

// A scaled slider value as an i32: slider values come back from the host's
// settings files, so the product may lie outside the range; it saturates.
int32_t saturatedSlider(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int16_t roundEven(double v) {
  auto r = static_cast<int32_t>(zxsRound(v));
  return static_cast<int16_t>(static_cast<uint16_t>(r) & ~1u);
}

void convertArea(OperatorLibraryRecord* rec, const OperatorMessage* msg, OpGadgetRecord* g) {
  const uint32_t slot = callerSlot();
  auto& a = g->u.area;
  if (msg->flags & OP_MSG_PREVIEW) {
    auto pa = reinterpret_cast<VmPixelAspectFn>(findHostFunction("vmGetPixelAspect"));
    const double aspect = pa ? pa(0, 1) : 1000;
    const double d = static_cast<double>(msg->previewNumerator) / msg->previewDenominator;
    // A message without a pixel aspect counts as square pixels (1000 per
    // mille) rather than dividing by zero.
    const double messageAspect = msg->pixelAspect ? msg->pixelAspect : 1000;
    const double e = aspect * d / messageAspect;
    a.x = roundEven(a.x * d);
    a.y = roundEven(a.y * e);
    a.w = roundEven(a.w * d);
    a.h = roundEven(a.h * e);
    if (!(g->flags & 0x20)) {
      a.x = static_cast<int16_t>(a.x - rec->previewX);
      a.y = static_cast<int16_t>(a.y - rec->previewY);
    }
  } else {
    if (!(g->flags & 0x20)) {
      a.x = static_cast<int16_t>(a.x - rec->projectX[slot]);
      a.y = static_cast<int16_t>(a.y - rec->projectY[slot]);
    }
    if (!(g->flags & 0x10)) {
      a.x = static_cast<int16_t>(a.x + rec->visibleX0);
      a.y = static_cast<int16_t>(a.y + rec->visibleY0 / 2);
    }
  }
}

void adaptSettings(OperatorLibraryRecord* rec, OperatorRecord* op, OperatorMessage* msg) {
  for (int i = 0; i < 5; ++i) {
    OpGadgetRecord* g = settingRecord(op, i);
    if (g == nullptr) continue;
    if (g->type == 2 && (g->flags & 0x4)) {
      auto& s = g->u.slider;
      if (msg->flags & OP_MSG_PREVIEW) {
        op->savedSlider[i] = s.value;
        const int64_t scaled =
            (int64_t{msg->previewNumerator} * s.value + msg->previewDenominator - 1) / msg->previewDenominator;
        s.value = saturatedSlider(static_cast<double>(scaled));
        op->stateFlags |= OP_STATE_SLIDER_ADAPTED(i);
      } else if (msg->flags & OP_MSG_SCALE_SLIDERS) {
        op->savedSlider[i] = s.value;
        s.value = saturatedSlider(s.value * (msg->widthScale + msg->heightScale) * 0.5);
        op->stateFlags |= OP_STATE_SLIDER_ADAPTED(i);
      }
    } else if (g->type == 3) {
      op->savedAreaX[i] = g->u.area.x;
      op->savedAreaY[i] = g->u.area.y;
      op->savedAreaW[i] = g->u.area.w;
      op->savedAreaH[i] = g->u.area.h;
      for (const AreaRule& r : kAreaRules)
        if (std::strcmp(op->baseName, r.name) == 0) g->flags |= r.bits;
      convertArea(rec, msg, g);
      op->stateFlags |= OP_STATE_AREAS_ADAPTED;
    }
  }
}

void restoreSettings(OperatorRecord* op) {
  for (int i = 0; i < 5; ++i) {
    OpGadgetRecord* g = settingRecord(op, i);
    if (g == nullptr) continue;
    if (g->type == 2 && (op->stateFlags & OP_STATE_SLIDER_ADAPTED(i))) {
      g->u.slider.value = op->savedSlider[i];
      op->stateFlags &= ~OP_STATE_SLIDER_ADAPTED(i);
    } else if (g->type == 3 && (op->stateFlags & OP_STATE_AREAS_ADAPTED)) {
      g->u.area.x = op->savedAreaX[i];
      g->u.area.y = op->savedAreaY[i];
      g->u.area.w = op->savedAreaW[i];
      g->u.area.h = op->savedAreaH[i];
    }
  }
  op->stateFlags &= ~OP_STATE_AREAS_ADAPTED;
}

void restoreSharedData(OperatorRecord* op) {
  if (op->sharedCopy != nullptr && op->sharedData != nullptr)
    std::memcpy(op->sharedData, op->sharedCopy, op->sharedSize);
}

void saveSharedData(OperatorRecord* op) {
  if (op->sharedCopy != nullptr && op->sharedData != nullptr)
    std::memcpy(op->sharedCopy, op->sharedData, op->sharedSize);
}

int32_t envFlag(const char* name) {
  const char* v = std::getenv(name);
  int32_t n = v ? std::atoi(v) : 0;
  if (n != 0) loggerMessage(6, __LINE__, kSrc, kModule, " ");
  return n;
}

int32_t sendOnce(OperatorLibraryRecord* rec, OperatorRecord* op, OperatorMessage* msg, uint32_t mainHandle,
                 uint32_t slot) {
  if (rec->taskId[slot] == -1) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  if (op == nullptr || msg == nullptr) {
    errno = OP_ERR_BAD_ARGUMENTS;
    return -1;
  }
  msg->privateData = op->privateData;
  msg->slot = slot;
  if (slot == 1) msg->flags |= OP_MSG_SLOT1;

  if (op->privateList == nullptr && (op->flags & OP_FLAG_PRIVATE_LIST)) {
    op->privateList = copyPrivateList(op->infoList);
    if (op->privateList == nullptr) {
      errno = OP_ERR_NO_MEMORY_PRIVATE_LIST;
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return -1;
    }
  } else if (op->privateList != nullptr && (op->flags & OP_FLAG_COPY_BACK)) {
    copyPrivateValuesBack(op);
  }

  if (msg->fieldsPerSecond == 0) {
    // The engine is bound by name: it links this library, so this library
    // cannot link it back.
    int32_t rate = 0;
    auto vmOpen = reinterpret_cast<VmOpenFn>(findHostFunction("vmOpen"));
    auto vmFps = reinterpret_cast<VmFramesPerSecondFn>(findHostFunction("vmGetFramesPerSecond"));
    if (vmOpen != nullptr && vmFps != nullptr) {
      void* engine = vmOpen(0, 0);
      if (engine != nullptr) rate = vmFps(engine, 0);
    }
    msg->fieldsPerSecond = static_cast<int16_t>(rate != 0 ? 2 * rate : (msg->flags & OP_MSG_NTSC) ? 60 : 50);
  }
  msg->widthScale = rec->projectWidth[slot] / 720.0;
  msg->heightScale = rec->projectHeight[slot] * 2.0 / ((msg->flags & OP_MSG_NTSC) ? 480 : 576);

  const uint16_t cmd = msg->command;
  if (cmd == 8) {
    rec->currentOp[slot] = nullptr;
    if (rec->gadgetCommandOp == op) rec->gadgetCommandOp = nullptr;
    if (rec->gadgetCommandOp != nullptr && slot == 0) rec->currentOp[0] = rec->gadgetCommandOp;
  } else if (cmd == OP_CMD_GADGET) {
    rec->gadgetCommandOp = op;
  } else {
    rec->currentOp[slot] = op;
  }

  if (cmd == OP_CMD_START) {
    rec->yuvCheck = envFlag("opchkyuv");
    rec->syncCheck = envFlag("opchksync");
    rec->warnTicks = 180;
    rec->giveUpTicks = 360;
    rec->oddPositionTaken[slot] = 0;
  }

  if (rec->progressiveMode == 1 && cmd == OP_CMD_RENDER && op->kind != 4 && op->kind != 6 && op->kind != 12 &&
      !(msg->flags & OP_MSG_NOT_PROGRESSIVE)) {
    if (msg->position & 1) {
      msg->position &= ~1u;
      rec->oddPositionTaken[slot] = 1;
    } else {
      rec->oddPositionTaken[slot] = 0;
    }
  }

  if (slot == 0) {
    rec->lastPreviewBit = msg->flags & OP_MSG_PREVIEW;
    if (msg->flags & OP_MSG_DIRECT) {
      rec->fieldSwitch = 1;
    } else {
      rec->fieldSwitch = 0;
      rec->previewSwitch = msg->flags & OP_MSG_PREVIEW;
    }
  }

  if (op->stateFlags & OP_STATE_CRASHED) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    errno = OP_ERR_CRASHED_BEFORE;
    return -1;
  }

  if ((msg->flags & OP_MSG_PREVIEW) && rec->previewNumerator != 0) {
    msg->previewNumerator = rec->previewNumerator;
    msg->previewDenominator = rec->previewDenominator;
  } else {
    msg->previewNumerator = 4;
    msg->previewDenominator = 4;
  }
  if (msg->previewDenominator == 0) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    errno = OP_ERR_PREVIEW_DENOMINATOR;
    return -1;
  }
  const bool oddScale = msg->previewNumerator < 2 || msg->previewNumerator > 20 || msg->previewDenominator < 1 ||
                        msg->previewDenominator > 200 ||
                        (!(msg->flags & OP_MSG_PREVIEW) && msg->previewNumerator != msg->previewDenominator);
  if (oddScale && rec->previewScaleWarnings < 5) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    rec->previewScaleWarnings += 1;
  }

  // An ease curve bends the effect's timing; the position is given back after
  // the reply. A length of 0 has no timing to bend.
  bool eased = false;
  if (cmd == OP_CMD_RENDER && msg->easeCurve != 0 && msg->length != 0) {
    rec->savedPosition[slot] = msg->position;
    double w = static_cast<double>(msg->position) / static_cast<double>(msg->length);
    if (msg->easeCurve == 1)
      w = 1.0 - (1.0 - w) * (1.0 - w);
    else if (msg->easeCurve == 2)
      w = w * w;
    msg->easedPosition = w * msg->length;
    msg->position = static_cast<uint32_t>(static_cast<int64_t>(zxsRound(msg->easedPosition)));
    msg->flags |= OP_MSG_EASED;
    eased = true;
  }

  if (cmd == OP_CMD_RENDER && (msg->flags & OP_MSG_DIRECT) && (op->flags & OP_FLAG_DIRECT_RENDER)) {
    int32_t result = op->entry ? op->entry(msg) : -1;
    if (rec->oddPositionTaken[slot] == 1) msg->position |= 1;
    return result;
  }

  if (cmd == OP_CMD_GADGET && msg->gadgetIndex < 5) {
    OpGadgetRecord* g = op->gadgets[msg->gadgetIndex];
    if (g != nullptr && g->type == 4 && (g->flags & 0x2) && op->entry != nullptr) {
      restoreSharedData(op);
      loggerMessage(6, __LINE__, kSrc, kModule, " ");
      if (mainHandle != 0) rec->mainHandle[slot] = mainHandle;
      int32_t result = op->entry(msg);
      loggerMessage(6, __LINE__, kSrc, kModule, " ");
      saveSharedData(op);
      if (std::strncmp(op->baseName, "ornatel", 7) == 0 && rec->vmFreeRawRenderBuffer != nullptr)
        rec->vmFreeRawRenderBuffer();
      return result;
    }
  }

  if (cmd == OP_CMD_START) adaptSettings(rec, op, msg);

  if (mainHandle != 0) rec->mainHandle[slot] = mainHandle;
  MSG_Q_ID reply = msgQCreate(10, sizeof(OperatorTaskReply), 0);
  auto* handOff = new (std::nothrow) CommandHandOff;
  if (handOff != nullptr) {
    handOff->hostMessage = msg;
    handOff->work = *msg;
  }
  OperatorTaskMessage task{kTaskExecute, op, handOff ? &handOff->work : nullptr, reply, slot, handOff};
  if (reply == 0 || handOff == nullptr ||
      msgQSend(rec->queue[slot], &task, sizeof task, 100, QN_MSG_PRI_NORMAL) != 0) {
    restoreSettings(op);
    if (reply != 0) msgQDelete(reply);
    delete handOff;
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }

  elapsedTicks(rec, slot).store(0);
  const bool unlimited = cmd == OP_CMD_GADGET || cmd == 5 || cmd == 9;
  for (;;) {
    OperatorTaskReply r{};
    int got = msgQReceive(reply, &r, sizeof r, unlimited ? QN_WAIT_FOREVER : 30);
    if (got >= 0) {
      letGo(handOff);
      if (cmd == OP_CMD_END) {
        restoreSettings(op);
        for (int k = 0; k < 2; ++k) {
          if (rec->keptInput[k][slot] != nullptr) opFreeImage(rec->keptInput[k][slot]);
          rec->keptInput[k][slot] = nullptr;
        }
      }
      if (eased) msg->position = rec->savedPosition[slot];
      if (cmd == OP_CMD_RENDER && rec->oddPositionTaken[slot] == 1) msg->position |= 1;
      msgQDelete(reply);
      if (r.result == 0) return 0;
      errno = static_cast<int>(r.error);
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return -1;
    }
    if (errno != QN_ERRNO_TIMEOUT) {
      abandon(handOff);
      restoreSettings(op);
      msgQDelete(reply);
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return -1;
    }
    if (abortInhibit(rec).load() == 0) elapsedTicks(rec, slot).fetch_add(30);
    const uint32_t elapsed = elapsedTicks(rec, slot).load();
    if (elapsed >= rec->warnTicks) loggerMessage(4, __LINE__, kSrc, kModule, " ");
    if (elapsed >= rec->giveUpTicks ||
        taskIsSuspended(static_cast<TASK_ID>(rec->taskId[slot])) != 0)
      break;
  }

  abandon(handOff);
  if (taskDelete(static_cast<TASK_ID>(rec->taskId[slot])) != 0) loggerMessage(3, __LINE__, kSrc, kModule, " ");
  rec->taskId[slot] = -1;
  loggerMessage(3, __LINE__, kSrc, kModule, " ");
  op->stateFlags |= OP_STATE_CRASHED;
  loggerMessage(3, __LINE__, kSrc, kModule, " ");
  restoreSettings(op);
  msgQDelete(reply);
  errno = OP_ERR_WORKER_KILLED;
  return -1;
}

void countCommand(OperatorRecord* op, const OperatorMessage* msg) {
  const bool preview = (msg->flags & (OP_MSG_PREVIEW | OP_MSG_PREVIEW_COUNT)) != 0;
  switch (msg->command) {
    case OP_CMD_START: ++op->counters[preview ? OP_COUNT_START_PREVIEW : OP_COUNT_START]; break;
    case OP_CMD_END: ++op->counters[preview ? OP_COUNT_END_PREVIEW : OP_COUNT_END]; break;
    case OP_CMD_RENDER: ++op->counters[preview ? OP_COUNT_RENDER_PREVIEW : OP_COUNT_RENDER]; break;
    case OP_CMD_GADGET: ++op->counters[OP_COUNT_GADGET]; break;
    case 5: ++op->counters[OP_COUNT_CMD5]; break;
    case 6: ++op->counters[OP_COUNT_CMD6]; break;
    case 7: ++op->counters[OP_COUNT_CMD7]; break;
    case 8: ++op->counters[OP_COUNT_CMD8]; break;
    default: break;
  }
}

void callRenderHook(const char* name, uint32_t slot, OperatorMessage* msg) {
  auto hook = reinterpret_cast<VmRenderHookFn>(findHostFunction(name));
  if (hook == nullptr || hook(0, slot, msg, 0) == -1) loggerMessage(4, __LINE__, kSrc, kModule, " ");
}

}  // namespace

namespace opb {

int workerLoop(uintptr_t slotArg, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t) {
  const auto slot = static_cast<uint32_t>(slotArg);
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return -1;
  const MSG_Q_ID queue = rec->queue[slot];
  for (;;) {
    OperatorTaskMessage m{};
    int got = msgQReceive(queue, &m, sizeof m, QN_WAIT_FOREVER);
    if (got != static_cast<int>(sizeof m) || (m.kind != kTaskExecute && m.kind != kTaskExit)) {
      loggerMessage(4, __LINE__, kSrc, kModule, " ");
      // A queue that is gone will never bring another command.
      if (msgQNumMsgs(queue) < 0) return 0;
      continue;
    }
    if (m.kind == kTaskExit) {
      OperatorTaskReply r{0, 0, 0};
      msgQSend(m.replyQueue, &r, sizeof r, 10, QN_MSG_PRI_NORMAL);
      return 0;
    }

    OperatorTaskReply r{-1, static_cast<uint32_t>(OP_ERR_BAD_ARGUMENTS), 0};
    CommandHandOff* h = m.handOff;
    if (h == nullptr) {
      loggerMessage(4, __LINE__, kSrc, kModule, " ");
      msgQSend(m.replyQueue, &r, sizeof r, 10, QN_MSG_PRI_NORMAL);
      continue;
    }
    OperatorRecord* op = m.op;
    OperatorMessage* msg = &h->work;
    OperatorEntry entry = nullptr;
    {
      std::lock_guard<std::mutex> hold(h->lock);
      // The sender waits for an answer, so even a command that cannot run gets one.
      if (!h->abandoned && op != nullptr && op->entry != nullptr) {
        countCommand(op, msg);
        if (msg->command == OP_CMD_START) callRenderHook("vmOpInitRender", slot, msg);
        restoreSharedData(op);
        if (op->magic == OP_RECORD_MAGIC) {
          entry = op->entry;
        } else {
          loggerMessage(4, __LINE__, kSrc, kModule, " ");
          loggerMessage(4, __LINE__, kSrc, kModule, " ");
        }
      } else if (!h->abandoned) {
        loggerMessage(4, __LINE__, kSrc, kModule, " ");
      }
    }
    if (entry != nullptr) {
      errno = 0;
      r.result = entry(msg);
      r.error = static_cast<uint32_t>(errno);
    }
    {
      std::lock_guard<std::mutex> hold(h->lock);
      if (!h->abandoned) {
        if (op != nullptr && op->entry != nullptr) {
          saveSharedData(op);
          if (msg->command == OP_CMD_END) callRenderHook("vmOpExitRender", slot, msg);
        }
        *h->hostMessage = *msg;
        msgQSend(m.replyQueue, &r, sizeof r, 10, QN_MSG_PRI_NORMAL);
      }
    }
    letGo(h);
    rec->scratch[slot] = 0;
    rec->scratch64[slot] = 0;
  }
}

}  // namespace opb

OperatorMessage* opAllocOpMsg(void) {
  auto* msg = static_cast<OperatorMessage*>(std::calloc(1, sizeof(OperatorMessage)));
  if (msg == nullptr) return nullptr;
  msg->previewNumerator = 4;
  msg->previewDenominator = 4;
  msg->pixelAspect = static_cast<uint16_t>(opGetPixelAspect(1));
  return msg;
}

void opFreeOpMsg(OperatorMessage* msg) { std::free(msg); }

int32_t opSendCmdX(OperatorRecord* op, OperatorMessage* msg, uint32_t mainHandle, uint32_t slot) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || slot >= OP_SLOTS || rec->taskId[slot] == -1) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  if (op == nullptr || msg == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    errno = OP_ERR_BAD_ARGUMENTS;
    return -1;
  }
  rec->currentMsg[slot] = msg;
  int32_t result;
  if (msg->command == OP_CMD_RENDER && (msg->input3DMode[0] != 0 || msg->input3DMode[1] != 0)) {
    if (msg->input3DMode[0] > 1 || msg->input3DMode[1] > 1) {
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      result = -1;
    } else {
      // A side-by-side pair is rendered in two passes, one per half.
      msg->flags |= OP_MSG_3D_FIRST_PASS;
      int32_t first = sendOnce(rec, op, msg, mainHandle, slot);
      msg->flags &= ~OP_MSG_3D_FIRST_PASS;
      int32_t second = -1;
      if (first != -1) {
        msg->flags |= OP_MSG_3D_SECOND_PASS;
        second = sendOnce(rec, op, msg, mainHandle, slot);
        msg->flags &= ~OP_MSG_3D_SECOND_PASS;
      }
      result = (first != -1 && second != -1) ? 0 : -1;
    }
  } else {
    result = sendOnce(rec, op, msg, mainHandle, slot) != -1 ? 0 : -1;
  }
  if (result == -1) loggerMessage(3, __LINE__, kSrc, kModule, " ");
  rec->currentMsg[slot] = nullptr;
  return result;
}

int32_t opSendCmd(OperatorRecord* op, OperatorMessage* msg, uint32_t mainHandle) {
  return opSendCmdX(op, msg, mainHandle, 0);
}
