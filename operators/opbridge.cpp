// Library state and operator loading: start and stop of the library, the
// loaded-operator records and the small accessors around them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "logger.h"
#include "oplib.h"
#include "opbridgecommon.h"
#include "qncommon/version.h"
#include "winbase.h"
#include "zxsupportlib.h"

namespace opb {

static const char kSrc[] = "src\\opbridge";

// opInitLib clears the record with one memset, which is only defined behaviour for a trivially
// copyable type, so a member with a constructor, such as a std::string, cannot be added.
static_assert(std::is_trivially_copyable_v<OperatorLibraryRecord>, "the record is zeroed as a whole");
static_assert(sizeof(OperatorLibraryRecord) <= OPC_BASE_RECORD_SIZE,
              "the common library's base storage must hold the library record");

extern const char opVersionLine[];

// The state lives in storage owned by the common library, so the pointer is fetched anew by each
// user. The caller passes its own line and file so that the log names the place that needed the
// record, and it must handle a null result.
OperatorLibraryRecord* libraryRecord(int line, const char* file) {
  auto* rec = static_cast<OperatorLibraryRecord*>(opcGetOpBridgeBase(0));
  if (rec == nullptr) loggerMessage(4, line, file, kModule, " ");
  return rec;
}

// Finds the worker slot of the running task by comparing its id with the ids opInitLib stored. A
// task that is no worker gets slot 0 as well, so a result of 0 does not prove that the caller is
// worker 0.
uint32_t callerSlot() {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return 0;
  const int32_t self = static_cast<int32_t>(taskIdSelf());
  for (uint32_t s = 0; s < OP_SLOTS; ++s) {
    const int32_t id = shared(rec->taskId[s]).load();
    // Slots without a task hold -1, so that value is ruled out before the comparison.
    if (id != -1 && id == self) return s;
  }
  // The exchange returns the previous value, so only the first foreign call after a start logs;
  // opInitLib clears the flag again when it zeroes the record.
  if (shared(rec->foreignCallerWarned).exchange(1) == 0) {
    loggerMessage(6, __LINE__, kSrc, kModule, " ");
    loggerMessage(6, __LINE__, kSrc, kModule, " ");
  }
  return 0;
}

void* findHostFunction(const char* name) { return zxsSymFind(nullptr, name); }

// Counts the common head plus only the union member the type uses, so a copy never reads beyond
// what a shorter source record holds. Type 4 has no member of its own. An unknown type gives 0,
// which callers must handle or use as an empty copy.
size_t gadgetRecordSize(uint16_t type) {
  const size_t head = offsetof(OpGadgetRecord, u);
  switch (type) {
    case 0: return head + sizeof(OpGadgetRecord::u.popup);
    case 1: return head + sizeof(OpGadgetRecord::u.palette);
    case 2: return head + sizeof(OpGadgetRecord::u.slider);
    case 3: return head + sizeof(OpGadgetRecord::u.area);
    case 4: return head;
    case 5: return head + sizeof(OpGadgetRecord::u.check);
    default: return 0;
  }
}

// The gadget tags are five consecutive values; the offset from the first, 0 to 4, is also the
// index used by settingRecord and by the gadgets array.
static bool isGadgetTag(uint32_t tag) { return tag >= OP_TAG_GADGET && tag < OP_TAG_GADGET + 5; }

// Releases a list made by copyPrivateList, including the gadget records and the extended block it
// owns. It must not be given an operator's infoList, whose pointers belong to the loaded module. A
// null list or a null gadget value is accepted.
void freePrivateList(OperatorInfoTagList* list) {
  if (list == nullptr) return;
  for (OperatorInfoTag* t = list; t->tag != 0; ++t) {
    if (isGadgetTag(t->tag)) {
      std::free(reinterpret_cast<void*>(t->value));
    } else if (t->tag == OP_TAG_EXT_PREFS && t->value != 0) {
      // The data buffer goes first because its pointer is stored inside the block.
      auto* ext = reinterpret_cast<OpExtPrefs*>(t->value);
      std::free(ext->data);
      std::free(ext);
    }
  }
  std::free(list);
}

// Makes a deep copy of a list that ends with tag 0; the list itself must not be null. Gadget
// records and the extended block are duplicated, while other values are copied as they stand, so a
// pointer among them still leads to the original. The caller owns the result and releases it with
// freePrivateList.
OperatorInfoTagList* copyPrivateList(const OperatorInfoTagList* list) {
  size_t n = 0;
  while (list[n].tag != 0) ++n;
  // One entry more than counted holds the terminator: three tags need four entries.
  auto* copy = static_cast<OperatorInfoTag*>(std::calloc(n + 1, sizeof(OperatorInfoTag)));
  if (copy == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) {
    copy[i].tag = list[i].tag;
    copy[i].value = list[i].value;
    void* dup = nullptr;
    bool failed = false;
    if (isGadgetTag(list[i].tag) && list[i].value != 0) {
      const auto* g = reinterpret_cast<const OpGadgetRecord*>(list[i].value);
      size_t size = gadgetRecordSize(g->type);
      if (size == 0) {
        loggerMessage(3, __LINE__, kSrc, kModule, " ");
        // An unknown type still gets its common head copied; the rest of the duplicate stays zero.
        size = offsetof(OpGadgetRecord, u);
      }
      // A full record is allocated even when fewer bytes are copied, so the whole union can be
      // accessed in the duplicate and its unused part reads as zero.
      dup = std::calloc(1, sizeof(OpGadgetRecord));
      if (dup != nullptr) std::memcpy(dup, g, size);
      failed = dup == nullptr;
    } else if (list[i].tag == OP_TAG_EXT_PREFS && list[i].value != 0) {
      const auto* ext = reinterpret_cast<const OpExtPrefs*>(list[i].value);
      auto* e = static_cast<OpExtPrefs*>(std::calloc(1, sizeof(OpExtPrefs)));
      if (e != nullptr) {
        *e = *ext;
        // The struct assignment copied the source's buffer pointer. It is cleared so that the two
        // blocks never share a buffer, and it stays null when there is nothing to copy.
        e->data = nullptr;
        if (ext->length > 0 && ext->data != nullptr) {
          e->data = std::malloc(ext->length);
          if (e->data == nullptr) {
            std::free(e);
            e = nullptr;
          } else {
            std::memcpy(e->data, ext->data, ext->length);
          }
        }
      }
      dup = e;
      failed = e == nullptr;
    } else {
      continue;
    }
    if (failed) {
      copy[i].tag = 0;  // end the copy here so the free walks only what was made
      freePrivateList(copy);
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return nullptr;
    }
    // Up to this point the entry still holds the source's pointer. That is why a failure at entry
    // 3 cuts the list at 3: only entries 0 to 2 have pointers that may be freed.
    copy[i].value = reinterpret_cast<uintptr_t>(dup);
  }
  copy[n].tag = 0;
  return copy;
}

// Looks up setting i, 0 to 4. Once a private list exists it alone decides: a tag absent from it
// gives null, with no fallback to the module's own records. The array access below does not check
// i.
OpGadgetRecord* settingRecord(OperatorRecord* op, int i) {
  if (op->privateList != nullptr) {
    for (OperatorInfoTag* t = op->privateList; t->tag != 0; ++t)
      if (t->tag == OP_TAG_GADGET + static_cast<uint32_t>(i)) return reinterpret_cast<OpGadgetRecord*>(t->value);
    return nullptr;
  }
  return op->gadgets[i];
}

// Prefers the private list over the module's own, as settingRecord does, and returns the first
// extended block found, or null when there is no list or no such tag.
OpExtPrefs* extendedBlock(OperatorRecord* op) {
  const OperatorInfoTag* t = op->privateList ? op->privateList : op->infoList;
  for (; t != nullptr && t->tag != 0; ++t)
    if (t->tag == OP_TAG_EXT_PREFS) return reinterpret_cast<OpExtPrefs*>(t->value);
  return nullptr;
}

// Writes the private gadget values into the records the module owns, so the module must still be
// loaded. The extended block is not copied back.
void copyPrivateValuesBack(OperatorRecord* op) {
  const OperatorInfoTag* priv = op->privateList;
  OperatorInfoTag* own = op->infoList;
  if (priv == nullptr || own == nullptr) return;
  // The lists are walked in step, relying on copyPrivateList keeping the order of the tags. The
  // first difference ends the walk, since later entries could no longer be paired.
  for (; priv->tag != 0 && own->tag != 0 && priv->tag == own->tag; ++priv, ++own) {
    if (!isGadgetTag(priv->tag) || priv->value == 0 || own->value == 0) continue;
    const auto* src = reinterpret_cast<const OpGadgetRecord*>(priv->value);
    // The size follows the private record's type; an unknown type gives 0 and leaves the target
    // untouched.
    std::memcpy(reinterpret_cast<void*>(own->value), src, gadgetRecordSize(src->type));
  }
}

}  // namespace opb

using namespace opb;

namespace {

// Stand-ins for host functions the running process does not offer: each says
// so and answers 0, so an operator that calls one carries on.
FieldAudio* missingAllocAudio(EngineHandle, uint32_t, uint32_t) {
  loggerMessage(4, __LINE__, kSrc, kModule, " ");
  return nullptr;
}
void missingFreeAudio(EngineHandle, FieldAudio*) { loggerMessage(4, __LINE__, kSrc, kModule, " "); }
AudioInfo* missingGetAudioInfo(EngineHandle) {
  loggerMessage(4, __LINE__, kSrc, kModule, " ");
  return nullptr;
}
int32_t missingIsNTSC() {
  loggerMessage(4, __LINE__, kSrc, kModule, " ");
  return 0;
}
void missingAdjustAreaDims(OpGadgetRecord*) { loggerMessage(4, __LINE__, kSrc, kModule, " "); }
int32_t missingRandom(int32_t) {
  loggerMessage(4, __LINE__, kSrc, kModule, " ");
  return 0;
}
int32_t missingChangeOpGuiGadget(uint32_t, int32_t) {
  loggerMessage(4, __LINE__, kSrc, kModule, " ");
  return 0;
}
void missingFreeRawRenderBuffer() { loggerMessage(4, __LINE__, kSrc, kModule, " "); }

// Given to the common library, which asks it only while a host is active.
int32_t slotLookupCallback() { return static_cast<int32_t>(callerSlot()); }

// Given to the common library: the engine's pixel aspect, 1000 without an engine.
int32_t pixelAspectCallback() {
  auto fn = reinterpret_cast<VmPixelAspectFn>(findHostFunction("vmGetPixelAspect"));
  return fn ? fn(nullptr, 1) : 1000;
}

// Afterwards the slot is never null, so users of the record can call through it without a test.
// The placeholder must have exactly the slot's type, but nothing checks that the function found by
// name matches it.
template <typename Fn>
void bindHost(Fn& slot, const char* name, Fn placeholder) {
  slot = reinterpret_cast<Fn>(findHostFunction(name));
  if (slot == nullptr) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    slot = placeholder;
  }
}

// Operators shipped with the host; they are marked built-in when their list
// does not say so itself.
const char* const kBuiltinOperators[] = {"lettrino", "fade", "wipe", "dissolve", "picture", "colour"};

// Compares the name up to its last dot, case included. "fade.op" has a stem of 4 characters and
// matches "fade"; the equal-length test keeps "fad.op" from matching as a prefix.
bool isBuiltinName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  size_t len = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  for (const char* b : kBuiltinOperators)
    if (std::strlen(b) == len && std::strncmp(b, name, len) == 0) return true;
  return false;
}

// Packs the version as major times 65536 plus minor, so 2.5 becomes 0x00020005 and plain integer
// comparison orders versions. An unreadable line leaves both at -1, which wraps to 0xFFFEFFFF, a
// value that meets practically every minimum.
uint32_t ownVersionWord() {
  long major = -1, minor = -1;
  if (!qn::parseVersionLine(opVersionLine, &major, &minor)) major = minor = -1;
  return (static_cast<uint32_t>(major) << 16) + static_cast<uint32_t>(minor);
}

// Frees what the record owns. The info list, gadgets and sharedData point into the module and are
// left alone. Callers must release the module and empty the two node lists beforehand, because
// their handles are lost here.
void freeRecord(OperatorRecord* op) {
  op->magic = 0;
  std::free(op->path);
  std::free(op->privateData);
  std::free(op->sharedCopy);
  freePrivateList(op->privateList);
  std::memset(op, 0, sizeof *op);
  std::free(op);
}

}  // namespace

// Builds the state in dependency order: the common library first, since it provides the record's
// storage, then locks, host functions and queues, and the worker tasks last, so they start with
// everything in place.
int32_t opInitLib(void) {
  opVersion(2);
  if (opcInitLib(0) == -1) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return -1;

  // Any pointer left from an earlier run is forgotten here, so opExitLib has to release such
  // things first.
  std::memset(rec, 0, sizeof *rec);
  opcSetKorvelActive(0);
  rec->slotLookup = slotLookupCallback;
  rec->pixelAspect = pixelAspectCallback;
  for (int s = 0; s < OP_SLOTS; ++s) {
    // Each table entry points into the same record, so the record cannot be copied or moved
    // without setting these again.
    rec->table[s] = &rec->callbacks[s];
    // -1 means no task; callerSlot and opExitLib both skip such slots.
    rec->taskId[s] = -1;
  }
  rec->renderCallback = nullptr;
  rec->opNumInLoad = -1;

  rec->mutexA = semMCreate(0);
  rec->infoMutex = semMCreate(0);
  rec->loadMutex = semMCreate(0);
  if (rec->mutexA == 0 || rec->infoMutex == 0 || rec->loadMutex == 0) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  initList(&rec->openedLibraries);

  bindHost(rec->vmAllocAudio, "vmAllocAudio", &missingAllocAudio);
  bindHost(rec->vmFreeAudio, "vmFreeAudio", &missingFreeAudio);
  bindHost(rec->vmGetAudioInfo, "vmGetAudioInfo", &missingGetAudioInfo);
  bindHost(rec->vreqAdjustAreaDims, "vreqAdjustAreaDims", &missingAdjustAreaDims);
  bindHost(rec->vmIsNTSC, "vmIsNTSC", &missingIsNTSC);
  bindHost(rec->fxRandom, "fxRandom", &missingRandom);
  bindHost(rec->vreqChangeOpGuiGadget, "vreqChangeOpGuiGadget", &missingChangeOpGuiGadget);
  bindHost(rec->vmFreeRawRenderBuffer, "vmFreeRawRenderBuffer", &missingFreeRawRenderBuffer);

  // This function has no placeholder: without the visible area the start fails.
  auto visibleArea = reinterpret_cast<VisibleAreaFn>(findHostFunction("vgGetVisibleAreaMonitor"));
  if (visibleArea == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  visibleArea(&x0, &y0, &x1, &y1, 2);
  // The cast keeps the 16 bits as they are, so a negative coordinate such as -8 is stored as
  // 65528.
  rec->visibleX0 = static_cast<uint16_t>(x0);
  rec->visibleY0 = static_cast<uint16_t>(y0);
  rec->visibleX1 = static_cast<uint16_t>(x1);
  rec->visibleY1 = static_cast<uint16_t>(y1);

  for (int s = 0; s < OP_SLOTS; ++s) {
    rec->queue[s] = msgQCreate(10, sizeof(OperatorTaskMessage), 0);
    if (rec->queue[s] == 0) {
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return -1;
    }
  }
  rec->warnTicks = 180;
  rec->giveUpTicks = 360;

  struct Worker {
    const char* name;
    int priority;
    int stack;
  };
  // The row index is the slot number, which is also handed to the worker as its first argument.
  static const Worker workers[OP_SLOTS] = {
      {"Operator0", 214, 100000}, {"Operator1", 216, 60000}, {"Operator2", 215, 60000}, {"Operator3", 216, 100000}};
  for (uint32_t s = 0; s < OP_SLOTS; ++s) {
    TASK_ID id = taskSpawn(workers[s].name, workers[s].priority, 8, workers[s].stack, &workerLoop, s, 0, 0, 0, 0,
                           0, 0, 0, 0, 0);
    if (id == QN_TASK_ERROR) {
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return -1;
    }
    // callerSlot recognises the task only once its id is stored here.
    rec->taskId[s] = static_cast<int32_t>(id);
  }
  rec->startCount += 1;
  return 0;
}

// Detaches the callbacks, stops the workers, and only then releases the pictures and locks that
// running workers could still use.
int32_t opExitLib(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return -1;
  rec->startCount -= 1;
  opcSetKorvelActive(0);
  rec->slotLookup = nullptr;
  rec->pixelAspect = nullptr;

  while (Node* n = removeFirstNode(&rec->openedLibraries)) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    std::free(n);
  }

  // One reply queue serves all slots because each worker is asked and awaited before the next one.
  MSG_Q_ID reply = msgQCreate(10, sizeof(OperatorTaskReply), 0);
  if (reply != 0) {
    for (uint32_t s = 0; s < OP_SLOTS; ++s) {
      if (rec->taskId[s] == -1) continue;
      OperatorTaskMessage m{kTaskExit, nullptr, nullptr, reply, s, nullptr};
      if (msgQSend(rec->queue[s], &m, sizeof m, 100, QN_MSG_PRI_NORMAL) != 0) {
        loggerMessage(3, __LINE__, kSrc, kModule, " ");
        continue;
      }
      OperatorTaskReply r{};
      if (msgQReceive(reply, &r, sizeof r, 60) < 0) {
        loggerMessage(3, __LINE__, kSrc, kModule, " ");
        continue;
      }
      // The slot is cleared and its queue deleted only after the worker has answered; a worker
      // that did not answer keeps both.
      rec->taskId[s] = -1;
      msgQDelete(rec->queue[s]);
      rec->queue[s] = 0;
    }
    msgQDelete(reply);
  }

  // Pictures kept between the two passes of a side-by-side render whose
  // sequence never finished; the next start zeroes the record.
  for (int s = 0; s < OP_SLOTS; ++s) {
    opFreeImage(rec->leftView[s]);
    rec->leftView[s] = nullptr;
    for (int k = 0; k < 2; ++k) {
      opFreeImage(rec->keptInput[k][s]);
      rec->keptInput[k][s] = nullptr;
    }
  }

  semDelete(rec->mutexA);
  semDelete(rec->infoMutex);
  semDelete(rec->loadMutex);
  rec->mutexA = rec->infoMutex = rec->loadMutex = 0;
  std::free(rec->settingsNameBuffer);
  rec->settingsNameBuffer = nullptr;
  rec->settingsNameSize = 0;
  return 0;
}

// Returns a complete record, to be released with opUnloadOp, or null after undoing whatever was
// done. The load mutex is held throughout, so every return after taking it must give it back.
OperatorRecord* opLoadOp(const char* path) {
  loggerMessage(6, __LINE__, kSrc, kModule, " ");
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || path == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return nullptr;
  }
  semTake(rec->loadMutex, QN_WAIT_FOREVER);

  // Zeroed memory lets freeRecord run at any later point, since pointers not yet filled are null.
  auto* op = static_cast<OperatorRecord*>(std::calloc(1, sizeof(OperatorRecord)));
  if (op == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    semGive(rec->loadMutex);
    return nullptr;
  }
  initList(&op->openedLibraries);
  initList(&op->settingsNames);
  op->loadId = opcGetUniqueID();
  // The name points into the record itself and is valid only as long as the record.
  op->name = op->baseName;

  // The module's path keeps '/' separators; a path written for the other
  // convention is turned round.
  op->path = strdup(path);
  if (op->path == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    freeRecord(op);
    semGive(rec->loadMutex);
    return nullptr;
  }
  for (char* p = op->path; *p; ++p)
    if (*p == '\\') *p = '/';

  // Base name: the file name without folders, at most 30 characters.
  if (std::strlen(op->path) > 3) {
    const char* slash = std::strrchr(op->path, '/');
    const char* base = slash ? slash + 1 : op->path;
    // A longer name is not shortened: the base name stays empty, and the load goes on.
    if (std::strlen(base) > 30) {
      loggerMessage(4, __LINE__, kSrc, kModule, " ");
    } else {
      std::snprintf(op->baseName, sizeof op->baseName, "%s", base);
    }
  }

  // "__n" and digits before the extension number the operator; they are cut
  // out of the module's file name (the base name keeps them).
  op->operatorNumber = -1;
  // For example "ops/fade__n12.op" gives number 12 and the path "ops/fade.op", while the base name
  // remains "fade__n12.op". Without a dot after the mark nothing is changed and the number stays
  // -1.
  if (char* mark = std::strstr(op->path, "__n")) {
    if (char* dot = std::strchr(mark, '.')) {
      op->operatorNumber = std::atoi(mark + 3);
      // The ranges can overlap, hence memmove; the extra byte moves the terminator too.
      std::memmove(mark, dot, std::strlen(dot) + 1);
    }
  }

  if (std::strcmp(op->baseName, "mirelfa.op") == 0) {
    // This only marks the record; loading continues.
    op->stateFlags |= OP_STATE_BLOCKED;
    loggerMessage(6, __LINE__, kSrc, kModule, " ");
  }

  // An operator file "x.op" is the module "x.opw".
  size_t len = std::strlen(op->path);
  // The letter is added to a separate string, so op->path keeps the name without it.
  std::string file(op->path);
  if (len > 0 && op->path[len - 1] == 'p') file += 'w';
  op->module = LoadLibraryA(file.c_str());
  if (op->module == nullptr) {
    loggerMessage(4, __LINE__, kSrc, kModule, "%s", winbaseLastError());
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    freeRecord(op);
    semGive(rec->loadMutex);
    return nullptr;
  }

  bool ok = false;
  auto getInfo = reinterpret_cast<GetOperatorInfoFn>(zxsSymFind(op->module, "GetOperatorInfo"));
  if (getInfo == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
  } else {
    // The number is published only while GetOperatorInfo runs, so that the module can ask for it
    // through opGetOpNum. The lock keeps the value tied to this one call, and it is always taken
    // inside the load mutex.
    semTake(rec->infoMutex, QN_WAIT_FOREVER);
    rec->opNumInLoad = op->operatorNumber;
    // The list stays the module's property and becomes invalid when the module is unloaded.
    op->infoList = getInfo();
    rec->opNumInLoad = -1;
    semGive(rec->infoMutex);

    OperatorInfoTag* t = op->infoList;
    uint32_t seen = 0;
    bool refused = false;
    void* sharedPtr = nullptr;
    bool sharedPtrKnown = false, sharedSizeKnown = false;
    if (t != nullptr && t->tag >= OP_TAG_BASE && t->tag <= OP_TAG_LAST) {
      for (; t->tag >= OP_TAG_BASE && t->tag <= OP_TAG_LAST && !refused; ++t) {
        const uint32_t n = t->tag - OP_TAG_BASE;
        // Each tag sets the bit of its offset, for the check of required tags after the loop.
        seen |= 1u << n;
        switch (t->tag) {
          case OP_TAG_ENTRY: op->entry = reinterpret_cast<OperatorEntry>(t->value); break;
          case OP_TAG_KIND: op->kind = static_cast<uint32_t>(t->value); break;
          case OP_TAG_FLAGS: {
            uint32_t flags = static_cast<uint32_t>(t->value);
            if (!(flags & OP_FLAG_BUILTIN) && isBuiltinName(op->baseName)) {
              flags |= OP_FLAG_BUILTIN;
              loggerMessage(4, __LINE__, kSrc, kModule, " ");
            }
            op->flags = flags;
            t->value = flags;  // the operator sees its adjusted flags
            break;
          }
          case OP_TAG_IMAGE_TYPES: op->imageTypes = static_cast<uint32_t>(t->value); break;
          case OP_TAG_0E: op->tag0EValue = static_cast<uint32_t>(t->value); break;
          case OP_TAG_PRIVATE_SIZE:
            op->privateSize = static_cast<uint32_t>(t->value);
            if (op->privateSize != 0) {
              // A repeated size tag replaces the earlier block instead of leaking it.
              std::free(op->privateData);
              op->privateData = std::calloc(1, op->privateSize);
              if (op->privateData == nullptr) refused = true;
            }
            break;
          case OP_TAG_SHARED_DATA:
            sharedPtr = reinterpret_cast<void*>(t->value);
            // Pointer and size may arrive in either order, so each is noted and the copy waits
            // until both are known.
            sharedPtrKnown = true;
            break;
          case OP_TAG_SHARED_SIZE:
            op->sharedSize = static_cast<uint32_t>(t->value);
            sharedSizeKnown = true;
            break;
          case OP_TAG_MIN_LIBRARY_VERSION:
            if (ownVersionWord() < static_cast<uint32_t>(t->value)) refused = true;
            break;
          case OP_TAG_VERSION: {
            long major = 0, minor = 0;
            // The value is the address of a version text. An unreadable one is only logged and
            // leaves the version at 0, which does not refuse the operator.
            const char* line = reinterpret_cast<const char*>(t->value);
            if (qn::parseVersionLine(line, &major, &minor))
              op->version = (static_cast<uint32_t>(major) << 16) | static_cast<uint16_t>(minor);
            else
              loggerMessage(4, __LINE__, kSrc, kModule, " ");
            break;
          }
          default:
            if (isGadgetTag(t->tag)) {
              op->gadgets[t->tag - OP_TAG_GADGET] = reinterpret_cast<OpGadgetRecord*>(t->value);
              if (t->tag == OP_TAG_GADGET + 4) loggerMessage(4, __LINE__, kSrc, kModule, " ");
            }
            break;
        }
        // Runs after each tag, but a copy is made once. It preserves the shared data as it was at
        // load time, while sharedData keeps pointing at the module's live bytes.
        if (sharedPtrKnown && sharedSizeKnown && op->sharedCopy == nullptr) {
          op->sharedData = sharedPtr;
          if (op->sharedSize != 0 && sharedPtr != nullptr) {
            op->sharedCopy = std::malloc(op->sharedSize);
            if (op->sharedCopy == nullptr)
              refused = true;
            else
              std::memcpy(op->sharedCopy, sharedPtr, op->sharedSize);
          }
        }
      }
      // Bits 1, 3 and 13 make 0x200A. A list that set only 0x2002 lacks bit 3 and is refused.
      const uint32_t required = (1u << 1) | (1u << 3) | (1u << 13);
      // A final tag of 0 shows that the walk reached the terminator rather than stopping at a tag
      // outside the range.
      ok = !refused && t->tag == 0 && (seen & required) == required;
    }
    if (!ok) {
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
    } else {
      if (op->version == 0) loggerMessage(4, __LINE__, kSrc, kModule, " ");
      // Set last, so the mark, which opGetLastOp tests, is found only on records that loaded
      // fully.
      op->magic = OP_RECORD_MAGIC;
      semGive(rec->loadMutex);
      return op;
    }
  }

  // Reached when the export is missing or the list was refused. The module goes first because its
  // handle is kept in the record.
  if (FreeLibrary(op->module) != 1) loggerMessage(3, __LINE__, kSrc, kModule, " ");
  freeRecord(op);
  semGive(rec->loadMutex);
  return nullptr;
}

// Frees the record even when unloading the module fails and -1 is returned, so the pointer is dead
// afterwards either way. A null operator counts as success.
int32_t opUnloadOp(OperatorRecord* op) {
  loggerMessage(6, __LINE__, kSrc, kModule, " ");
  if (op == nullptr) return 0;
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec != nullptr) semTake(rec->loadMutex, QN_WAIT_FOREVER);

  while (Node* n = removeFirstNode(&op->settingsNames)) std::free(n);
  while (Node* n = removeFirstNode(&op->openedLibraries)) {
    opCloseLib(reinterpret_cast<void*>(n->data), 0);
    std::free(n);
  }
  // What a start made of the operator's settings goes back while its module
  // is still there, and no slot keeps pointing into it.
  giveBackSettingsOf(op);
  int32_t result = 0;
  if (FreeLibrary(op->module) == 0) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    result = -1;
  }
  if (op->counters[OP_COUNT_CMD7] == 0 || op->counters[OP_COUNT_CMD8] == 0)
    loggerMessage(4, __LINE__, kSrc, kModule, " ");

  // No slot may keep pointing at the record once it is gone.
  if (rec != nullptr) {
    for (int s = 0; s < OP_SLOTS; ++s)
      if (rec->currentOp[s] == op) rec->currentOp[s] = nullptr;
    if (rec->gadgetCommandOp == op) rec->gadgetCommandOp = nullptr;
  }
  freeRecord(op);
  if (rec != nullptr) semGive(rec->loadMutex);
  return result;
}

// Reads the private list when there is one. The value is narrowed to 32 bits, which suits numbers
// but not pointers wider than that. On -1 the output is left unchanged.
int32_t opGetStartupTagValue(OperatorRecord* op, uint32_t tag, uint32_t* value) {
  if (op == nullptr || value == nullptr) return -1;
  if (tag < OP_TAG_BASE || tag > OP_TAG_LAST) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  const OperatorInfoTag* t = op->privateList ? op->privateList : op->infoList;
  if (t == nullptr) return -1;
  for (; t->tag != 0; ++t) {
    if (t->tag < OP_TAG_BASE || t->tag > OP_TAG_LAST) {
      loggerMessage(3, __LINE__, kSrc, kModule, " ");
      return -1;
    }
    if (t->tag == tag) {
      *value = static_cast<uint32_t>(t->value);
      return 0;
    }
  }
  return -1;
}

int32_t opGetTaskID(uint32_t slot) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || slot >= OP_SLOTS) return -1;
  return rec->taskId[slot];
}

uint32_t opGetMainHandle(uint32_t slot) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || slot >= OP_SLOTS) return 0;
  return rec->mainHandle[slot];
}

// Gives a number only while a module's GetOperatorInfo runs; otherwise, and for an operator
// without a number, it is -1.
int32_t opGetOpNum(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  return rec ? rec->opNumInLoad : -1;
}

// Takes the current operator of the lowest slot that has one, not the most recently used. If that
// record lacks the mark the result is null, and later slots are not tried. The mutex is released
// on return, so the pointer holds only until that operator is unloaded.
OperatorRecord* opGetLastOp(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return nullptr;
  semTake(rec->loadMutex, QN_WAIT_FOREVER);
  OperatorRecord* found = nullptr;
  for (int s = 0; s < OP_SLOTS && found == nullptr; ++s) found = rec->currentOp[s];
  if (found == nullptr || found->magic != OP_RECORD_MAGIC) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    found = nullptr;
  }
  semGive(rec->loadMutex);
  return found;
}

uint32_t opSetUniqueID(OperatorRecord* op, uint32_t id) {
  if (op == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return id;
  }
  op->uniqueId = id;
  return id;
}

uint32_t opGetUniqueID(OperatorRecord* op) {
  if (op == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return static_cast<uint32_t>(-1);
  }
  return op->uniqueId;
}

void* opOpenLib(void) {
  loggerMessage(3, __LINE__, kSrc, kModule, " ");
  return nullptr;
}

// Records of libraries opened for operators. No operation opens one today
// (opOpenLib refuses), so the list stays empty; the release path is kept for
// the records an older host may still hand back.
struct OpenedLibrary {
  // Must stay the first member: opExitLib frees the node pointer itself, which has to be the start
  // of the allocation.
  Node link;
  int32_t references;
};

int32_t opCloseLib(void* library, uint32_t) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  auto* lib = static_cast<OpenedLibrary*>(library);
  // Membership in the list is checked before the count is read, so an unknown pointer is refused
  // without looking into it.
  if (rec == nullptr || lib == nullptr || findNodePosition(&rec->openedLibraries, &lib->link) == 0 ||
      lib->references <= 0) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  if (--lib->references == 0) {
    // The record is unlinked before it is freed, as the list's links run through it.
    removeNode(&rec->openedLibraries, &lib->link);
    loggerMessage(6, __LINE__, kSrc, kModule, " ");
    std::free(lib);
  }
  return 0;
}
