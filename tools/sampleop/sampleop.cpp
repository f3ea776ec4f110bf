// The sample host's operator: answers every command and says on which task it ran.
#include <cstdio>

#include "opbridge.h"
#include "qntask.h"

namespace {

const char versionLine[] = "$Id: sampleop.cc 1.0 2016/01/01 00:00:00 qn Exp $";

int32_t entry(OperatorMessage* msg) {
  const char* task = taskName(taskIdSelf());
  std::printf("    operator: command %u, field %u of %u, %d fields a second, on task %s\n", msg->command,
              msg->position, msg->length, msg->fieldsPerSecond, task ? task : "(host thread)");
  return 0;
}

OperatorInfoTag infoList[] = {
    {OP_TAG_KIND, 1},
    {OP_TAG_ENTRY, 0},
    {OP_TAG_IMAGE_TYPES, 1u << 1},
    {OP_TAG_VERSION, 0},
    {0, 0},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) OperatorInfoTagList* GetOperatorInfo() {
  infoList[1].value = reinterpret_cast<uintptr_t>(&entry);
  infoList[3].value = reinterpret_cast<uintptr_t>(versionLine);
  return infoList;
}
