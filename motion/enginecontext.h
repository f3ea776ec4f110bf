// The engine context: the one record that holds the motion engine's state,
// and the set-up and release of its own parts (paths, mutexes, host
// functions, platform figures, the video GOP buffer).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pfile.h"
#include "qnlstlib.h"
#include "qnm2vencdec.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask.h"
#include "qnwinplay.h"
#include "qnzxtoollib.h"
#include "vmotion.h"

constexpr uint32_t VM_MODULE = 0x1460000;
constexpr uint32_t VM_ERRNO_MODULE = 0x146;
constexpr uint32_t ENGINE_MAGIC = 0x564D4833;  // "VMH3"

constexpr uint32_t VIDEO_GOP_BUFFER_BYTES = 870000;

// The directories, in the order of their arrays, counts and paths.
enum DirectoryIndex { DIR_VIDEO, DIR_AUDIO, DIR_PHOTO, DIR_HDV, DIR_HDFRAME, DIR_COUNT };

// Indices of the context's paths (below the home directory).
enum EnginePath {
  PATH_VIDEODIR_DAT = 0,  // then .bak, .new, .lgd; each directory has four
  PATH_AUDIODIR_DAT = 4,
  PATH_PHOTODIR_DAT = 8,
  PATH_HDVDIR_DAT = 12,
  PATH_JPGDIR_DAT = 16,
  PATH_CRASH_MARKER = 20,
  PATH_FINAL_HDV = 21,
  PATH_FINAL_HDV_PROJECT = 22,
  PATH_HDV_RECORD = 23,
  PATH_DV_RECORD = 24,
  PATH_TEMP_JPEG = 25,
  PATH_STORYBOARD = 26,
  PATH_STORYBOARD_PROJECT = 27,
  PATH_COUNT = 28
};

// The eight mutexes in their creation order, each guarding one part's data.
enum EngineMutex {
  MUTEX_DIRECTORY_SAVE,
  MUTEX_ENTRY_ALLOCATION,
  MUTEX_DISPLAY_RECTANGLES,
  MUTEX_COUNTER,
  MUTEX_SOFT_DECODER,
  MUTEX_AUDIO_RENDER,  // also held for a whole GOP load
  MUTEX_PLAY_GUI,
  MUTEX_RENDER_SESSIONS,
  MUTEX_COUNT
};

// Host functions found by name at open, 0 when the host lacks one.
enum HostFunction {
  HOST_COPY_MX2_OVL,            // vgmxCopyMX2Ovl
  HOST_VISIBLE_AREA_MONITOR,    // vgGetVisibleAreaMonitor
  HOST_YUVA_TO_OVL,             // vgmxYUVAtoOvl
  HOST_YUYV_TO_OVL,             // vgmxYUYVtoOvl
  HOST_REBOOT_OP,               // mainRebootOp
  HOST_CONNECTED_MONITORS,      // vgGetConnectedMonitors
  HOST_GX_SCALE,                // gxScale
  HOST_FUNCTION_COUNT
};

struct AudioRing;
struct DvdAudioFeeder;

using EngineStatusCallback = VmStatusCallback;
using EngineCallback = void (*)();
// A stop of the play side that the Part running that player supplies.
using PlaySideStop = int (*)(EngineContext*);

// One zeroed block from the heap; fields of a part lie together, in the order
// the engine's parts name them. Not a stored record: native types throughout.
struct EngineContext {
  uint32_t magic;
  PF_HANDLE partition;
  uint8_t* directories[DIR_COUNT];  // 10-byte entries; HDV and HD-frame only with open flag 0x1
  uint8_t* clusterTable;            // 8 bytes per cluster
  uint32_t directoryEntries[DIR_COUNT];
  uint32_t clusterCount;  // usable partition size in 32-MiB clusters
  uint32_t sectorCountLow, sectorCountHigh;  // cluster count x 65,536
  uint8_t* gopBuffer;
  uint32_t gopBufferSize;
  // Bits of the engine tasks that run (enginetasks.cpp): each task changes only
  // its own bit and only atomically.
  uint32_t runningTasks;
  // Every task the engine spawned that the kernel may still run, bit or no
  // bit (enginetasks.cpp): a task announces itself only once it runs and the
  // decoder of the display has no bit at all, so the close frees nothing
  // before each of these has ended. 0 marks a free slot.
  TASK_ID spawnedTasks[32];
  EngineCallback counterCallback;
  EngineStatusCallback statusCallback;
  EngineCallback audioLevelCallback;
  uint16_t frameBufferWidth;
  void* frameBufferAddress;
  uint16_t pictureXOffset, pictureYOffset;
  uint32_t displayRate;  // micro-hertz
  uint32_t vgaOutputOn;
  uint32_t vgaPreviewOption;
  void* hostFunctions[HOST_FUNCTION_COUNT];
  SEM_ID mutexes[MUTEX_COUNT];
  uint32_t crashMarkerFound;
  uint32_t displayKind;  // 1 to 4
  uint32_t openFlags;
  uint32_t softwareOnlyModel;
  uint32_t codecHardware;
  uint32_t model10or13;
  uint32_t ntsc;
  uint32_t hdvStores;
  uint16_t guiScreenWidth, guiScreenHeight, guiScreenOne;
  uint32_t physicalCores;
  uint32_t memoryKiB, memoryMiB;
  char* paths[PATH_COUNT];

  // Settings and queries (settings.cpp).
  uint32_t rawFrameBytes;
  uint32_t rawGopBytes;
  uint32_t spaceFigures[4];  // sectors per video GOP, 5,859, the same again, sectors per encoded frame
  uint32_t quality;          // 1 to 9; 8 is DV, 9 HDV and HD frames
  uint16_t fieldWidth, fieldHeight;
  uint16_t frameWidth, frameHeight;
  uint32_t fieldBytes;
  uint32_t qualityFlags;
  uint32_t videoInput, videoOutput;
  VmDVStatusCallback dvStatusCallback;
  uint32_t lastDVStatus;
  uint32_t editMode;
  uint32_t framesPerGop;
  uint32_t framesPerSecond;
  double exactFramesPerSecond;
  uint32_t gopLengthFields;
  uint32_t dvFrameSize;
  uint32_t encodeBitrate;
  uint32_t hdvQuality;
  uint32_t hdvFramesPerGop;
  uint32_t hdvType;
  uint32_t hdvTypeFromDirectory;
  uint32_t tempPlayFlags, globalFlags;
  int32_t pixelAspect;
  int32_t projectNumber;
  uint32_t frameSizeWord;
  uint32_t frameRateSetByHost;
  uint32_t dvVolume;
  uint32_t playType3D;
  uint32_t dvaValue, dvaMark;
  uint32_t redirectFWTarget, redirectFWWord;
  uint32_t redirectGOP;

  // Engine tasks and stopping (enginetasks.cpp). The queues belong to the
  // tasks that read them; the stop only sends to those that exist.
  uint32_t stopFlags;
  uint32_t audioStopInProgress;
  MSG_Q_ID audioTaskQueue;       // shared by "vmPlayA" and "vmRecordA"
  MSG_Q_ID multicamFeederQueue;  // "vmPlayM"
  MSG_Q_ID multicamCompositorQueue;  // "vmPlayGUIM"
  MSG_Q_ID fireWireRecordQueue;  // "vmRecordFW"
  uint32_t multicamActive;  // written by the feeder, read by the host: atomically
  uint32_t videoDisplayMode;
  PlaySideStop stopAudioPlayback;  // also ends the counter task
  PlaySideStop stopMulticam;
  PlaySideStop stopFireWireRecord;
  PlaySideStop stopFramePlayer;
  // FireWire recording (fwrecord.cpp): the host's device handle and the
  // loop-through flag of vmStartLoopDV.
  uint32_t fireWireDevice;
  uint32_t loopThrough;

  // Audio mode, cadence and levels (audiomode.cpp). Fractions of a sample are
  // kept in 1/600 so that the cadence adds up over many fields. The level
  // callback is the audioLevelCallback word above.
  uint32_t samplesPerField, fieldRemainder;
  uint32_t samplesPerFrame, frameRemainder;
  uint32_t samplesPerAudioGop;  // six frames
  uint32_t hardwareSamplesPerFrame, hardwareRemainder;
  uint32_t audioGopBytes;    // samples x 4 + the 56 bytes in front of them
  uint32_t audioGopSectors;  // (samples x 4) >> 9
  uint32_t engineAudioRate, hardwareAudioRate;
  uint32_t audioInput, audioInputOption, singleChannelInput;
  uint32_t audioDelay;

  // Engine images, clocks and the GOP checks (enginememory.cpp,
  // engineclock.cpp, gopcheck.cpp).
  uint32_t imagePoolOpen;
  int32_t imageCount;        // images handed out and not yet freed
  uint64_t playClockStart;   // microseconds
  uint32_t playClockLast;    // frames or fields, as last computed
  uint32_t renderSessionFlags;  // of the render session that is open; 0x0008 a wide stream

  // Software MPEG-2 codec sessions (softcodec.cpp). The decoder is shared by
  // the whole engine under MUTEX_SOFT_DECODER; the encoder belongs to the
  // render session.
  M2vEncoder* softEncoder;
  OpImage* encodePicture;     // the encoder's own 4:2:0 picture, kept while it is open
  uint32_t encoderStartups;   // discarded encodes still due at the next picture
  uint32_t heightWarnings;    // of the render session that is open
  M2vDecoder* sharedDecoder;
  uint32_t sharedDecoderUsers;
  uint64_t renderEncodeMicros, renderDecodeMicros;  // the render statistics' codec times

  // Render sessions (render.cpp, rendertask.cpp), under MUTEX_RENDER_SESSIONS
  // for their open and close. The session flags are renderSessionFlags above.
  uint32_t hardwareSessions;  // 0 or 1
  uint32_t renderMode;
  MSG_Q_ID renderCommandQueue, renderReplyQueue;
  uint8_t* renderFieldBuffers[3];
  int32_t renderLastFieldBuffer;  // index of the last buffer made, -1 none
  uint8_t* dvStaging;             // DV frame size + 2,048 bytes
  uint32_t dvFramesCollected;
  TASK_ID renderTask;
  uint32_t renderWorkState;  // the render task's: 0 idle, 1 decoding, 2 encoding
  uint8_t* rawRenderBuffer;
  uint32_t rawRenderBufferSize;
  MSG_Q_ID dvDecoderQueue;   // the hardware DV field decoder's answers
  uint8_t* dvDecodeBuffer;
  uint32_t dvDecodeField;
  uint32_t dvDecodeValid;
  uint32_t renderingHdFrames;  // vmInitRenderX kind 0x81 until its exit
  uint32_t hdFrameSaves, hdvGopSaves;  // counts of the HD savers, reset by vmInitRenderX

  // The software render session (rendersoft.cpp). Slots 0 to 5 of the frame
  // buffers are the get cache, slot 6 the frame the puts assemble.
  uint32_t softSessions;
  uint32_t encoderUsers;
  uint8_t* softGopBuffer;
  uint8_t* softDvFrameBuffers[3];
  uint8_t* softFrameBuffers[7];
  uint32_t softFrameSizeWord;  // width low, height high
  int32_t softSlotField[6];    // -16: none
  uint16_t softSlotAspect[6];
  uint32_t softFieldsHandled;
  uint32_t softDvGopPending;
  uint64_t renderConvertMicros;
  uint32_t softRecField;
  uint64_t softRecTimeCode, softRecTime;

  // Live and operator preview (preview.cpp). The range source is the one of
  // the last audio-only play made while the operator preview was active.
  uint16_t previewX, previewY, previewWidth, previewHeight;
  uint16_t previewPictureWidth, previewPictureHeight;  // W (of 16) x H (of 8)
  uint16_t previewXOffset, previewYOffset, previewFieldWidth, previewFieldHeight;
  uint32_t operatorPreviews;  // 0 or 1
  PlayRangeSource previewRangeSource;
  uint32_t previewField[2], previewFrame[2], previewFramesLeft[2];
  uint32_t previewEnded[2];
  uint64_t previewStart;
  uint32_t previewLastFrame;
  uint32_t previewClockStarted;
  OpImage* livePreviewImages[2];
  uint8_t* livePreviewBuffer;
  TASK_ID livePreviewTask;
  uint32_t livePreviewValue;

  // Multicam playback (multicam.cpp). The final list is pairs {first
  // timeline frame, scene} up to and with the end pair (scene 0); the
  // replacement is handed to the feeder through the pending flag.
  uint32_t multicamFlags;
  uint16_t multicamTileWidth, multicamTileHeight;
  uint16_t multicamX[7], multicamY[7];
  uint16_t multicamProgramWidth;
  int16_t multicamProgramHeight;
  uint32_t* finalList;
  uint32_t* pendingFinalList;
  uint32_t finalListPending;
  uint32_t finalListReplaced;
  uint32_t finalListPair, finalListFrame, finalListBase;
  uint32_t multicamScene[7];
  uint32_t multicamAverageInFlight;
  uint32_t multicamCounter;
  uint32_t multicamSkip;  // the feeder's skip factor

  // The media store (directory.cpp, mappedmemory.cpp, directoryfile.cpp).
  // Per directory index: allocations made and newly written entries handed
  // to a player since the last reset; the entry from which the next save of
  // that kind looks for room (null: the first; photos always use the first).
  uint32_t allocationCounters[DIR_COUNT];
  uint32_t consumedCounters[DIR_COUNT];
  uint8_t* allocationCursors[DIR_COUNT];
  uint32_t allocationInside;  // NextFreeDirEntry is running
  uint32_t mappedBlocks;      // live file-backed blocks
  uint32_t mappedBytes;       // their mappings, headers included
  uint32_t scratchFoldersMade;
  uint32_t reservedDirectoryWord;  // directory-file header word 40, carried from load to save
  uint32_t openPartitionId;        // the identifier the open's directories carry

  // GOP storage (gopstore.cpp, audiogop.cpp). The render-audio option word
  // is the flags of the last vmInitRenderAudio: 0x100 byte-counted audio
  // GOPs, 0x2000 long fields (no read repair, 12,001-sample silence GOPs).
  uint64_t gopSaveMicros, gopLoadMicros;  // time spent in saves and loads
  uint32_t gopPayloadChecksOff;           // loads of video GOPs skip the payload test
  uint32_t renderAudioOptions;

  // Field audio and the render-audio ring (arender.cpp), under
  // MUTEX_AUDIO_RENDER. The running totals feed the exit's cadence check; the
  // level cache holds one audio GOP's level word (GOP number 0: empty).
  AudioRing* audioRing;
  uint32_t audioRingSlots;
  uint32_t audioRingStarts;
  uint32_t fieldCadence;  // 1/600 of a sample
  double fieldsPutTotal, samplesPutTotal;
  uint32_t levelCacheGop, levelCacheWord;
  // The DVD audio feeder that takes the ring's blocks (dvd.cpp); null: none,
  // and completed GOPs go to the store.
  DvdAudioFeeder* dvdFeeder;

  // The counter task and the scrub player (counter.cpp, audioscrub.cpp). The
  // counter's callback is the counterCallback word above; its marks are
  // CounterMark records, appended and removed under MUTEX_COUNTER (a zeroed
  // head is the empty list). The players own the stop and hold flags and the
  // devices; the counter only reads them.
  uint32_t counterMode;         // non-zero: count from the second position
  int32_t lastReportedFrame;
  NodeList counterMarks;
  uint32_t framePlayerStopped;  // the frame player's stop flag
  uint32_t multicamHold;        // the multicam compositor's hold flag
  PLAYBACK_HANDLE audioOutputDevice;
  PLAYBACK_HANDLE framePlayerDevice;
  TASK_ID scrubTask;   // QN_TASK_ERROR while no scrub player runs
  TASK_ID scrubOwner;  // the task that started the scrub player
  MSG_Q_ID scrubQueue;
  SEM_ID scrubMutex;
  // DV frame and record information (recinfo.cpp). The stamping of rendered
  // DV frames advances the recording date and time and its frame counter;
  // the next-record words come from the host and feed the software render;
  // the current-frame words are the recording task's. No lock: one writer
  // each. The DV software codec hooks are never installed and stay 0.
  ZxtlTm renderRecordTime;
  uint32_t renderFrameCounter;
  uint32_t nextRecNew;
  uint64_t nextRecTime;
  int32_t nextRecTimeCodeFrame;  // -1 unknown
  uint32_t nextRecLastFrames;
  uint32_t nextRecSubSecond;
  uint32_t nextRecScene;
  int32_t nextRecSceneFrame;
  uint32_t nextRecSetByHost;
  uint32_t currentRecField;
  uint64_t currentRecTimeCode;
  uint64_t currentRecTime;
  void* softDvDecoder;
  void* softDvEncoder;

  // Display geometry (displaygeometry.cpp). The rectangles and spare panels
  // are guarded by MUTEX_DISPLAY_RECTANGLES against the display tasks; y and
  // heights are frame lines. A spare panel's x is kept 8 pixels right of the
  // host's x (the image display's left edge); the overlay copy subtracts it.
  uint16_t displayX, displayY, displayWidth, displayHeight;
  uint16_t borderX, borderY, borderWidth, borderHeight;
  uint16_t limitWidth, limitHeight;
  uint16_t sparePanels[2][4];  // x + 8, y, width, height
  uint32_t displayMode;        // 1 to 6
  uint32_t displayNative;      // 1: the video at its frame size
  int16_t displayPixelAspect;
  uint32_t aspectCorrectionMode;  // bits 0-1: 2 corrects the height by the pixel aspects
  uint32_t nativeSizeSnapped;     // the last size calculation took the screen size
  MSG_Q_ID presenterQueue;        // the frame player's "vmPlayGUI6", 0 while none runs

  // Image display and the software GOP display (imagedisplay.cpp). The
  // conversion images exist only while the decoded size differs from the
  // display's or aspect correction is on.
  uint32_t softDisplayUsers;
  uint32_t softDisplayFlags;  // bit 0: decode in software
  OpImage* decodeImage;       // 4:2:2, field width x frame height
  OpImage* fieldImage;
  OpImage* displayImage;
  OpImage* outputImage;
  MSG_Q_ID hardwareDisplayQueue;

  // The GOP display's hardware path (gopdisplay.cpp): three field buffers of
  // 12 fields each, one per slot of the decoded-GOP cache, and the queues of
  // "vmDisplay1" and "vmDisplay2". The cache itself belongs to "vmDisplay1".
  uint8_t* displayFieldBuffers[3];
  uint32_t displayFieldBufferBytes;
  MSG_Q_ID displayRequestQueue, displayDecoderQueue, displayControlQueue;
  uint32_t decodeMode;  // always 1
  TASK_ID displayTasks[2];  // "vmDisplay2" and "vmDisplay1": they use the above until both have ended

  // The frame player (frameplayer.cpp): its play window is the counter's
  // framePlayerDevice and its stop flag framePlayerStopped above. The audio
  // playback's words are those the frame player reads of it: whether it
  // plays on a device of its own, and its counter record.
  uint32_t requestedPlayType, detectedPlayType;
  uint32_t framePlayerActive;
  uint32_t presentedFrames;  // read by the audio output task
  MSG_Q_ID feederQueue, presenterControlQueue, counterQueue;
  uint32_t audioOwnDevice;
  struct CounterRecord* audioCounterRecord;

  // The audio playback tasks (audioplay.cpp): the reader "vmPlayA" reads on
  // audioTaskQueue, the output task "vmPlayAO" on these two; the own audio
  // device is audioOutputDevice above. The audio clock changes under
  // MUTEX_AUDIO_RENDER; its times are microseconds since the epoch.
  MSG_Q_ID audioOutputDataQueue, audioOutputControlQueue;
  uint32_t audioClockSamples;
  uint64_t audioClockLast, audioClockPrevious, audioClockStart;
  double audioClockDrift, audioClockSecond;
  uint32_t audioClockWord;

  // Cut lists (cutlist.cpp), per list video, HDV, HD frames: the cuts, each
  // {frame, aux}, end at the terminator {0xFFFFFFFF, 0}; the recording task
  // reads the cut modes and appends while it runs, without a lock.
  uint32_t cutSlots[3][2002][2];
  uint32_t cutCursor[3];
  uint32_t cutCount[3];
  uint32_t cutMode[3];
};

// The engine made last, or null. A plain word: the host opens and closes
// engines while no engine task runs.
EngineContext* currentEngine();
// The context of a live engine for a handle, or null with errno 0x1460101;
// with allowCurrent, 0 stands for the current engine.
EngineContext* engineFromHandle(EngineHandle handle, bool allowCurrent);

// A zeroed context with its magic and open flags, made the current engine;
// null with errno 0x1460701 when the heap is exhausted.
EngineContext* newEngineContext(uint32_t openFlags);
// Frees what the context still holds of its own (paths, GOP buffer), clears
// its magic and forgets it; the current engine becomes none.
void releaseEngineContext(EngineContext* ctx);

// The 28 paths below home, else QNHOME, else the fixed folder (with a
// warning). -1 with errno 0x1460701 when a path set exists already or the
// heap is exhausted (nothing is left half made).
int buildEnginePaths(EngineContext* ctx, const char* home);
void freeEnginePaths(EngineContext* ctx);
extern const char* const kEnginePathSuffixes[PATH_COUNT];
extern const char kDefaultHome[];

// Creates the eight mutexes in order, stopping at the first that fails;
// 0, or -1 when one could not be made. Deletion runs in the order the
// engine's close gives and skips those never made.
int createEngineMutexes(EngineContext* ctx);
void deleteEngineMutexes(EngineContext* ctx);

void findHostFunctions(EngineContext* ctx);
extern const char* const kHostFunctionNames[HOST_FUNCTION_COUNT];

// The model flags from the tool library's device model and hardware status.
void readDeviceModel(EngineContext* ctx);
// Memory and cores from the feature query; NTSC from feature 18.
void readSystemFeatures(EngineContext* ctx);
// Frame-buffer width and address; the HDV and HD-frame stores of flag 0x1.
void readFrameBuffer(EngineContext* ctx);
// GUI screen size (a warning outside 700..3000 x 400..3000), and the word 1.
void readScreenSize(EngineContext* ctx);

// The video GOP buffer, 16-byte aligned; -1 with errno 0x1460701.
int allocateGopBuffer(EngineContext* ctx);

void logEngineVersion();
