// The title VOB multiplexer on arbitrary video and audio bytes, all files in
// memory: the start-code scanner, VOBU cuts and both passes must hold on any
// elementary stream. The first input byte picks the audio kind and standard.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "psmux.h"

namespace {

struct MemFile {
  std::vector<uint8_t>& data;
  size_t position = 0;
};
std::map<std::string, std::vector<uint8_t>> files;

const uint8_t* inputData;
size_t inputSize;
size_t audioSplit;

// Inputs are made fresh at every open; VOB pieces live for the whole job and
// "wb+" empties them.
void* memOpen(const char* path, const char* mode, uintptr_t) {
  std::vector<uint8_t>& data = files[path];
  if (path[0] == 'v') data.assign(inputData + 1, inputData + audioSplit);
  if (path[0] == 'a') data.assign(inputData + audioSplit, inputData + inputSize);
  if (std::strcmp(mode, "wb+") == 0) data.clear();
  return new MemFile{data, 0};
}
long memRead(void* b, size_t, size_t count, void* file) {
  auto* f = static_cast<MemFile*>(file);
  size_t n = f->position < f->data.size() ? std::min(count, f->data.size() - f->position) : 0;
  // An empty file's data() may be null, and memcpy takes no null even for 0 bytes.
  if (n) std::memcpy(b, f->data.data() + f->position, n);
  f->position += n;
  return long(n);
}
long memWrite(const void* b, size_t, size_t count, void* file) {
  auto* f = static_cast<MemFile*>(file);
  if (f->position + count > f->data.size()) f->data.resize(f->position + count);
  if (count) std::memcpy(f->data.data() + f->position, b, count);
  f->position += count;
  return long(count);
}
int memClose(void* file) {
  delete static_cast<MemFile*>(file);
  return 0;
}
int memSeek(void* file, int32_t offset, int whence) {
  auto* f = static_cast<MemFile*>(file);
  if (whence != 0 || offset < 0 || size_t(offset) > f->data.size()) return -1;
  f->position = size_t(offset);
  return 0;
}

void* nullEncoderOpen() { return reinterpret_cast<void*>(1); }
int nullPut(void*, const int16_t*, int) { return 0; }
int nullPending(void*) { return 0; }
int nullTake(void*, uint8_t*, int) { return 0; }
void nullClose(void*) {}
const psmux::Layer2Ops nullEncoder{nullEncoderOpen, nullPut, nullPending, nullTake, nullClose};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  inputData = data;
  inputSize = size;
  audioSplit = 1 + (size - 1) * 3 / 4;
  psmux::TitleMuxJob job;
  job.timing = data[0] & 4 ? psmux::ntscTiming() : psmux::palTiming();
  job.audio = psmux::AudioKind(data[0] & 3);
  job.videoPath = "video";
  job.audioPath = "audio";
  job.vobPath = "VTS_01_1.VOB";
  job.io = psmux::FileOps{memOpen, memRead, memWrite, memClose, memSeek, 0};
  job.layer2 = &nullEncoder;
  job.pieceSectors = 64;
  job.vobuLimit = 500;
  static const uint32_t chapters[100] = {0, 24, 24, 48, 0xFFFFFFFF};
  if (data[0] & 8) job.chapters = psmux::ChapterList{chapters, 4};
  psmux::TitleVobTables tables;
  files.clear();
  psmux::muxTitleVob(job, &tables);
  return 0;
}
