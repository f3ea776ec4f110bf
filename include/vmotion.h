/* vmotion: the motion engine (media store, playback, recording, rendering).
 *
 * Failures set errno = (0x146 << 16) | (group << 8) | n. The groups of the
 * engine's context, settings and tasks:
 *   0x1460101 no open engine for the handle (0 where a handle is required,
 *             or a handle of an engine that was closed);
 *   0x1460202 a setting outside its range (nothing changes);
 *   0x1460203 an unknown selector;
 *   0x1460701 the heap could not hold the context, its paths or buffers;
 *   0x1461F02 a wait for the engine's tasks ran out of time;
 *   0x1461F03 there is no audio task to stop;
 *   0x1461302 a GOP's payload is not the DV that was expected;
 *   0x1461303 a GOP's payload is neither MPEG (a sequence header) nor JPEG. */
#ifndef VMOTION_H
#define VMOTION_H
#include <stdint.h>
#include <uchar.h>

#include "qnapi.h"

typedef struct EngineContext EngineContext;
/* A pointer to the engine's context. Where a function says so, 0 stands for
 * the engine opened last. */
typedef EngineContext* EngineHandle;
/* The image record of the common operator library. */
typedef struct OpImage OpImage;

/* The players' status reports: (1, 0) play ended, (2, errno) play failed,
 * (12, play type) the playback device reported its play type. */
typedef void (*VmStatusCallback)(int32_t code, int32_t value);
typedef void (*VmDVStatusCallback)(int32_t status);

#define VM_ERR_NO_ENGINE 0x1460101
#define VM_ERR_RANGE 0x1460202
#define VM_ERR_SELECTOR 0x1460203
#define VM_ERR_NO_MEMORY 0x1460701
#define VM_ERR_TASK_WAIT 0x1461F02
#define VM_ERR_NO_AUDIO_TASK 0x1461F03
#define VM_ERR_PAYLOAD_NOT_DV 0x1461302
#define VM_ERR_PAYLOAD_NOT_MPEG 0x1461303

QN_BEGIN_DECLS
QN_EXPORT long vmVersion(long which);

/* With path 0 and partition id 0: the engine that is open, 0 when none is.
 * vmOpen(path, id) = vmOpen3(path, 0, id, 1), with two warnings for a
 * non-zero argument; vmOpen2(path, id, flags) = vmOpen3(path, 0, id, flags).
 * Flags: 0x1 the HDV and HD-frame stores, 0x2 partition mode 2, bits 2-3 the
 * display kind, bits 16-19 the VGA play variant. */
QN_EXPORT EngineHandle vmOpen3(const char* path, const char* home, uint32_t partitionId, uint32_t flags);
QN_EXPORT EngineHandle vmOpen(const char* path, uint32_t partitionId);
QN_EXPORT EngineHandle vmOpen2(const char* path, uint32_t partitionId, uint32_t flags);

/* Frame rate: 10..120 frames a second. With flags bit 0 the exact rate x
 * 1,000,000 (29,970,029 for 30); 0 for a handle of 0. */
QN_EXPORT int32_t vmSetFramesPerSecond(EngineHandle handle, int32_t fps);
QN_EXPORT int32_t vmGetFramesPerSecond(EngineHandle handle, uint32_t flags);
/* Quality 1..9 with flags 0x2 NTSC, 0x4 16:9, 0x20 wide (implies 0x4), 0x40
 * double frame rate. */
QN_EXPORT int32_t vmSetQuality(EngineHandle handle, uint32_t quality, uint32_t flags);
QN_EXPORT int32_t vmCheckSoftCodec(EngineHandle handle);
/* Selector 1 only; bitrate 0 is the default of the HDV type and frame rate. */
QN_EXPORT int32_t vmSetEncodeBitrate(EngineHandle handle, uint32_t selector, uint32_t bitrate);
QN_EXPORT uint32_t vmGetEncodeBitrate(EngineHandle handle, uint32_t selector);
QN_EXPORT int32_t vmSetHDVType(EngineHandle handle, uint32_t type);
QN_EXPORT uint32_t vmGetHDVType(EngineHandle handle, uint32_t flags);
QN_EXPORT uint32_t vmGetHDVFramesPerGOP(EngineHandle handle);
/* -1 (none) or 0..999. */
QN_EXPORT int32_t vmSetProjectNum(EngineHandle handle, int32_t number);
/* 1 HDV recording, 2 final HDV file, 3 DV recording, 4 storyboard, 5 the
 * temporary JPEG; the engine owns the text. */
QN_EXPORT const char* vmGetName(EngineHandle handle, uint32_t which);
QN_EXPORT int32_t vmSetEditMode(EngineHandle handle, uint32_t mode);
QN_EXPORT int32_t vmSetVideoInput(EngineHandle handle, uint32_t input);
QN_EXPORT int32_t vmSetVideoOutput(EngineHandle handle, uint32_t output);
QN_EXPORT int32_t vmSetDVStatusCallback(EngineHandle handle, VmDVStatusCallback callback);
QN_EXPORT int32_t vmSetStatusCallback(EngineHandle handle, VmStatusCallback callback);
/* Records audio from the audio input (the engine's audio input 1: the
 * FireWire device's) into the audio store, one GOP each six frames. Flags 0x1
 * report progress through the counter callback, 0x2 monitor only (levels,
 * nothing stored), 0x8 start with the picture of the next play. The stop
 * routine ends it. Statuses: (6, 0) a FireWire frame lost, (5, 0x1461002)
 * the samples waiting passed 512 KB, (4, errno) the store is full, (3, 0)
 * ended. 0, or -1 while an audio task runs. */
QN_EXPORT int32_t vmRecordAudio(EngineHandle engine, uint32_t flags);
/* Records the FireWire device's stream (vmSetWinDVHandle) into the capture
 * file below home: "dvrec.dat" for DV, "hdvrec.ts" with flags 0x800000 (HDV
 * expected). Flags 0x8000000 append to the file, 0x2000000 or 0x20000000
 * capture mode 0, 0x4000000 loop-through (nothing written). DV scenes go to
 * the video cut list by the cut mode. Statuses: (6, 0) no signal or an
 * overrun, (11, 0) the other format arrives (still written), (2, errno) a
 * write failed, (3, 0) ended. The stop routine ends it. 0 or -1. */
QN_EXPORT int32_t vmRecordAV(EngineHandle engine, uint32_t flags);
/* Loop-through of the FireWire input only (vmSetVideoInput 1). */
QN_EXPORT int32_t vmStartLoopDV(EngineHandle engine, uint32_t flags);
QN_EXPORT int32_t vmStopLoopDV(EngineHandle engine);
QN_EXPORT int32_t vmSetWinDVHandle(EngineHandle engine, uint32_t device);
QN_EXPORT int32_t vmSetDVVolume(EngineHandle handle, uint32_t volume);
QN_EXPORT int32_t vmSetPlayType3D(EngineHandle handle, uint32_t type);
QN_EXPORT void vmSetGlobalFlags(EngineHandle handle, uint32_t flags);
QN_EXPORT void vmSetTempPlayFlags(EngineHandle handle, uint32_t flags);
QN_EXPORT void vmDVA(uint32_t value);
QN_EXPORT int32_t vmRedirectFW(EngineHandle handle, uint32_t target, uint32_t word);
QN_EXPORT int32_t vmRedirectGOP(EngineHandle handle, uint32_t value);
QN_EXPORT int32_t vmIsNTSC(void);
QN_EXPORT int32_t vmGetFirstFieldStatus(void);
QN_EXPORT int32_t vmGetFirstFieldStatus2(int32_t which);
QN_EXPORT int32_t vmPlay5Possible(void);
QN_EXPORT int32_t vmGrabImage(void);
QN_EXPORT void vmPoolShow(void);
QN_EXPORT int32_t vmMountVP(void);
QN_EXPORT void vmSetVGAPlayMode(EngineHandle handle, uint32_t mode);

/* Stop every play, record and preview task and wait (at most 360 ticks) until
 * they have ended: 0, or -1 with errno 0x1461F02 when one is still running. */
QN_EXPORT int32_t vmStop(EngineHandle handle);
QN_EXPORT int32_t vmStop2(EngineHandle handle, uint32_t flags);
QN_EXPORT int32_t vmPause(EngineHandle handle);

/* Audio: 16-bit stereo, interleaved. Mode bits of vmSetAudioMode: 0x1 both
 * input channels (clear: one channel stands for both while recording), 0x2
 * 29.97 frames a second for the hardware figures, 0x4 the hardware rate
 * (32,000, 44,100 or 48,000), 0x8 the engine rate; neither 0x4 nor 0x8 sets
 * both (a rate other than 48,000 then sets the hardware only, the engine
 * stays at 48,000). 0, or -1 with errno 0x1460202 for an unsupported
 * hardware rate (it is still stored). */
QN_EXPORT int32_t vmSetAudioMode(EngineHandle handle, uint32_t rate, uint32_t mode);
QN_EXPORT uint32_t vmGetAudioHardwareFrequency(EngineHandle handle);
/* One record of the library, rewritten by every call: engine rate, samples
 * per field and the field's remainder in units of 1/perRemainder (600). */
typedef struct AudioInfo {
  uint16_t rate;
  uint16_t samplesPerField;
  uint16_t fieldRemainder;
  uint16_t perRemainder;
} AudioInfo;
QN_EXPORT AudioInfo* vmGetAudioInfo(EngineHandle handle);
/* -1 when the input would change while audio is being recorded. */
QN_EXPORT int32_t vmSetAudioInput(EngineHandle handle, uint32_t input, uint32_t option, uint32_t singleChannel);
QN_EXPORT int32_t vmSetAudioDelay(EngineHandle handle, uint32_t delay);
/* Level words: the channel's peak magnitude 0..32,767, or with clipped
 * samples 0x8000 + the clipped share (x 100 / 70, at most 0x7FFF). */
typedef void (*VmAudioLevelCallback)(uint32_t levelA, uint32_t levelB);
QN_EXPORT int32_t vmSetAudioLevelCallback(EngineHandle handle, VmAudioLevelCallback callback);
/* count sample pairs; either output may be 0. -1 for samples 0. */
QN_EXPORT int32_t vmCalcAudioLevel(const int16_t* samples, uint32_t count, uint16_t* levelFirst,
                                   uint16_t* levelSecond);

/* The running position while material plays or records: the callback gets
 * (frame, flags, 0) about once a frame; flags bit 0 the frame is the next
 * mark's in frame, bit 1 its out frame. Counter mode non-zero counts from the
 * players' second position. */
typedef void (*VmCounterCallback)(int32_t frame, uint32_t flags, uint32_t reserved);
QN_EXPORT void vmSetCounterMode(EngineHandle handle, uint32_t mode);
QN_EXPORT int32_t vmSetCounterCallback(EngineHandle handle, VmCounterCallback callback);

/* The scrub player: blocks of count 16-bit stereo frames that the caller
 * keeps until it hands over the next block or stops the player. Played in
 * chunks of 1,920 frames (the last chunk or less of a block is not played);
 * block flags 0x1 repeat (with gap samples of silence between passes), 0x4
 * return once the block has been played (for a repeating block: its first
 * pass). The start's flags are those of the first, empty block, plus 0x8:
 * report the output levels. The position word receives the samples played
 * since the block began. Only the task that started the player may stop it.
 * 0, or -1. */
QN_EXPORT int32_t vmScrubStart(EngineHandle engine, uint32_t* position, uint32_t flags);
QN_EXPORT int32_t vmScrubData(EngineHandle engine, const int16_t* samples, uint32_t count, uint32_t gap,
                              uint32_t flags);
QN_EXPORT int32_t vmScrubStop(EngineHandle engine, uint32_t reserved);

/* sourceCount 16-bit stereo frames at sourceRate (100..100,000) into exactly
 * destinationCount frames at destinationRate. Mode 2 drops or repeats whole
 * frames; any other mode interpolates linearly. Equal rates copy and hold the
 * last frame; a source without frames gives silence. */
QN_EXPORT void vmaudioResample(const int16_t* source, int16_t* destination, uint32_t sourceRate,
                               uint32_t destinationRate, uint32_t sourceCount, uint32_t destinationCount,
                               uint32_t mode);
/* Multiplies the 2 x frames samples in place by 10^(gain / 20), rounded and
 * clipped to 16 bits. 0, or -1 for samples 0. */
QN_EXPORT int32_t vmChangeVolume(int16_t* samples, uint32_t frames, int32_t gain);

/* Heap blocks for the host. vmMemAlign takes the size first; its blocks are
 * released with vmFree like the others. An alignment that is not a power of
 * two gives NULL (errno EINVAL). */
QN_EXPORT void* vmMalloc(uint32_t size);
QN_EXPORT void* vmMemAlign(uint32_t size, uint32_t alignment);
QN_EXPORT int32_t vmFree(void* p);
/* Engine images, always of the current engine, between vmOpenPool and
 * vmClosePool. Flags are kept in the image: 0x2 the engine never frees the
 * image's data, 0x8 the image comes without data and is not counted. */
QN_EXPORT int32_t vmOpenPool(void);
QN_EXPORT int32_t vmClosePool(void);
QN_EXPORT OpImage* vmAllocImage(int32_t width, int32_t height, uint32_t type, uint32_t flags);
QN_EXPORT void vmFreeImage(OpImage* image);
/* Microseconds of the system clock. */
QN_EXPORT uint64_t vmReadMicros(void);

/* Encodes one frame (a planar 4:2:0 picture of the frame size, or any
 * picture, which is converted or scaled to it first) with the render
 * session's encoder into out: 0 with the length stored, or -1 when no
 * encoder is open or the output does not fit capacity in five tries. Flags
 * bit 0 moves the picture down one line first (the other field order). */
QN_EXPORT int32_t vmSoftEncodeX(EngineHandle handle, OpImage* image, uint8_t* out, uint32_t capacity,
                                uint32_t* outLength, uint32_t flags);

/* Render sessions: rendered fields in (vmPutField), stored fields out
 * (vmGetField). Session flags: 0x01 DV fields through the hardware DV
 * decoder, 0x04 finished DV frames (type 6) six to a GOP, 0x08 a wide
 * hardware stream, 0x10 offline DV (refused, errno 7), 0x40 a software
 * session, 0x200 stamp DV GOPs, 0x400 no MPEG-2 encoder, 0x800 the other
 * field order, 0x1000 4096 x 2160 frame buffers. Modes 0 to 14 choose the
 * hardware field buffers. vmExitRender flags: 0x01 drop the partly filled
 * GOP, 0x02 a short last GOP; 0x04 complete a partial software DV GOP,
 * 0x400 keep the encoder. vmInitRenderX kinds: 1 video, 0x81 HD frames, 3
 * HDV (no session). -1 with errno (small numbers or 0x146GGNN) on failure. */
QN_EXPORT int32_t vmInitRender(EngineHandle handle, uint32_t mode, uint32_t flags);
QN_EXPORT int32_t vmInitRenderSoft(EngineHandle handle, uint32_t mode, uint32_t flags);
QN_EXPORT int32_t vmInitRenderX(EngineHandle handle, uint32_t mode, uint32_t kind, uint32_t flags);
QN_EXPORT int32_t vmExitRender(EngineHandle handle, uint32_t flags);
QN_EXPORT int32_t vmExitRenderSoft(EngineHandle handle, uint32_t flags);
QN_EXPORT int32_t vmExitRenderX(EngineHandle handle, uint32_t kind, uint32_t flags);
QN_EXPORT int32_t vmPutField(EngineHandle handle, OpImage* image);
/* selector: the hardware field buffer (0, 1) or the software frame slot (0
 * to 5); bit 0x20000 reads only the first 2,048 bytes of a DV frame. */
QN_EXPORT int32_t vmGetField(EngineHandle handle, OpImage* image, uint32_t selector, uint32_t field);
/* The DV backup block of a stored DV frame. Names are copied when they fit
 * with their terminator, a data item when its capacity is at least 900 bytes
 * and the length (always reported), the title when (length + 1) x 2 bytes
 * fit. 0, or -1. */
typedef struct DVBackupInfo {
  uint32_t reserved[2];
  uint32_t firstId, secondId;
  uint32_t blockValue;
  uint32_t part1A, part1B;
  char* part1Name;
  uint32_t part1NameCapacity;
  uint8_t* part1Data;
  uint32_t part1DataCapacity, part1DataLength;
  uint32_t part2A, part2B;
  char* part2Name;
  uint32_t part2NameCapacity;
  uint8_t* part2Data;
  uint32_t part2DataCapacity, part2DataLength;
  char16_t* title;
  uint32_t titleCapacity; /* bytes */
} DVBackupInfo;
QN_EXPORT int32_t vmGetDVBackupInfo(EngineHandle handle, DVBackupInfo* info, uint32_t frame);
QN_EXPORT void* vmGetRawRenderBuffer(uint32_t* size);
QN_EXPORT void vmFreeRawRenderBuffer(void);
/* Software puts: flags 0x01 a whole frame, 0x02 as DV, 0x04 as MPEG-2, 0x10
 * the other field order. Gets: 0x01 the whole frame, 0x02 DV and 0x04 MPEG-2
 * at the destination's size, 0x08 / 0x10 the DV time code / date, 0x20 only
 * decode. */
QN_EXPORT int32_t vmPutFieldSoftX(EngineHandle handle, OpImage* image, uint32_t flags);
QN_EXPORT int32_t vmPutFieldSoft(EngineHandle handle, OpImage* image);
QN_EXPORT int32_t vmPutFramesSoft(EngineHandle handle, OpImage* image, uint32_t count);
QN_EXPORT int32_t vmGetFieldSoftX(EngineHandle handle, OpImage* image, uint32_t slot, uint32_t field, uint32_t flags);
QN_EXPORT int32_t vmGetFieldSoft(EngineHandle handle, OpImage* image, uint32_t slot, uint32_t field);
/* kind 1 only; every other kind gives -1. */
QN_EXPORT int32_t vmGetFieldX(EngineHandle handle, OpImage* image, uint32_t slot, uint32_t field, uint32_t kind);
QN_EXPORT int32_t vmGetVisibleArea(EngineHandle handle, uint16_t* x0, uint16_t* y0, uint16_t* x1, uint16_t* y1);
/* end - start microseconds added to the open engine's convert time; the low
 * word of the difference (1 when end lies before start). */
QN_EXPORT uint32_t vmAddTsc(EngineHandle handle, uint32_t startLow, uint32_t startHigh, uint64_t end);

/* Previews of an operator's effect. vmInitPreview starts the live preview
 * (capture hardware) or, without it, the operator preview at quality 9,
 * whose sources are the ranges of the audio-only vmPlayAV made meanwhile:
 * vmGetFieldNumPreview gives the clock's field, vmGetFieldPreview (input 0
 * or 1) a new image of that input at preview size (0 with errno 6 no range
 * source, 7 source ended, 8 bad input, 0x20 / 0x2A / 0x2B / 0x29 load,
 * memory, decode, preview image), vmPutFieldPreview shows the result and
 * waits for the next frame (errno 1: a type it cannot show). */
QN_EXPORT int32_t vmSetPreviewDims(EngineHandle engine, uint16_t x, uint16_t y, uint16_t w, int16_t h);
QN_EXPORT int32_t vmInitPreview(EngineHandle engine, uint16_t x, uint16_t y, uint16_t w, int16_t h, uint32_t value);
QN_EXPORT int32_t vmExitPreview(EngineHandle engine);
QN_EXPORT int32_t vmGetFieldNumPreview(EngineHandle engine);
QN_EXPORT OpImage* vmGetFieldPreview(EngineHandle engine, uint32_t type, uint32_t input);
QN_EXPORT int32_t vmPutFieldPreview(EngineHandle engine, OpImage* image);
/* Multicam play (vmPlayAV flag 0x40): six tiles and the program view drawn
 * on the GUI monitor. Layout flags: views 0-3 0x1-0x8, view 4 0x80, view 5
 * 0x100, program view 6 0x200 (bit 0 required); 0x400 the program view at
 * its own size. The final list is pairs {first timeline frame, scene} ended
 * by a pair of scene 0. vmSetMultiCam errno 1 no engine, 2 no layout, 3 bit
 * 0 clear. */
typedef struct MultiCamLayout {
  uint32_t flags;
  uint16_t tileWidth, tileHeight;
  uint16_t position0to3[8]; /* x, y of views 0 to 3 */
  uint32_t reserved;
  uint16_t x4, y4, x5, y5;
  uint16_t x6, y6, width6;
  int16_t height6;
  const uint32_t* finalList;
} MultiCamLayout;
QN_EXPORT int32_t vmSetMultiCam(EngineHandle engine, const MultiCamLayout* layout);
QN_EXPORT int32_t vmUpdateFinalList(EngineHandle engine, const uint32_t* finalList);
QN_EXPORT int32_t vmIsScene(EngineHandle engine, uint32_t view);
QN_EXPORT int32_t vmSetMultiCamData(EngineHandle engine, ...);
QN_EXPORT int32_t vmGetMultiCamData(EngineHandle engine, ...);
QN_EXPORT int32_t vmSyncMultiCam(EngineHandle engine, ...);
QN_EXPORT int32_t vmGetBlackOffset(EngineHandle engine, ...);
QN_EXPORT int32_t vmPauseMC(EngineHandle engine, ...);
/* Around an operator's work (flag byte bit 0 of the message: it decodes):
 * a reference on the engine's shared software decoder. 0 = the open engine. */
QN_EXPORT int32_t vmOpInitRender(EngineHandle engine, uint32_t slot, const void* operatorMessage);
QN_EXPORT int32_t vmOpExitRender(EngineHandle engine, uint32_t slot, const void* operatorMessage);

/* The media store. Kinds: 1 video, 2 audio, 3 HDV, 0x80 photos, 0x81 HD
 * frames. vmAllocFramesAV / vmFreeFramesAV add or drop one reference on every
 * frame of a range; vmGetFramesAV claims the newly written frames from the
 * GOP after first + count on (bit 31 of kind: look without claiming) and
 * gives first and count of the run. */
QN_EXPORT int32_t vmAllocFramesAV(EngineHandle handle, uint32_t first, uint32_t count, uint32_t kind);
QN_EXPORT int32_t vmFreeFramesAV(EngineHandle handle, uint32_t first, uint32_t count, uint32_t kind);
QN_EXPORT int32_t vmGetFramesAV(EngineHandle handle, uint32_t* first, uint32_t* count, uint32_t kind);
QN_EXPORT int32_t vmSetDirMode(void);
/* Space by selector: 2 free MiB, 3 total MiB, 8/9 free and total audio
 * frames, 12/13 video-with-audio frames, 32/33 photos, 64/65 HDV GOPs,
 * 128/129 (136/137) HD frames; 0 for a null handle or a full medium. */
QN_EXPORT uint32_t vmAvail(EngineHandle handle, uint32_t selector);
/* 0 = the open engine. Compares the cluster table with the directories. */
QN_EXPORT int32_t vmCheckDir(EngineHandle handle);
/* Makes the directories durable: flags 0x40 remove the ".new" files, 0x10
 * verify them, 0x20 rotate only, 0x04 write empty directories, 0x08 write
 * the ".new" files without rotating. 0 or -1 with errno. */
QN_EXPORT int32_t vmSaveDir(EngineHandle handle, uint32_t partitionId, uint32_t flags);
/* Writes the last-good copies (partition identifier 0). */
QN_EXPORT int32_t vmSaveLastGood(EngineHandle handle);
/* Closes an engine once its tasks have stopped (an engine whose tasks do
 * not stop within 360 ticks stays open). */
QN_EXPORT void vmClose(EngineHandle handle);
/* A new, empty partition file ("/video0" for path 0) with empty directory
 * files below home (0: QNHOME). 0 or -1. vmInit(path) = vmInit3(path, 0, 0). */
QN_EXPORT int32_t vmInit3(const char* path, const char* home, uint32_t flags);
QN_EXPORT int32_t vmInit(const char* path);
/* Saves the directories as vmSaveDir(handle, identifier, 0) would. */
QN_EXPORT int32_t vmFlush(EngineHandle handle);
/* The media store's GOPs. Every buffer starts with its GopHeader, stored
 * little-endian; the data-address word (offset 16) is set in memory and
 * written as 0.
 *   "GV" video GOP, 32 bytes: magic, u16 header length 32, u16 GOP length
 *        in fields, u16 mode (2 DV, else 1), u32 data length, u32 stored
 *        length (whole 4,096-byte blocks, header included), u32 data
 *        address, u32 0, u16 cut word, 6 bytes 0.
 *   "GH" HDV GOP or HD frame, 32 bytes: magic, u16 header length 32 (40 in
 *        the older layout), u16 GOP length 1, u16 flags (bit 1: converted
 *        from the older layout), u32 data length, u32 stored size (whole
 *        8,192-byte blocks), u32 data address, u32 recording time, u32
 *        time code (-1 none), u32 frame within the recorded scene.
 *   "GA" audio GOP, 52 bytes: magic, u16 header length 52, u32 sample
 *        count, u32 data length, u32 capacity, u32 flags (bit 0 byte-counted,
 *        bit 1 level summary present, bit 3 store failed), u32 data address,
 *        u32 level summary, u16[12] samples of each field.
 * Every function accepts 0 for the open engine. Save failures from a full
 * store keep the errno of the directory (0x14603NN). */
typedef struct GopRecord GopRecord;
/* kind 1 a "GV" video GOP, 0x81 an HD frame. */
QN_EXPORT int32_t vmSaveGOPAV(EngineHandle handle, void* buffer, uint32_t kind);
/* length data bytes stored as one video GOP through the engine's GOP buffer;
 * gopLength 0 keeps the engine's GOP length in fields. */
QN_EXPORT int32_t vmPutGOP(EngineHandle handle, const void* data, uint32_t length, uint32_t gopLength,
                           uint32_t kind);
QN_EXPORT int32_t vmSaveHDVFrame(EngineHandle handle, void* buffer);
/* Errno 0x1461702 no HDV store, 0x1461703 not MPEG, 0x1461704 above 253
 * blocks, 0x1461705 no room. */
QN_EXPORT int32_t vmSaveHDVGOP(EngineHandle handle, void* buffer);
/* A zeroed "GH" buffer for dataLength bytes, null when out of memory. */
QN_EXPORT void* vmAllocHdvGOP(uint32_t dataLength);
/* flags: bits 0x83 the kind; 0x10000 the first sector only; 0x20000 the
 * header check must pass; 0x40000 test-decode the first 512 bytes, 0x80000
 * the whole GOP (HDV and HD frames). buffer 0: the engine's GOP buffer. */
QN_EXPORT int32_t vmLoadGOPAV(EngineHandle handle, uint32_t index, void* buffer, uint32_t flags);
/* The video GOP loaded into the engine's GOP buffer, as a record that does
 * not own it (the next load overwrites it); flags must be 0. */
QN_EXPORT GopRecord* vmLoadVideoGOP(EngineHandle handle, uint32_t index, uint32_t flags);
/* The bytes the entry occupies, 0 when there is no such entry. */
QN_EXPORT uint32_t vmGetGOPBufferLength(EngineHandle handle, uint32_t index, uint32_t kind);
/* count further copies of the GOP holding frame first (video: first, count
 * multiples of 6, framesPerGop 6) or of HD frame first. Plain errno: 1
 * first, 2 frames per GOP, 3 count not a multiple, 4 count below 6, 5 kind,
 * 6 kind not stored this way, 7 out of memory. */
QN_EXPORT int32_t vmCloneFramesAV(EngineHandle handle, uint32_t first, uint32_t framesPerGop, uint32_t count,
                                  uint32_t kind);
/* Audio GOPs travel in whole 512-byte sectors: a buffer holds the header,
 * its data and 511 bytes more. vmWriteAudioGOP flags bit 0: the header
 * sectors only. A full store sets bit 3 in the GOP's flags. vmReadAudioGOP reads as many sectors
 * as the buffer's header gives (data length + header length); flags bit 0
 * the header only, bit 1 strict checks (errno 0x1460505 sample count,
 * 0x1460506 data length, 0x1460507 capacity, 0x1460508 flags, 0x1460509 a
 * field count); 0x1460501 no audio GOP, 0x1460502 header length, 0x1460503
 * data length, 0x1460504 magic. Without bit 1 a GOP of an unexpected length
 * reads as silence of the expected length. vmWriteAudio0Frames stores
 * silence for frames, in whole GOPs; flags must be 0 (else 0x1460400). */
QN_EXPORT int32_t vmWriteAudioGOP(EngineHandle handle, void* gop, uint32_t flags);
QN_EXPORT int32_t vmReadAudioGOP(EngineHandle handle, void* gop, uint32_t index, uint32_t flags);
QN_EXPORT int32_t vmWriteAudio0Frames(EngineHandle handle, uint32_t frames, uint32_t flags);
/* The audio of one video field: count sample frames (bytes when
 * byte-counted) of 16-bit stereo; kind 1 short field, 2 long field, 4 an
 * explicit count, 5 / 6 an explicit count equal to a short / long field, 32
 * 1000 samples. vmAllocAudio flags & 0x27: 0 the next field by the cadence,
 * 1, 2, 4 (count) or 32; flags 0x10 byte-counted. errno 1 no record, 2 bad
 * kind, 3 no samples. */
typedef struct FieldAudio {
  void* samples;
  uint32_t count;
  uint32_t kind;
} FieldAudio;
QN_EXPORT FieldAudio* vmAllocAudio(EngineHandle handle, uint32_t count, uint32_t flags);
QN_EXPORT void vmFreeAudio(EngineHandle handle, FieldAudio* record);
/* A "GA" buffer for count samples (bytes with flags bit 0); a negative count
 * asks for a whole GOP and one sample more. */
QN_EXPORT void* vmAllocAudioGOP(EngineHandle handle, int32_t count, uint32_t flags);
QN_EXPORT void vmFreeAudioGOP(void* buffer);
QN_EXPORT void vmFreeHdvGOP(void* buffer);
/* The render-audio ring: flags 0x100 byte-counted audio, 0x2000 fields of
 * 1000 samples. vmExitRenderAudio2 flags 0x4 flush, 0x200 no flush. */
QN_EXPORT int32_t vmInitRenderAudio(EngineHandle handle, uint32_t reserved, uint32_t flags);
QN_EXPORT int32_t vmExitRenderAudio2(EngineHandle handle, uint32_t flags);
QN_EXPORT int32_t vmExitRenderAudio(EngineHandle handle);
QN_EXPORT FieldAudio* vmGetFieldAudio(EngineHandle handle, uint32_t field);
QN_EXPORT int32_t vmGetFieldAudioComp(EngineHandle handle, uint32_t field, uint16_t* levels, uint32_t count,
                                      uint32_t flags);
QN_EXPORT int32_t vmPutFieldAudio(EngineHandle handle, FieldAudio* record);
QN_EXPORT int32_t vmFlushAudio(EngineHandle handle, uint32_t reserved);
/* The DVD audio feeder: rendered audio pulled out in blocks of 12 (15 at
 * 30 fps) frames, converted to 48,000 Hz (23,040 or 24,024 frames).
 * vmGetDVDAudio: *size the capacity on entry, the bytes delivered on return;
 * -1 after 180 ticks without an answer (*size 0). */
typedef struct DvdAudioFeeder DvdAudioFeeder;
QN_EXPORT DvdAudioFeeder* vmStartDVD(EngineHandle handle, uint32_t argument);
QN_EXPORT int32_t vmGetDVDAudio(DvdAudioFeeder* feeder, void* buffer, uint32_t* size, uint32_t tag);
QN_EXPORT int32_t vmAbortDVD(DvdAudioFeeder* feeder, uint32_t argument);
QN_EXPORT int32_t vmStopDVD(DvdAudioFeeder* feeder, uint32_t argument);

/* Recording information. vmSetRenderTime flags: bit 0 the current calendar
 * time (frame counter 0), bit 1 no change, neither: the caller's nine fields.
 * The words of RecordInfo that are -1 are unknown. */
typedef struct ZxtlTm ZxtlTm;
typedef struct RecordInfo {
  uint32_t hours, minutes, seconds; /* of the time code */
  int32_t frames;                   /* 0..29 valid */
  uint32_t unused4;
  uint32_t year, month, day;        /* month 1-12 */
  uint32_t unused8, unused9;
  uint32_t dateHour, dateMinute, dateSecond;
  uint32_t unused13;
  uint32_t newRecording;
} RecordInfo;
QN_EXPORT int32_t vmSetRenderTime(EngineHandle handle, const ZxtlTm* time, uint32_t flags);
QN_EXPORT int32_t vmSetNextRecInfo(EngineHandle handle, const RecordInfo* record);
/* flags 0x10000: the recording task's current field (bit 0 ignored); else
 * flags & 0x83 1 or 0x81: the time code and recording time of HD frame
 * field >> 1. Either out may be 0. */
QN_EXPORT int32_t vmGetRecInfo(EngineHandle handle, uint32_t field, uint64_t* out1, uint64_t* out2, uint32_t flags);
/* The engine has no DV software codec: both give -1. */
QN_EXPORT int32_t vmSoftDecode(EngineHandle handle, uint32_t frame, const void* data, uint32_t fourccOut,
                               uint32_t flags);
QN_EXPORT int32_t vmSoftEncode(EngineHandle handle, OpImage* image, uint32_t frame);

/* Cut lists, chosen by type & 0x83: 1 video, 3 HDV, 0x81 HD frames. At most
 * 2,000 cuts each; frame -1 empties a list (set) or rewinds it (get). */
typedef struct ClipRecord {
  uint32_t start;  /* on the timeline, frames */
  uint32_t first;  /* first frame in the store */
  uint32_t length; /* frames */
  uint32_t words3to7[5];
  uint32_t error;  /* non-zero fails the preparation */
  uint32_t words9to21[13];
} ClipRecord;
typedef int32_t (*VmClipFunction)(ClipRecord* record, uint32_t zero);
typedef int32_t (*VmProgressFunction)(uint32_t position);
QN_EXPORT int32_t vmSetCutMode2(EngineHandle handle, uint32_t mode, uint32_t type);
QN_EXPORT int32_t vmSetCutMode(EngineHandle handle, uint32_t mode);
QN_EXPORT int32_t vmSetNextCut2(EngineHandle handle, uint32_t frame, uint32_t aux, uint32_t type);
QN_EXPORT int32_t vmSetNextCut(EngineHandle handle, uint32_t frame);
QN_EXPORT int32_t vmGetNextCut3(EngineHandle handle, uint32_t frame, uint32_t* auxOut, uint32_t type);
QN_EXPORT int32_t vmGetNextCut2(EngineHandle handle, uint32_t frame, uint32_t type);
QN_EXPORT int32_t vmGetNextCut(EngineHandle handle, uint32_t frame);
/* The offset video frame - HDV frame of the first cut pair sharing an aux. */
QN_EXPORT int32_t vmGetCutSync(EngineHandle handle, int32_t* offsetOut);
QN_EXPORT int32_t vmPrepCut(EngineHandle handle, VmClipFunction clipFunction, VmProgressFunction progressFunction,
                            uint32_t type);
QN_EXPORT void vmCuts(void);
QN_EXPORT int32_t vmWriteCut(void);

/* Photos: JPEG data kept in the photo directory, numbered by entry index.
 * vmSavePhoto gives the new photo's number or -1; vmLoadPhoto copies at most
 * maximum bytes of it and gives the count or -1; vmGetPhoto decodes it into a
 * new YUVA image (type 1; flags bit 0: the image of its size, not decoded),
 * freed with opFreeImage, or 0; vmDeletePhoto drops the photo's references. */
QN_EXPORT int32_t vmSavePhoto(EngineHandle handle, const void* data, uint32_t length);
QN_EXPORT int32_t vmLoadPhoto(EngineHandle handle, uint32_t photo, void* destination, uint32_t maximum);
QN_EXPORT OpImage* vmGetPhoto(EngineHandle handle, uint32_t photo, uint32_t flags);
QN_EXPORT int32_t vmDeletePhoto(EngineHandle handle, uint32_t photo);
/* Display geometry. y and heights count frame lines. The display semaphore
 * guards the rectangles and spare panels against the display tasks:
 * vmTakeDisplaySem waits ticks (-1: 50) up to 11 times, 0 or -1. The setters
 * take it themselves and give -1 when it cannot be had (nothing stored).
 * Functions that accept 0 for the open engine: vmTakeDisplaySem,
 * vmGiveDisplaySem, vmGetDisplayRect, vmGetDisplayDims, vmGetPixelAspect,
 * vmGetDisplayPixelAspect, vmCalcDims. Display options mode: 1 a 4:3, 2 a
 * 16:9, 6 a 16:10 screen, 5 (and any other) square pixels. */
QN_EXPORT int32_t vmTakeDisplaySem(EngineHandle engine, int32_t ticks);
QN_EXPORT int32_t vmGiveDisplaySem(EngineHandle engine);
QN_EXPORT int32_t vmSetDisplayPos(EngineHandle engine, int16_t x, int16_t y);
QN_EXPORT int32_t vmSetVideoRect(EngineHandle engine, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
QN_EXPORT int32_t vmSetVideoRectBorder(EngineHandle engine, int16_t x, uint16_t y, int16_t width, uint16_t height);
QN_EXPORT int32_t vmSetDisplayLimit(EngineHandle engine, uint16_t width, uint16_t height);
QN_EXPORT int32_t vmGetDisplayRect(EngineHandle engine, uint16_t* x, uint16_t* y, uint16_t* width, uint16_t* height);
/* panel 0 or 1 (else errno 1); an odd height loses its bit 0. */
QN_EXPORT int32_t vmSetSparePanel(EngineHandle engine, uint32_t panel, uint32_t x, uint16_t y, uint16_t width,
                                  int32_t height);
QN_EXPORT int32_t vmSetVideoDisplay(EngineHandle engine, uint32_t mode);
QN_EXPORT int32_t vmSetDisplayOptions(EngineHandle engine, int32_t mode, uint32_t native);
/* The video's size on the display: the border (or with the native option
 * the frame) fitted into the display limit, cut to multiples of 4. */
QN_EXPORT int32_t vmGetDisplayDims(EngineHandle engine, uint16_t* width, uint16_t* height);
/* Per mille, low 16 bits: which 1 the video's, 2 or 4 the display's; 1000
 * without an open engine. */
QN_EXPORT int32_t vmGetPixelAspect(EngineHandle engine, uint32_t which);
QN_EXPORT int32_t vmGetDisplayPixelAspect(EngineHandle engine);
/* (width << 16) | height of a picture of pixelAspect fitted into a display
 * of displayWidth x displayHeight of displayPixelAspect (opCalcDims with
 * mode). A word 0 takes the engine's value (without an engine: square pixels
 * for an aspect; a screen size that is missing leaves the size unfitted). A
 * size that cannot be fitted comes back as given. */
QN_EXPORT uint32_t vmCalcDims(EngineHandle engine, uint16_t width, uint16_t height, uint16_t pixelAspect,
                              uint16_t displayWidth, uint16_t displayHeight, uint16_t displayPixelAspect,
                              uint32_t mode);
/* The GOP display: single stored fields on the monitor. At the quality 8 and
 * 9 the engine decodes them itself and draws them with the image display;
 * at the other qualities the hardware GOP decoder fills a cache of three
 * GOPs. vmInitDisplay2 flags bit 0: decode in software. Plain errno: 1 not
 * started (or started twice), 2 to 4 the stored field, 6 to 11 start
 * failures, 0x1E, 0x20, 0x21 the HD frame's size, load and decode. */
typedef struct DisplayRequest {
  uint32_t clipLength;  /* fields; 0 is 492 */
  uint32_t position;    /* of the field within the clip */
  uint32_t rangeLength;
  uint32_t unused3;
  uint32_t mode3D;       /* 1: the stored picture is a side-by-side pair */
  uint32_t outputMode3D; /* with mode3D 1: the view made of it */
} DisplayRequest;
QN_EXPORT int32_t vmInitDisplay(EngineHandle engine);
QN_EXPORT int32_t vmInitDisplay2(EngineHandle engine, uint32_t flags);
QN_EXPORT int32_t vmExitDisplay(EngineHandle engine);
QN_EXPORT int32_t vmDisplay(EngineHandle engine, uint32_t field);
QN_EXPORT int32_t vmExtDisplay(EngineHandle engine, uint32_t field, const DisplayRequest* request);
QN_EXPORT int32_t vmSetDecodeMode(EngineHandle engine);
/* One decoded field (4:2:2 of the field size) to the screen overlay beside
 * the spare panels; 0 = the open engine. */
QN_EXPORT int32_t vmDisplayBuffer(EngineHandle engine, const void* fieldBuffer);
/* A picture of any type scaled to the display rectangle and drawn around the
 * spare panels; flags bit 1 keeps it on the default monitor. 0 or -1. */
QN_EXPORT int32_t vmDisplayImage(EngineHandle engine, OpImage* image, uint32_t flags);
/* Playing stored material. The range source fills a record of 22 words
 * (word 1 the first frame of the next range, word 2 its frames; word 8 must
 * be 0) and returns -1 when there are no more ranges; the mark source fills
 * word 0 (first frame) and word 4 (length) of its record, -1 when it has no
 * more marks. The audio source fills an AudioSegment and returns 0, anything
 * else when there is no more audio. vmPlayAV flags: 0x10 audio only, 0x40
 * multicam (not available: -1), 0x400 feed the counter (always on for the
 * frame player). Only HD frames (quality 9) reach the play window; the
 * status callback gets (12, play type), (2, errno) and (1, 0) at the end.
 * Plain errno of a play: 3 presenter not started, 4 a bad message, 5 a DV
 * frame not loaded, 0x1E an HD frame not in the directory, 0x20 not loaded,
 * 0x38 and 0x39 no memory. */
typedef int32_t (*PlayRangeSource)(uint32_t* record, uint32_t view);
typedef int32_t (*PlayMarkSource)(uint32_t* record);
typedef struct AudioSegment {
  uint32_t word0;
  uintptr_t first; /* first frame (-1: silence), or with flag 0x40 the samples (0: silence) */
  uint32_t count;  /* frames, or with flag 0x40 sample frames */
  uint32_t words3to5[3];
  uint32_t flags;  /* 0x40: a stretch of samples in memory */
  uint32_t words7to9[3];
} AudioSegment;
typedef int32_t (*AudioSegmentSource)(AudioSegment* segment);
QN_EXPORT int32_t vmPlayAV(EngineHandle engine, PlayRangeSource video, PlayMarkSource marks,
                           AudioSegmentSource audio, uint32_t flags);
/* Stored audio through a device of its own (flags 0x10000: the play
 * window's). Flags 0x4 a larger block reserve, 0x8 return once pre-rolled,
 * 0x400 run the counter, 0x2000 silence as samples. The engine's audio delay
 * shifts the sound. 0 or -1. */
QN_EXPORT int32_t vmPlayAudio(EngineHandle engine, AudioSegmentSource audio, uint32_t flags);
/* The play type asked for (0 the device chooses, 1 to 3) and the one the
 * play window reports (0 until it has). */
QN_EXPORT int32_t vmSetPlayType(EngineHandle engine, uint32_t type);
QN_EXPORT int32_t vmGetPlayType(EngineHandle engine);
QN_END_DECLS
#endif
