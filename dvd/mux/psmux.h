// Program-stream multiplexing of a DVD title: the 2,048-byte packs of a VOB,
// the NAV packs that open every VOBU, and the two passes that write a title
// VOB from an MPEG-2 video elementary stream and at most one audio stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace psmux {

constexpr uint32_t MUX_MODULE_CODE = 0x03410000;
constexpr int SECTOR = 2048;

// 90-kHz time-stamp origin of every title and menu.
constexpr uint32_t PTS_ORIGIN = 20733;

constexpr uint32_t PIECE_SECTORS = 524202;        // 0x7FFAA: VTS_nn_m.VOB stays below 1 GiB
constexpr uint32_t PIECE_SECTORS_LARGE = 0x1FFFFF;
constexpr uint32_t VOBU_LIMIT = 40000;
constexpr int REFS_PER_VOBU = 3;
// The longest GOP a DVD-Video title may hold, in pictures.
constexpr uint32_t MAX_GOP_PICTURES_25 = 15;
constexpr uint32_t MAX_GOP_PICTURES_30 = 18;

// Byte counts in front of the payload, counted from the start of the pack.
constexpr int PACK_HEADER_BYTES = 14;
constexpr int SYSTEM_HEADER_BYTES = 24;
constexpr int VIDEO_PLAIN_HEADER = 23;   // PES without time stamps
constexpr int VIDEO_PTSDTS_HEADER = 33;  // PES with PTS and DTS
constexpr int VIDEO_FIRST_HEADER = 36;   // PTS, DTS and the P-STD buffer field
constexpr int LPCM_HEADER = 40;
constexpr int LPCM_PAYLOAD = 2008;
constexpr int MPEG_FIRST_HEADER = 31;
constexpr int MPEG_HEADER = 28;
constexpr int MPEG_FIRST_PAYLOAD = 2017;
constexpr int MPEG_PAYLOAD = 2020;
constexpr uint32_t MPEG_FRAME_BYTES = 576;    // 192 kbit/s, 48 kHz: 1,152 samples
constexpr uint32_t MPEG_FRAME_TICKS = 2160;
constexpr uint32_t MPEG_PAYLOAD_GROUP = 11520;  // 20 frames: no payload crosses such a multiple

// NAV pack offsets (bytes in the pack).
constexpr int NAV_PCI_START = 38;
constexpr int NAV_DSI_START = 1024;
constexpr int PCI_LBN = 45;
constexpr int PCI_VOBU_START_PTM = 57;
constexpr int PCI_VOBU_END_PTM = 61;
constexpr int PCI_CELL_ELAPSED = 69;
constexpr int DSI_SCR = 1031;
constexpr int DSI_LBN = 1035;
constexpr int DSI_VOBU_END = 1039;     // then three reference end addresses, 16 bytes in all
constexpr int DSI_VOB_ID = 1055;
constexpr int DSI_CELL_ID = 1058;
constexpr int DSI_CELL_ELAPSED = 1059;
constexpr int DSI_VIDEO_TIMES = 1075;  // start and end presentation time, 8 bytes
constexpr int DSI_SEARCH = 1265;       // 42 words of VOBU search information
constexpr int DSI_SEARCH_BYTES = 168;
constexpr int DSI_AUDIO_SYNC = 1433;
constexpr int DSI_AUDIO_SYNC_BYTES = 144;
// PCI highlight information (PCI data byte 96): the 22-byte general part,
// 24 bytes of button colours, 36 button entries of 18 bytes.
constexpr int PCI_HIGHLIGHT = 141;
constexpr int HIGHLIGHT_GENERAL_BYTES = 22;
constexpr int HIGHLIGHT_COLOUR_BYTES = 24;
constexpr int HIGHLIGHT_BUTTON_BYTES = 648;
constexpr int HIGHLIGHT_BYTES = HIGHLIGHT_GENERAL_BYTES + HIGHLIGHT_COLOUR_BYTES + HIGHLIGHT_BUTTON_BYTES;
constexpr int PCI_ANGLE_JUMPS = 105;   // nine words of non-seamless angle information
constexpr int DSI_SEAMLESS = 1063;     // seamless playback information, 148 bytes
constexpr int DSI_SEAMLESS_BYTES = 148;

enum class AudioKind { None, Lpcm, MpegFile, MpegFromPcm };

// The video mode record of the disc (or the library's defaults).
struct VideoTiming {
  uint32_t framesPerSecond = 25;
  uint32_t gopLength = 12;
  uint32_t frameTicks = 3600;
  uint32_t rate100 = 2500;
  uint32_t divisor = 100;
};
VideoTiming palTiming();
VideoTiming ntscTiming();
uint32_t maxGopPictures(const VideoTiming& timing);

// The six file functions of the disc's file-access table, in its order.
struct FileOps {
  void* (*open)(const char* path, const char* mode, uintptr_t user);
  long (*read)(void* buffer, size_t size, size_t count, void* file);
  long (*write)(const void* buffer, size_t size, size_t count, void* file);
  int (*close)(void* file);
  int (*seek)(void* file, int32_t offset, int whence);
  uintptr_t user;
};
FileOps stdioFileOps();

// The Layer II encoder as the second pass drives it: interleaved 16-bit
// stereo in, coded bytes out.
struct Layer2Ops {
  void* (*open)();
  int (*putSamples)(void* encoder, const int16_t* interleaved, int pairs);
  int (*pending)(void* encoder);
  int (*takeBytes)(void* encoder, uint8_t* out, int count);
  void (*close)(void* encoder);
};

// Chapter list of the disc: entry 0 is the title's first frame, then the
// chapter marks (multiples of the GOP length, ascending), 0xFFFFFFFF unused.
struct ChapterList {
  const uint32_t* entries = nullptr;  // null: no disc context, the title is one cell
  uint32_t count = 1;                 // 1 + chapters
};

// ---- byte images (packwriter.cpp) ----
void putScr(uint8_t* at, uint64_t base, uint32_t extension);
void putTimeStamp(uint8_t* at, uint8_t prefix, uint64_t ticks);
void putPackHeader(uint8_t* at, uint64_t scrBase, uint32_t scrExtension);
// The audio bound is the number of audio streams (a title's are 0, 1 or 2).
void putSystemHeader(uint8_t* at, uint32_t audioStreams);
void putBe16(uint8_t* at, uint32_t v);
void putBe32(uint8_t* at, uint32_t v);
uint32_t getBe16(const uint8_t* at);
uint32_t getBe32(const uint8_t* at);

// The SCR of a pass: base in 90-kHz ticks, extension 0..299 in 27-MHz units.
struct Scr {
  uint64_t base = 0;
  uint32_t extension = 0;
  // One pack at the mux rate; the shorter step follows a scanned picture.
  void advance(bool pictureStep);
};

enum class VideoForm { Plain, PtsDts, First };
int videoHeaderBytes(VideoForm form);
// Writes the video PES header behind the pack header; returns bytes used so far.
int putVideoPes(uint8_t* pack, VideoForm form, uint64_t pts, uint64_t dts);
// Completes a video pack of `used` bytes: 0xFF stuffing inside the PES header
// below 8 free bytes, a padding packet from 8 on; sets the PES length.
void finishVideoPack(uint8_t* pack, int used);
void putPadding(uint8_t* at, int totalBytes);

struct LpcmPacket {
  uint32_t pad, frameHeaders, firstAccessUnit, frameNumber;
};
// Packet `packetIndex` after as many full packets, holding `payload` bytes
// (the last packet of a title may hold fewer than LPCM_PAYLOAD).
LpcmPacket lpcmPacket(uint32_t packetIndex, int payload = LPCM_PAYLOAD);
uint64_t lpcmPtsAfter(uint32_t packetsPlaced);
// The header of a packet of `payload` bytes; a shorter one leaves room for
// a padding packet of at least 8 bytes behind it.
void putLpcmHeader(uint8_t* pack, uint32_t packetIndex, uint64_t pts, int payload = LPCM_PAYLOAD);

// `group`: no payload crosses a multiple of it in the running byte count.
int mpegPayloadSize(uint64_t bytesPlaced, bool first, uint32_t group = MPEG_PAYLOAD_GROUP);
uint64_t mpegPtsAfter(uint64_t bytesPlaced);
// Header for `payload` bytes; returns bytes used before the payload. A
// payload that would leave 1 to 7 bytes of the pack free gets them as
// stuffing bytes in its PES header; 8 or more take a padding packet.
int putMpegHeader(uint8_t* pack, bool first, int payload, uint64_t pts);
// Where that header puts the payload.
int mpegPayloadOffset(bool first, int payload);
// One 576-byte silent Layer II frame (192 kbit/s, 48 kHz, stereo, no allocation).
const uint8_t* silentLayer2Frame();
// Silence at stream byte `position` onwards, aligned to the frame grid.
void fillSilentLayer2(uint8_t* out, size_t count, uint64_t position);

// Start codes of the video scanner.
struct ScanEvents {
  virtual ~ScanEvents() = default;
  // Return false to cut the chunk before the start code at `position`.
  virtual bool onPicture(size_t position) = 0;
  virtual bool onSequenceHeader(size_t position) = 0;
  virtual void onGroupOfPictures(size_t position) { (void)position; }
  // A slice start code: its value is the slice's macroblock row + 1.
  virtual void onSlice(uint8_t verticalPosition) { (void)verticalPosition; }
};
// Scans start codes beginning at positions 0 .. length - 4; returns the
// length kept (the cut position when a handler asked for a cut).
size_t scanStartCodes(const uint8_t* data, size_t length, ScanEvents& events);

// What a picture header says: coding type 1 (I), 2 (P) or 3 (B), and the
// picture's place in its GOP in display order.
struct PictureHeader {
  uint32_t codingType;
  uint32_t temporalReference;
};
// From the bytes behind the start code 00 00 01 00 (at least two).
PictureHeader readPictureHeader(const uint8_t* afterStartCode);

// What a sequence header says of the pictures: size, aspect ratio code
// (2 for 4:3, 3 for 16:9) and frame rate code (3 for 25, 4 for 30000/1001).
struct SequenceHeader {
  uint32_t width, height, aspectCode, frameRateCode;
};
// From the bytes behind the start code 00 00 01 B3 (at least four).
SequenceHeader readSequenceHeader(const uint8_t* afterStartCode);

// What follows a sequence header, from the start code behind it: true when
// the next picture opens a GOP (a GOP header comes first, or an I picture),
// false when it is a P or B picture (a repeated header), and unknown when
// the bytes end before either shows.
enum class GopStart { Yes, No, Unknown };
GopStart sequenceOpensGop(const uint8_t* data, size_t length);
// The MPEG aspect_ratio_information of the pictures that a DVD video
// attribute word (first byte in bits 15-8) describes: 3 for 16:9, else 2 (4:3).
uint8_t mpegAspectCode(uint16_t videoAttributes);
// Writes `code` as the aspect_ratio_information of every whole sequence
// header in the elementary stream.
void setSequenceAspect(uint8_t* stream, size_t size, uint8_t code);

// ---- NAV packs (navpack.cpp) ----
struct CellPosition {
  uint32_t cellId;
  uint32_t elapsedFrames;
};
// The cell of a VOBU of the disc's GOP length starting at `firstPicture`,
// from the chapter list alone: what the first pass writes.
CellPosition cellAt(const ChapterList& chapters, uint32_t firstPicture, uint32_t gop);
// The first VOBU of each cell of a title whose VOBU i starts at picture
// vobuFirstPicture[i] and which holds totalPictures: a chapter mark (rounded
// up to the GOP length, as the chapter list keeps them) opens a cell at the
// VOBU that holds it. A mark in the VOBU that an earlier cell opens with, or
// at or past the title's end, opens none. Entry 0 is VOBU 0.
std::vector<uint32_t> cellFirstVobus(const ChapterList& chapters, const std::vector<uint32_t>& vobuFirstPicture,
                                     uint32_t totalPictures, uint32_t gop);
// Four BCD bytes hh mm ss ff with the frame-rate bits on top of ff.
uint32_t elapsedTimeBcd(uint32_t frames, const VideoTiming& timing);
uint32_t countCells(const ChapterList& chapters, uint32_t maxFrames);

// The fixed part of a NAV pack: system header, PCI and DSI packet headers.
void buildNavTemplate(uint8_t* nav, uint32_t audioStreams);
struct NavFirstPass {
  uint32_t sector;
  uint32_t firstPicture;
  uint64_t scrBase;
  uint32_t cellId;
  uint32_t elapsedBcd;
};
void fillNavFirstPass(uint8_t* nav, const NavFirstPass& f, const VideoTiming& timing);

// The VOBUs c0 .. c1 - 1 that VOBU i's search stays within: those of its cell.
struct SearchRange {
  uint32_t first, end;
};
SearchRange searchRangeOf(uint32_t vobu, const std::vector<uint32_t>& cellFirstVobus, uint32_t vobuCount);
void searchInfo(uint32_t words[42], const std::vector<uint32_t>& navSectors, uint32_t vobu, SearchRange range);

// Audio bytes that one picture's duration holds, as the fraction
// perPictureNum / perPictureDen, and that one audio pack stands for.
struct AudioSyncRates {
  int64_t perPictureNum, perPictureDen;
  int64_t perPack;
  // The audio bytes that the pictures before picture `pictures` hold.
  int64_t dueBefore(uint64_t pictures) const { return int64_t(pictures) * perPictureNum / perPictureDen; }
};
AudioSyncRates titleAudioSyncRates(AudioKind kind, const VideoTiming& timing);

// ---- angle blocks (anglenav.cpp) ----
// VOBU i of an angle block of `angles` angles, two VOBUs a unit: its angle
// (0-based), its index among that angle's VOBUs, and back.
uint32_t angleOfVobu(uint32_t vobu, uint32_t angles);
uint32_t angleLocalIndex(uint32_t vobu, uint32_t angles);
uint32_t vobuOfAngleLocal(uint32_t local, uint32_t angle, uint32_t angles);
// PCI: for each angle the distance from VOBU i's NAV pack to the start of
// that angle's unit of the next round; 0 past the angles and in the last round.
void angleNonSeamlessWords(uint32_t words[9], const std::vector<uint32_t>& navSectors, uint32_t vobu,
                           uint32_t angles);
// DSI: the interleaved-unit category, the unit's end, the next unit of the
// same angle and the VOB's video time span.
void angleSeamlessInfo(uint8_t out[DSI_SEAMLESS_BYTES], const std::vector<uint32_t>& navSectors, uint32_t vobu,
                       uint32_t angles, uint32_t totalSectors, uint32_t videoEndTime);

// ---- the title VOB (titlemux.cpp) ----

// What a menu with motion adds to a title's packs: the sub-picture packs of
// its button overlay, which take the first packs after the first NAV pack,
// and the highlight information of every NAV pack.
struct MenuAdditions {
  virtual ~MenuAdditions() = default;
  // Fills the pack behind the pack header already in it with the next
  // sub-picture pack; false when no sub-picture bytes remain.
  virtual bool nextSubPicturePack(uint8_t* pack) = 0;
  // The highlight information of VOBU i; the multiplexer then sets its
  // status and its three times, which depend on the whole menu.
  virtual void highlight(uint8_t out[HIGHLIGHT_BYTES], uint32_t vobu) = 0;
};

constexpr uint32_t MAX_AUDIO_STREAMS = 2;
constexpr uint32_t MAX_ANGLES = 9;

// An angle block: the video holds `count` angles in turn, `unitPictures`
// pictures of each (two VOBUs), and the PCM input their audio the same way.
struct AngleLayout {
  uint32_t count = 0;  // 0: the title is no angle block
  uint32_t unitPictures = 0;
};

struct TitleMuxJob {
  VideoTiming timing;
  ChapterList chapters;
  AudioKind audio = AudioKind::None;
  const char* videoPath = nullptr;
  const char* audioPath = nullptr;
  // Stream 1 beside stream 0 (audioPath), of the same kind: every audio slot
  // then holds one pack of each stream with the same time stamp.
  const char* secondAudioPath = nullptr;
  // LPCM samples go into the packs as the first pass writes them.
  bool singlePassAudio = false;
  AngleLayout angles;
  const char* vobPath = nullptr;
  FileOps io{};
  const Layer2Ops* layer2 = nullptr;  // needed for AudioKind::MpegFromPcm
  uint32_t pieceSectors = PIECE_SECTORS;
  uint32_t vobuLimit = VOBU_LIMIT;
  const char* logSource = "src\\createvob";
  // Menus: one file under the path as given (no piece digit), which the job
  // fails rather than split; with append the packs go after the sectors the
  // file holds (tell needed), and NAV sectors count from the file's start.
  MenuAdditions* menu = nullptr;
  bool singleFile = false;
  bool append = false;
  long (*tell)(void* file) = nullptr;
  uint16_t vobId = 1;
  // What the title's sequence headers should say: the title's picture size,
  // aspect and frame rate. Each kind of disagreement counts once as an input
  // warning; fields of 0 are not checked. modeLines (576 or 480, 0 for no
  // check) asks for a picture size of the video mode: 720, 704 or 352 pixels
  // wide, modeLines or half as many lines high.
  SequenceHeader expected{};
  uint32_t modeLines = 0;
  // With the stdio table (io is stdioFileOps, never a host's: its table has
  // no rename): every piece is written under a name of its own beside its
  // final one and renamed in once the whole job has succeeded, and pieces of
  // an earlier, longer title beyond the last are removed then. A failed or
  // killed job leaves the pieces that were there before. Not for appending.
  bool newFiles = false;
};

// What the title VOB's IFO is built from.
struct TitleVobTables {
  // NAV sector of every VOBU, counted across pieces (from the file's start
  // for an appended job, whose totalSectors is then the whole file's).
  std::vector<uint32_t> navSectors;
  uint32_t totalSectors = 0;
  uint32_t pictures = 0;
  uint32_t pieces = 0;
  bool audio = false;
  uint32_t firstSector = 0;  // where an appended job began in its file
  // The picture each VOBU starts with, on the title's time line.
  std::vector<uint32_t> vobuFirstPicture;
  uint32_t audioStreams = 0;
  // Angle blocks: the time-line position of the last VOBU start.
  uint32_t lastVobuPosition = 0;
  // Inputs taken as they are though they are faulty (a video stream cut
  // short inside its last picture, an audio input without samples), each
  // logged as a warning.
  uint32_t inputWarnings = 0;
};

// Both passes. 0 on success, -1 on failure (see the log for why).
int muxTitleVob(const TitleMuxJob& job, TitleVobTables* tables);

// The piece path with its digit five places before the end set to `piece`
// (1..9); false when the path has no such digit.
bool piecePath(char* path, size_t length, int piece);

}  // namespace psmux
