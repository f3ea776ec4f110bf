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
#include <algorithm>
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
    const double aspect = pa ? pa(nullptr, 1) : 1000;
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

// The settings of an operator are records of its own, which every slot that
// runs it shares, and which it reads while it runs. What a slot's start
// command made of them is kept per slot, together with the values they held
// before any slot adapted them: a second slot that starts the same operator
// meanwhile adapts those values, never the first slot's adapted ones, and the
// values come back when the last slot that adapted them gives them back. A
// record is only written when its value changes, so slots that adapt alike
// never write under an operator that is running.
struct AdaptedSetting {
  OpGadgetRecord* record = nullptr;  // null: nothing adapted
  int32_t original[4] = {};          // slider value, or area x, y, w, h
  int32_t adapted[4] = {};
};
struct SlotSettings {
  OperatorRecord* op = nullptr;
  AdaptedSetting setting[5];
};

std::mutex settingsLock;
SlotSettings slotSettings[OP_SLOTS];

int fieldCount(const OpGadgetRecord* g) { return g->type == 2 ? 1 : 4; }

void readFields(const OpGadgetRecord* g, int32_t out[4]) {
  if (g->type == 2) {
    out[0] = g->u.slider.value;
  } else {
    out[0] = g->u.area.x;
    out[1] = g->u.area.y;
    out[2] = g->u.area.w;
    out[3] = g->u.area.h;
  }
}

void writeFields(OpGadgetRecord* g, const int32_t in[4]) {
  int32_t now[4];
  readFields(g, now);
  if (std::equal(in, in + fieldCount(g), now)) return;
  if (g->type == 2) {
    g->u.slider.value = in[0];
  } else {
    g->u.area.x = static_cast<int16_t>(in[0]);
    g->u.area.y = static_cast<int16_t>(in[1]);
    g->u.area.w = static_cast<int16_t>(in[2]);
    g->u.area.h = static_cast<int16_t>(in[3]);
  }
}

// Another slot's adaptation of the record, or null. Under settingsLock.
const AdaptedSetting* adaptedElsewhere(const OpGadgetRecord* g, uint32_t slot) {
  const AdaptedSetting* found = nullptr;
  for (uint32_t s = 0; s < OP_SLOTS; ++s) {
    if (s == slot) continue;
    for (const AdaptedSetting& a : slotSettings[s].setting)
      if (a.record == g) found = &a;
  }
  return found;
}

// Gives back what the slot adapted: the values before any adaptation when no
// other slot holds the record adapted, else that slot's values. Under
// settingsLock.
void giveBack(uint32_t slot) {
  SlotSettings& mine = slotSettings[slot];
  OperatorRecord* op = mine.op;
  for (int i = 0; i < 5; ++i) {
    AdaptedSetting& a = mine.setting[i];
    if (a.record == nullptr) continue;
    const AdaptedSetting* other = adaptedElsewhere(a.record, slot);
    writeFields(a.record, other ? other->adapted : a.original);
    a.record = nullptr;
  }
  mine.op = nullptr;
  if (op == nullptr) return;
  // The operator's flags tell whether any slot still holds its settings adapted.
  uint32_t still = 0;
  for (uint32_t s = 0; s < OP_SLOTS; ++s) {
    if (slotSettings[s].op != op) continue;
    for (int i = 0; i < 5; ++i) {
      const OpGadgetRecord* g = slotSettings[s].setting[i].record;
      if (g != nullptr) still |= g->type == 2 ? OP_STATE_SLIDER_ADAPTED(i) : OP_STATE_AREAS_ADAPTED;
    }
  }
  constexpr uint32_t kAdaptedBits = OP_STATE_AREAS_ADAPTED | OP_STATE_SLIDER_ADAPTED(0) | OP_STATE_SLIDER_ADAPTED(1) |
                                    OP_STATE_SLIDER_ADAPTED(2) | OP_STATE_SLIDER_ADAPTED(3) |
                                    OP_STATE_SLIDER_ADAPTED(4);
  shared(op->stateFlags).fetch_and(~(kAdaptedBits & ~still));
}

void adaptSettings(OperatorLibraryRecord* rec, OperatorRecord* op, OperatorMessage* msg, uint32_t slot) {
  std::lock_guard<std::mutex> hold(settingsLock);
  // A start that follows one never ended first gives that one's values back.
  giveBack(slot);
  SlotSettings& mine = slotSettings[slot];
  mine.op = op;
  for (int i = 0; i < 5; ++i) {
    OpGadgetRecord* g = settingRecord(op, i);
    if (g == nullptr) continue;
    const bool slider = g->type == 2 && (g->flags & 0x4) && (msg->flags & (OP_MSG_PREVIEW | OP_MSG_SCALE_SLIDERS));
    if (!slider && g->type != 3) continue;
    AdaptedSetting& a = mine.setting[i];
    const AdaptedSetting* other = adaptedElsewhere(g, slot);
    if (other != nullptr)
      std::copy(other->original, other->original + 4, a.original);
    else
      readFields(g, a.original);
    if (slider) {
      double v;
      if (msg->flags & OP_MSG_PREVIEW)
        v = static_cast<double>(
            (int64_t{msg->previewNumerator} * a.original[0] + msg->previewDenominator - 1) / msg->previewDenominator);
      else
        v = a.original[0] * (msg->widthScale + msg->heightScale) * 0.5;
      a.adapted[0] = saturatedSlider(v);
      op->savedSlider[i] = a.original[0];
      shared(op->stateFlags).fetch_or(OP_STATE_SLIDER_ADAPTED(i));
    } else {
      uint32_t bits = 0;
      for (const AreaRule& r : kAreaRules)
        if (std::strcmp(op->baseName, r.name) == 0) bits |= r.bits;
      if ((g->flags & bits) != bits) g->flags |= bits;
      // The conversion works on a copy that holds the values before adaptation.
      OpGadgetRecord work = *g;
      writeFields(&work, a.original);
      convertArea(rec, msg, &work);
      readFields(&work, a.adapted);
      op->savedAreaX[i] = static_cast<int16_t>(a.original[0]);
      op->savedAreaY[i] = static_cast<int16_t>(a.original[1]);
      op->savedAreaW[i] = static_cast<int16_t>(a.original[2]);
      op->savedAreaH[i] = static_cast<int16_t>(a.original[3]);
      shared(op->stateFlags).fetch_or(OP_STATE_AREAS_ADAPTED);
    }
    a.record = g;
    writeFields(g, a.adapted);
  }
}

void restoreSettings(uint32_t slot) {
  std::lock_guard<std::mutex> hold(settingsLock);
  giveBack(slot);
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

  {
    // The first send of any slot makes the private list; the settings'
    // records are only touched under the lock that guards their adaptation.
    std::lock_guard<std::mutex> hold(settingsLock);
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
  }

  if (msg->fieldsPerSecond == 0) {
    // The engine is bound by name: it links this library, so this library
    // cannot link it back.
    int32_t rate = 0;
    auto vmOpen = reinterpret_cast<VmOpenFn>(findHostFunction("vmOpen"));
    auto vmFps = reinterpret_cast<VmFramesPerSecondFn>(findHostFunction("vmGetFramesPerSecond"));
    if (vmOpen != nullptr && vmFps != nullptr) {
      EngineHandle engine = vmOpen(nullptr, 0);
      if (engine != nullptr) rate = vmFps(engine, 0);
    }
    msg->fieldsPerSecond = static_cast<int16_t>(rate != 0 ? 2 * rate : (msg->flags & OP_MSG_NTSC) ? 60 : 50);
  }
  msg->widthScale = rec->projectWidth[slot] / 720.0;
  msg->heightScale = rec->projectHeight[slot] * 2.0 / ((msg->flags & OP_MSG_NTSC) ? 480 : 576);

  const uint16_t cmd = msg->command;
  if (cmd == 8) {
    rec->currentOp[slot] = nullptr;
    OperatorRecord* expected = op;
    shared(rec->gadgetCommandOp).compare_exchange_strong(expected, nullptr);
    OperatorRecord* gadgetOp = shared(rec->gadgetCommandOp).load();
    if (gadgetOp != nullptr && slot == 0) rec->currentOp[0] = gadgetOp;
  } else if (cmd == OP_CMD_GADGET) {
    shared(rec->gadgetCommandOp).store(op);
  } else {
    rec->currentOp[slot] = op;
  }

  if (cmd == OP_CMD_START) {
    shared(rec->yuvCheck).store(envFlag("opchkyuv"));
    shared(rec->syncCheck).store(envFlag("opchksync"));
    shared(rec->warnTicks).store(180);
    shared(rec->giveUpTicks).store(360);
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

  if (shared(op->stateFlags).load() & OP_STATE_CRASHED) {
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
  if (oddScale) {
    uint32_t given = shared(rec->previewScaleWarnings).load();
    while (given < 5 && !shared(rec->previewScaleWarnings).compare_exchange_weak(given, given + 1)) {
    }
    if (given < 5) loggerMessage(4, __LINE__, kSrc, kModule, " ");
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
    // A position past the length eases to a position outside the effect,
    // beyond what a position holds: it stops at the ends of its range.
    const double rounded = zxsRound(msg->easedPosition);
    msg->position = rounded <= 0.0 ? 0u : rounded >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(rounded);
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

  if (cmd == OP_CMD_START) adaptSettings(rec, op, msg, slot);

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
    restoreSettings(slot);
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
        restoreSettings(slot);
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
      restoreSettings(slot);
      msgQDelete(reply);
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return -1;
    }
    if (abortInhibit(rec).load() == 0) elapsedTicks(rec, slot).fetch_add(30);
    const uint32_t elapsed = elapsedTicks(rec, slot).load();
    if (elapsed >= shared(rec->warnTicks).load()) loggerMessage(4, __LINE__, kSrc, kModule, " ");
    if (elapsed >= shared(rec->giveUpTicks).load() ||
        taskIsSuspended(static_cast<TASK_ID>(rec->taskId[slot])) != 0)
      break;
  }

  abandon(handOff);
  if (taskDelete(static_cast<TASK_ID>(rec->taskId[slot])) != 0) loggerMessage(3, __LINE__, kSrc, kModule, " ");
  shared(rec->taskId[slot]).store(-1);
  loggerMessage(3, __LINE__, kSrc, kModule, " ");
  shared(op->stateFlags).fetch_or(OP_STATE_CRASHED);
  loggerMessage(3, __LINE__, kSrc, kModule, " ");
  restoreSettings(slot);
  msgQDelete(reply);
  errno = OP_ERR_WORKER_KILLED;
  return -1;
}

void countCommand(OperatorRecord* op, const OperatorMessage* msg) {
  const bool preview = (msg->flags & (OP_MSG_PREVIEW | OP_MSG_PREVIEW_COUNT)) != 0;
  switch (msg->command) {
    case OP_CMD_START: shared(op->counters[preview ? OP_COUNT_START_PREVIEW : OP_COUNT_START]).fetch_add(1); break;
    case OP_CMD_END: shared(op->counters[preview ? OP_COUNT_END_PREVIEW : OP_COUNT_END]).fetch_add(1); break;
    case OP_CMD_RENDER: shared(op->counters[preview ? OP_COUNT_RENDER_PREVIEW : OP_COUNT_RENDER]).fetch_add(1); break;
    case OP_CMD_GADGET: shared(op->counters[OP_COUNT_GADGET]).fetch_add(1); break;
    case 5: shared(op->counters[OP_COUNT_CMD5]).fetch_add(1); break;
    case 6: shared(op->counters[OP_COUNT_CMD6]).fetch_add(1); break;
    case 7: shared(op->counters[OP_COUNT_CMD7]).fetch_add(1); break;
    case 8: shared(op->counters[OP_COUNT_CMD8]).fetch_add(1); break;
    default: break;
  }
}

void callRenderHook(const char* name, uint32_t slot, OperatorMessage* msg) {
  auto hook = reinterpret_cast<VmRenderHookFn>(findHostFunction(name));
  if (hook == nullptr || hook(nullptr, slot, msg) == -1) loggerMessage(4, __LINE__, kSrc, kModule, " ");
}

}  // namespace

namespace opb {

void giveBackSettingsOf(OperatorRecord* op) {
  std::lock_guard<std::mutex> hold(settingsLock);
  for (uint32_t s = 0; s < OP_SLOTS; ++s)
    if (slotSettings[s].op == op) giveBack(s);
}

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
