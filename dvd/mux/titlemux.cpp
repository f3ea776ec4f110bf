// The title VOB in two passes. The first pass reads the video elementary
// stream a sector at a time, cuts VOBUs at sequence headers and writes NAV,
// video and audio packs with their clock references; the audio packs hold
// silence. The second pass reopens the pieces, completes every NAV pack with
// what only the whole title tells (VOBU ends, reference ends, search and
// audio synchronisation information) and writes the real audio samples.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <string>

#include "logger.h"
#include "psmux.h"
#include "qncommon/safefile.h"
#include "stepfiles.h"

namespace psmux {

namespace {

long stdioRead(void* b, size_t s, size_t c, void* f) { return long(std::fread(b, s, c, static_cast<FILE*>(f))); }
long stdioWrite(const void* b, size_t s, size_t c, void* f) {
  return long(std::fwrite(b, s, c, static_cast<FILE*>(f)));
}
int stdioClose(void* f) { return std::fclose(static_cast<FILE*>(f)); }
int stdioSeek(void* f, int32_t o, int w) { return std::fseek(static_cast<FILE*>(f), o, w); }
void* stdioOpen(const char* p, const char* m, uintptr_t) { return std::fopen(p, m); }

struct VobuRecord {
  uint32_t refs[REFS_PER_VOBU];
  uint32_t refCount;
  // Stream 0's packs of the VOBU's audio slots: entries firstAudio ..
  // firstAudio + audioCount - 1 of the job's audio pack list.
  uint32_t firstAudio;
  uint32_t audioCount;
  uint32_t firstPicture;
  uint32_t angle;     // 0-based; 0 outside angle blocks
  uint32_t position;  // picture on the title's time line
};

// One audio slot: its first pack's distance in sectors from the VOBU's NAV
// pack, and its payload bytes. A VOBU holds as many as its audio needs.
struct AudioPack {
  uint32_t offset;
  uint32_t size;
};

// The audio time line of one angle (the only one outside angle blocks).
struct AudioClock {
  uint64_t pts = PTS_ORIGIN;
  uint32_t lpcmPackets = 0;
  uint64_t mpegBytes = 0;
};

// Where the second pass takes one pack's samples from: audio input `stream`,
// or, in an angle block, angle `angle`'s share of the one PCM input.
struct AudioSource {
  uint32_t stream;
  int angle;  // -1 outside angle blocks
  void* encoder;
};

// Little-endian 16-bit PCM to LPCM's big-endian samples, channel order kept.
void toLpcmSamples(uint8_t* bytes, size_t count) {
  for (size_t b = 0; b + 1 < count; b += 2) std::swap(bytes[b], bytes[b + 1]);
}

// 8 MiB: the second pass starts the write-back of a new piece behind it in
// steps of this many sectors.
constexpr uint32_t WRITE_BACK_SECTORS = 4096;

class TitleMuxer final : ScanEvents {
 public:
  TitleMuxer(const TitleMuxJob& job, TitleVobTables* tables) : job_(job), io_(job.io), tables_(*tables) {}
  ~TitleMuxer() override {
    closeAll();
    for (const std::string& temp : newPieces_) qn::discardFileBeside(temp);
  }
  int run();

 private:
  // ---- first pass ----
  bool firstPass();
  bool topUpWindow(bool* ended);
  bool writeNavPack();
  bool writeVideoPart();
  // payload: bytes of the slot's packs, 0 for the full size of the kind.
  bool writeAudioPack(const uint8_t header[PACK_HEADER_BYTES], int payload = 0);
  bool writeTrailingAudio();
  bool endVobu();
  void checkSequence(size_t position);
  void countInputWarning(bool* warned, const char* what, uint32_t found, uint32_t wanted);
  bool flushVideoPack();
  bool emitPack(const uint8_t* pack);
  bool openPiece(int number, const char* mode);
  bool replacesPieces() const { return job_.newFiles && !job_.append; }
  std::string pieceName(int number) const;
  bool commitPieces();
  bool onPicture(size_t position) override;
  bool onSequenceHeader(size_t position) override;
  void onGroupOfPictures(size_t position) override;
  bool extendWindow();
  void onSlice(uint8_t verticalPosition) override;
  int nextVideoRoom() const;

  // ---- second pass ----
  bool secondPass();
  bool seekPiece(uint32_t sector, uint32_t offsetInPack);
  void writeBackBefore(uint32_t sector);
  bool seekFar(void* file, uint64_t at);
  bool patch(uint32_t sector, uint32_t offset, const uint8_t* bytes, size_t count);
  bool patchHighlight(uint32_t vobu);
  bool openAppending();
  long readAudio(void* file, uint8_t* into, size_t count);
  long readSource(const AudioSource& source, uint8_t* into, size_t count);
  long readAngleAudio(uint32_t angle, uint8_t* into, size_t count);
  bool patchAngleNav(uint32_t i);
  bool patchCellAndTimes(uint32_t i, const std::vector<uint32_t>& cells, const uint8_t ends[16]);
  uint32_t syncOffset(uint32_t i, int64_t balance, const AudioSyncRates& rates) const;
  int64_t vobuAudioBytes(const VobuRecord& v, const AudioSyncRates& rates) const;
  // The pack's payload of `size` bytes from the source; only `keep` of them
  // when the audio ends inside it, the rest of the pack then padding.
  struct PackFill {
    uint32_t sector;
    int size, keep;
    bool first;
    uint64_t position;      // payload bytes of the time line before the pack
    uint32_t packetIndex;   // packs of the time line before it
    uint32_t stream;
  };
  bool fillAudioPack(const PackFill& pack, const AudioSource& source);
  bool loadAudioPayload(const AudioSource& source, int size, uint64_t position, uint8_t* out, size_t* real);
  uint64_t audioBytesDue() const;
  bool angleBlock() const { return job_.angles.count > 0; }

  bool fail(int line, const char* what) {
    loggerMessage(3, line, job_.logSource, MUX_MODULE_CODE, "%s", what);
    failed_ = true;
    return false;
  }
  void warn(int line, const char* what) { loggerMessage(4, line, job_.logSource, MUX_MODULE_CODE, "%s", what); }
  void closeAll();

  const TitleMuxJob& job_;
  FileOps io_;
  TitleVobTables& tables_;
  bool failed_ = false;

  void* video_ = nullptr;
  void* audio_[MAX_AUDIO_STREAMS] = {};
  uint32_t audioStreams_ = 0;
  void* piece_ = nullptr;
  std::string piecePath_;
  // The new files of pieces 1 to 9 while a replacing job runs.
  std::string newPieces_[10];
  int pieceNumber_ = 0;
  uint32_t pieceBase_ = 0;    // title sector of the open piece's first pack
  uint32_t pieceSectors_ = 0;
  uint32_t writtenBack_ = 0;  // sectors of the open piece whose write-back has started

  std::vector<VobuRecord> vobus_;
  std::vector<AudioPack> audioPacks_;
  uint8_t window_[SECTOR * 2];
  size_t windowLen_ = 0;
  bool videoEnded_ = false;
  uint8_t nav_[SECTOR];
  uint8_t navTemplate_[SECTOR];
  uint8_t pack_[SECTOR];
  uint8_t audioPack_[SECTOR];
  uint8_t header_[PACK_HEADER_BYTES];

  // Running state of the first pass.
  uint32_t pictures_ = 0;
  uint32_t sectors_ = 0;
  Scr scr_;
  bool scrPictureStep_ = false;
  uint64_t videoPts_ = 0, videoDts_ = 0;
  uint64_t vobuPts_ = 0, vobuDts_ = 0;
  AudioClock clocks_[MAX_ANGLES];
  uint32_t clock_ = 0;  // the clock of the open VOBU's angle
  uint32_t mpegGroup_ = MPEG_PAYLOAD_GROUP;
  uint64_t anglePcmRead_[MAX_ANGLES] = {};
  bool angleAudioEnded_[MAX_ANGLES] = {};
  uint64_t unitPcmBytes_ = 0;  // PCM bytes of one angle's unit
  std::vector<uint32_t> angleSectors_[MAX_ANGLES];  // NAV sectors of each angle's VOBUs
  int packUsed_ = 0;  // bytes of the open video pack; 0 when none is open
  bool navDue_ = true;
  bool firstVideoPacket_ = true;
  bool vobuFirstPacket_ = false;
  bool chunkPending_ = false;
  size_t chunkLen_ = 0;
  bool chunkCut_ = false;
  uint32_t vobuVideoBytes_ = 0;
  uint32_t pendingRefs_ = 0;
  // The picture count at the last GOP start: temporal references count from it.
  uint32_t gopBase_ = 0;
  // The picture read last is an I or P picture whose end is still to come.
  bool referenceOpen_ = false;
  // Faults of the stream: a picture coding type outside I, P and B; a GOP
  // of more pictures than the format allows.
  bool badPictureType_ = false;
  uint32_t longGop_ = 0;
  bool warnedSize_ = false, warnedAspect_ = false, warnedRate_ = false;
  // Slice rows of the picture being read, and the most any earlier picture had.
  uint32_t pictureRows_ = 0;
  uint32_t fullRows_ = 0;
  // An MPEG-2 video stream opens with a sequence header; other streams
  // (MPEG-4 visual, for one) may hold a picture start code before any.
  bool sequenceSeen_ = false;
  bool pictureBeforeSequence_ = false;
  // What each audio input gave: bytes, and whether it was read at all.
  uint64_t audioBytesRead_[MAX_AUDIO_STREAMS] = {};
  bool audioRead_[MAX_AUDIO_STREAMS] = {};
  bool scanCut_ = false;
  uint32_t lead_ = 0;
  bool subPictureLeft_ = false;
};

bool TitleMuxer::openPiece(int number, const char* mode) {
  if (number > 9) return fail(__LINE__, "title VOB needs a tenth piece");
  // Piece 1 is the path as given; later pieces need its digit. A menu VOB
  // keeps its name, whatever digit it holds.
  piecePath_ = pieceName(number);
  if (piecePath_.empty()) return fail(__LINE__, "title VOB path has no piece digit");
  if (!replacesPieces()) {
    piece_ = io_.open(piecePath_.c_str(), mode, io_.user);
  } else if (mode[0] == 'w') {
    piece_ = qn::createFileBeside(piecePath_, &newPieces_[number]);
  } else {
    // Only pieces this job wrote are read back.
    const std::string& temp = newPieces_[number];
    piece_ = temp.empty() ? nullptr : io_.open(temp.c_str(), mode, io_.user);
  }
  if (!piece_) return fail(__LINE__, "cannot open a title VOB piece");
  pieceNumber_ = number;
  return true;
}

bool TitleMuxer::emitPack(const uint8_t* pack) {
  if (!piece_) return fail(__LINE__, "no VOB piece open");
  if (pieceSectors_ >= job_.pieceSectors) {
    if (job_.singleFile) return fail(__LINE__, "menu VOB outgrows its file");
    int closed = io_.close(piece_);
    piece_ = nullptr;
    if (closed != 0) return fail(__LINE__, "closing a VOB piece failed");
    if (!openPiece(pieceNumber_ + 1, "wb+")) return false;
    pieceSectors_ = 0;
  }
  if (io_.write(pack, 1, SECTOR, piece_) != SECTOR) return fail(__LINE__, "short write of a VOB pack");
  ++sectors_;
  ++pieceSectors_;
  return true;
}

bool TitleMuxer::topUpWindow(bool* ended) {
  *ended = false;
  if (windowLen_ < SECTOR && !videoEnded_) {
    long got = io_.read(window_ + windowLen_, 1, SECTOR - windowLen_, video_);
    if (got < 0) return fail(__LINE__, "video read failed");
    if (got == 0) videoEnded_ = true;
    if (size_t(got) > SECTOR - windowLen_) return fail(__LINE__, "video read returned more than asked");
    windowLen_ += size_t(got);
  }
  *ended = videoEnded_ && windowLen_ == 0 && !chunkPending_;
  return true;
}

int TitleMuxer::nextVideoRoom() const {
  if (packUsed_ > 0) return SECTOR - packUsed_;
  VideoForm form = firstVideoPacket_ ? VideoForm::First : vobuFirstPacket_ ? VideoForm::PtsDts : VideoForm::Plain;
  return SECTOR - videoHeaderBytes(form);
}

bool TitleMuxer::onPicture(size_t position) {
  if (pictureRows_ > fullRows_) fullRows_ = pictureRows_;
  pictureRows_ = 0;
  if (!sequenceSeen_) pictureBeforeSequence_ = true;
  const VobuRecord& v = vobus_.back();
  const bool opensVobu = pictures_ == v.firstPicture;
  // The reference picture before this one ends where this one starts.
  if (referenceOpen_ && !opensVobu) ++pendingRefs_;
  PictureHeader header{0, 0};
  if (position + 6 <= windowLen_) {
    header = readPictureHeader(window_ + position + 4);
    // No GOP of the format is long enough for a later temporal reference.
    if (header.codingType < 1 || header.codingType > 3 || header.temporalReference >= MAX_GOP_PICTURES_30) {
      badPictureType_ = true;
      header = PictureHeader{0, 0};
    }
  }
  referenceOpen_ = header.codingType == 1 || header.codingType == 2;
  const uint64_t t = job_.timing.frameTicks;
  if (opensVobu) {
    // The VOBU's first video packet carries the time stamps of its first
    // picture in coded order. Pictures are decoded one frame apart and one
    // frame before the earliest is shown, so that a B picture is shown as
    // it is decoded; each is shown at its place in its GOP.
    const uint64_t shown = uint64_t(v.position) + header.temporalReference;
    vobuPts_ = PTS_ORIGIN + shown * t;
    vobuDts_ = PTS_ORIGIN + uint64_t(v.position) * t - t;
  } else {
    videoPts_ += t;
    videoDts_ += t;
    scrPictureStep_ = true;
  }
  ++pictures_;
  return true;
}

void TitleMuxer::onGroupOfPictures(size_t) { gopBase_ = pictures_; }

// Reads on into the window's second half, for a look further ahead than one
// sector; false when nothing more came.
bool TitleMuxer::extendWindow() {
  if (videoEnded_ || windowLen_ >= sizeof window_) return false;
  long got = io_.read(window_ + windowLen_, 1, sizeof window_ - windowLen_, video_);
  if (got < 0) return fail(__LINE__, "video read failed");
  if (got == 0) videoEnded_ = true;
  if (size_t(got) > sizeof window_ - windowLen_) return fail(__LINE__, "video read returned more than asked");
  windowLen_ += size_t(got);
  return got > 0;
}

void TitleMuxer::onSlice(uint8_t verticalPosition) {
  if (verticalPosition > pictureRows_) pictureRows_ = verticalPosition;
}

bool TitleMuxer::onSequenceHeader(size_t position) {
  sequenceSeen_ = true;
  checkSequence(position);
  // A sequence header repeated in front of a P or B picture goes with the
  // pictures around it; one in front of a GOP header or an I picture opens
  // a GOP, and with it a VOBU.
  GopStart opens = sequenceOpensGop(window_ + position, windowLen_ - position);
  while (opens == GopStart::Unknown && extendWindow()) opens = sequenceOpensGop(window_ + position, windowLen_ - position);
  if (opens == GopStart::No) return true;
  gopBase_ = pictures_;
  // Cut only when the VOBU has pictures in front of this header, so a
  // stream opening with a sequence header (or a NAV pack just written)
  // never gives an empty VOBU.
  if (pictures_ > vobus_.back().firstPicture && (vobuVideoBytes_ > 0 || position > 0)) {
    if (referenceOpen_) ++pendingRefs_;
    referenceOpen_ = false;
    scanCut_ = true;
    return false;
  }
  return true;
}

// The title's pictures against its video mode: a stream made for another
// size, aspect or rate still plays, so the host is told, once of each kind.
void TitleMuxer::checkSequence(size_t position) {
  if (position + 8 > windowLen_) return;
  const SequenceHeader h = readSequenceHeader(window_ + position + 4);
  const SequenceHeader& want = job_.expected;
  if (want.width != 0 && h.width != want.width) countInputWarning(&warnedSize_, "picture width", h.width, want.width);
  if (want.height != 0 && h.height != want.height)
    countInputWarning(&warnedSize_, "picture height", h.height, want.height);
  if (job_.modeLines != 0) {
    if (h.width != 720 && h.width != 704 && h.width != 352)
      countInputWarning(&warnedSize_, "picture width outside the video mode", h.width, 720);
    if (h.height != job_.modeLines && h.height != job_.modeLines / 2)
      countInputWarning(&warnedSize_, "picture height outside the video mode", h.height, job_.modeLines);
  }
  if (want.aspectCode != 0 && h.aspectCode != want.aspectCode)
    countInputWarning(&warnedAspect_, "aspect ratio code", h.aspectCode, want.aspectCode);
  if (want.frameRateCode != 0 && h.frameRateCode != want.frameRateCode)
    countInputWarning(&warnedRate_, "frame rate code", h.frameRateCode, want.frameRateCode);
}

void TitleMuxer::countInputWarning(bool* warned, const char* what, uint32_t found, uint32_t wanted) {
  if (*warned) return;
  *warned = true;
  loggerMessage(4, __LINE__, job_.logSource, MUX_MODULE_CODE, "video stream's %s is %u, the title's %u", what, found,
                wanted);
  ++tables_.inputWarnings;
}

// The VOBU now closing is one GOP: the format bounds its pictures.
bool TitleMuxer::endVobu() {
  if (vobus_.empty()) return true;
  const uint32_t pictures = pictures_ - vobus_.back().firstPicture;
  if (pictures > maxGopPictures(job_.timing) && longGop_ == 0) {
    longGop_ = pictures;
    loggerMessage(3, __LINE__, job_.logSource, MUX_MODULE_CODE,
                  "a GOP of %u pictures at picture %u is longer than the format allows (%u)", pictures,
                  vobus_.back().firstPicture, maxGopPictures(job_.timing));
    failed_ = true;
  }
  return !failed_;
}

bool TitleMuxer::writeNavPack() {
  if (vobus_.size() >= job_.vobuLimit) return false;  // the title ends here
  if (!endVobu()) return false;
  VobuRecord rec{};
  rec.firstPicture = pictures_;
  rec.position = pictures_;
  rec.firstAudio = uint32_t(audioPacks_.size());
  if (angleBlock()) {
    // Every angle's unit of a round starts at the same place of the time line.
    uint32_t unit = job_.angles.unitPictures, angles = job_.angles.count;
    rec.angle = pictures_ / unit % angles;
    rec.position = pictures_ / (unit * angles) * unit + pictures_ % unit;
  }
  clock_ = rec.angle;
  vobus_.push_back(rec);
  tables_.navSectors.push_back(sectors_);
  tables_.vobuFirstPicture.push_back(rec.position);

  const VideoTiming& t = job_.timing;
  const uint32_t position = rec.position;
  scr_.base = uint64_t(position) * t.frameTicks;
  scr_.extension = 0;
  // The pace of the video against the audio: as though each picture were
  // shown two frames after its decoding slot. The VOBU's first picture sets
  // the time stamps of its packet when the scanner reaches it.
  videoPts_ = PTS_ORIGIN + uint64_t(position + 2) * t.frameTicks;
  videoDts_ = videoPts_ - 3 * uint64_t(t.frameTicks);
  vobuPts_ = PTS_ORIGIN + uint64_t(position) * t.frameTicks;
  vobuDts_ = vobuPts_ - t.frameTicks;

  std::memcpy(nav_, navTemplate_, SECTOR);
  CellPosition cell = cellAt(job_.chapters, position, t.gopLength);
  NavFirstPass f{sectors_, position, scr_.base, cell.cellId, elapsedTimeBcd(cell.elapsedFrames, t)};
  fillNavFirstPass(nav_, f, t);
  if (job_.vobId != 1) putBe16(nav_ + DSI_VOB_ID, job_.vobId);
  if (angleBlock()) putBe16(nav_ + DSI_VOB_ID, rec.angle + 1);  // each angle is a VOB of its own
  if (!emitPack(nav_)) return false;

  scr_.base += 146;
  scr_.extension = 86;
  vobuFirstPacket_ = true;
  vobuVideoBytes_ = 0;
  return true;
}

// One audio slot: a pack of every stream in stream order, all with the same
// time stamp and payload size; the clock advances once, after the last.
bool TitleMuxer::writeAudioPack(const uint8_t header[PACK_HEADER_BYTES], int size) {
  VobuRecord& v = vobus_.back();
  uint32_t offset = sectors_ - tables_.navSectors.back();
  // The synchronisation offsets that name audio packs have 15 bits.
  if (offset + audioStreams_ - 1 > 0x7FFF) return fail(__LINE__, "VOBU too long for its audio offsets");
  AudioClock& c = clocks_[clock_];
  const bool first = c.mpegBytes == 0;
  const int full = job_.audio == AudioKind::Lpcm ? LPCM_PAYLOAD : mpegPayloadSize(c.mpegBytes, first, mpegGroup_);
  const int payload = size > 0 && size < full ? size : full;
  for (uint32_t stream = 0; stream < audioStreams_; ++stream) {
    if (stream == 0) {
      std::memcpy(audioPack_, header, PACK_HEADER_BYTES);
    } else {
      putPackHeader(audioPack_, scr_.base, scr_.extension);
      scr_.advance(false);
    }
    if (job_.audio == AudioKind::Lpcm) {
      putLpcmHeader(audioPack_, c.lpcmPackets, c.pts, payload);
      audioPack_[LPCM_HEADER - 7] = uint8_t(0xA0 + stream);  // substream: LPCM track of the stream
      uint8_t* samples = audioPack_ + LPCM_HEADER;
      std::memset(samples, 0, size_t(payload));
      if (job_.singlePassAudio) {
        long got = readAudio(audio_[stream], samples, size_t(payload));
        if (got < 0) return false;
        toLpcmSamples(samples, size_t(got));
      }
      if (LPCM_HEADER + payload < SECTOR) putPadding(audioPack_ + LPCM_HEADER + payload, SECTOR - LPCM_HEADER - payload);
    } else {
      int used = putMpegHeader(audioPack_, first, payload, c.pts);
      audioPack_[PACK_HEADER_BYTES + 3] = uint8_t(0xC0 + stream);  // MPEG audio stream number
      // Placeholder frames are silent Layer II frames, so a pack the second
      // pass cannot fill still decodes.
      fillSilentLayer2(audioPack_ + used, size_t(payload), c.mpegBytes);
      used += payload;
      if (used < SECTOR) putPadding(audioPack_ + used, SECTOR - used);
    }
    if (!emitPack(audioPack_)) return false;
  }
  if (job_.audio == AudioKind::Lpcm) {
    ++c.lpcmPackets;
    c.pts = lpcmPtsAfter(c.lpcmPackets);
  } else {
    c.mpegBytes += uint64_t(payload);
    c.pts = mpegPtsAfter(c.mpegBytes);
  }
  audioPacks_.push_back({offset, uint32_t(payload)});
  ++v.audioCount;
  return true;
}

// After the last picture, the audio that is still due up to the picture's
// end. These packs close the last VOBU; each goes out no earlier than the
// other audio packs go before their presentation. Packs placed earlier that
// reach past the end are cut down in the second pass.
bool TitleMuxer::writeTrailingAudio() {
  if (job_.audio == AudioKind::None || angleBlock() || vobus_.empty()) return true;
  const uint64_t ahead = lead_ < PTS_ORIGIN ? lead_ : PTS_ORIGIN;
  const uint64_t due = audioBytesDue();
  AudioClock& c = clocks_[clock_];
  for (;;) {
    const uint64_t placed = job_.audio == AudioKind::Lpcm ? uint64_t(c.lpcmPackets) * LPCM_PAYLOAD : c.mpegBytes;
    if (placed >= due) return true;
    int size = int(due - placed < uint64_t(SECTOR) ? due - placed : uint64_t(SECTOR));
    // An LPCM pack too full for a padding packet behind its samples is filled.
    if (job_.audio == AudioKind::Lpcm && size < LPCM_PAYLOAD && LPCM_PAYLOAD - size < 8) size = LPCM_PAYLOAD;
    if (c.pts > ahead && scr_.base < c.pts - ahead) scr_.base = c.pts - ahead;
    putPackHeader(header_, scr_.base, scr_.extension);
    scr_.advance(false);
    if (!writeAudioPack(header_, size)) return false;
  }
}

bool TitleMuxer::flushVideoPack() {
  finishVideoPack(pack_, packUsed_);
  VobuRecord& v = vobus_.back();
  // The NAV pack names the first three; a GOP may hold more.
  for (; pendingRefs_ > 0; --pendingRefs_)
    if (v.refCount < REFS_PER_VOBU) v.refs[v.refCount++] = sectors_;
  packUsed_ = 0;
  return emitPack(pack_);
}

bool TitleMuxer::writeVideoPart() {
  if (packUsed_ == 0) {
    std::memcpy(pack_, header_, PACK_HEADER_BYTES);
    VideoForm form =
        firstVideoPacket_ ? VideoForm::First : vobuFirstPacket_ ? VideoForm::PtsDts : VideoForm::Plain;
    packUsed_ = putVideoPes(pack_, form, vobuPts_, vobuDts_);
    firstVideoPacket_ = false;
    vobuFirstPacket_ = false;
  }
  size_t room = size_t(SECTOR - packUsed_);
  size_t take = chunkLen_ < room ? chunkLen_ : room;
  std::memcpy(pack_ + packUsed_, window_, take);
  packUsed_ += int(take);
  vobuVideoBytes_ += uint32_t(take);
  std::memmove(window_, window_ + take, windowLen_ - take);
  windowLen_ -= take;
  chunkPending_ = false;
  bool cut = chunkCut_;
  chunkCut_ = false;
  if (packUsed_ == SECTOR || cut) {
    if (!flushVideoPack()) return false;
    if (cut) navDue_ = true;
  }
  return true;
}

bool TitleMuxer::firstPass() {
  const VideoTiming& t = job_.timing;
  bool pal = t.framesPerSecond != 30;
  lead_ = !pal ? 25000 : job_.audio == AudioKind::Lpcm ? 30000 : 6000;
  // Angle blocks at 30 frames a second end their Layer II payload runs on
  // every tenth audio frame.
  if (angleBlock() && !pal) mpegGroup_ = MPEG_PAYLOAD_GROUP / 2;
  vobus_.reserve(job_.vobuLimit);
  tables_.navSectors.reserve(job_.vobuLimit);
  buildNavTemplate(navTemplate_, audioStreams_);
  subPictureLeft_ = job_.menu != nullptr;

  for (;;) {
    bool ended = false;
    if (!topUpWindow(&ended)) return false;
    if (ended) break;

    if (!navDue_ && !chunkPending_) {
      size_t len = size_t(nextVideoRoom()) + 3;
      if (len > windowLen_) len = windowLen_;
      scanCut_ = false;
      chunkLen_ = scanStartCodes(window_, len, *this);
      chunkCut_ = scanCut_;
      chunkPending_ = true;
      if (chunkCut_ && chunkLen_ == 0 && packUsed_ == 0) {
        // The header opens the window: the VOBU ended with the last pack.
        chunkPending_ = false;
        chunkCut_ = false;
        navDue_ = true;
      }
    }

    if (navDue_) {
      if (packUsed_ > 0 && !flushVideoPack()) return false;
      if (vobus_.size() >= job_.vobuLimit) {
        loggerMessage(4, __LINE__, job_.logSource, MUX_MODULE_CODE, "VOBU limit %u reached: title ends",
                      job_.vobuLimit);
        break;
      }
      if (!writeNavPack()) return false;
      navDue_ = false;
      continue;
    }

    if (packUsed_ == 0) {
      putPackHeader(header_, scr_.base, scr_.extension);
      scr_.advance(scrPictureStep_);
      scrPictureStep_ = false;
      if (subPictureLeft_) {
        std::memcpy(audioPack_, header_, PACK_HEADER_BYTES);
        subPictureLeft_ = job_.menu->nextSubPicturePack(audioPack_);
        if (subPictureLeft_) {
          if (!emitPack(audioPack_)) return false;
          continue;
        }
      }
      bool video = job_.audio == AudioKind::None || clocks_[clock_].pts + lead_ >= videoPts_;
      if (!video) {
        if (!writeAudioPack(header_)) return false;
        continue;
      }
    }
    if (!writeVideoPart()) return false;
  }
  // The last video bytes of the stream are written, not dropped; a
  // reference picture that ends with them ends in the last video pack.
  if (referenceOpen_) ++pendingRefs_;
  referenceOpen_ = false;
  if (packUsed_ > 0) {
    if (!flushVideoPack()) return false;
  } else if (pendingRefs_ > 0 && !vobus_.empty()) {
    VobuRecord& v = vobus_.back();
    if (v.refCount < REFS_PER_VOBU && sectors_ > tables_.navSectors.back()) v.refs[v.refCount++] = sectors_ - 1;
    pendingRefs_ = 0;
  }
  if (!endVobu()) return false;
  if (!writeTrailingAudio()) return false;
  tables_.totalSectors = sectors_;
  tables_.pictures = pictures_;
  // Every picture of a stream has the same rows of slices: a last picture
  // with fewer was cut short. The disc keeps what there is of it.
  if (pictures_ > 0 && pictureRows_ < fullRows_) {
    loggerMessage(4, __LINE__, job_.logSource, MUX_MODULE_CODE,
                  "video input ends inside picture %u: %u of %u slice rows", pictures_, pictureRows_, fullRows_);
    ++tables_.inputWarnings;
  }
  return true;
}

// ---- second pass ----

// The second pass is done with a new piece's sectors before `sector`: their
// write-back starts while the pass goes on, so that the sync that puts the
// piece in place waits for little. The first pass's packs are no use for it,
// as the second one rewrites the NAV and audio packs among them.
void TitleMuxer::writeBackBefore(uint32_t sector) {
  if (!replacesPieces() || !piece_ || sector < pieceBase_ || sector - pieceBase_ >= job_.pieceSectors) return;
  const uint32_t done = sector - pieceBase_;
  if (done < writtenBack_ + WRITE_BACK_SECTORS) return;
  auto* file = static_cast<FILE*>(piece_);
  if (std::fflush(file) != 0) return;
  qn::startWriteBack(::fileno(file), uint64_t(writtenBack_) * SECTOR, uint64_t(done - writtenBack_) * SECTOR);
  writtenBack_ = done;
}

bool TitleMuxer::seekPiece(uint32_t sector, uint32_t offsetInPack) {
  while (sector - pieceBase_ >= job_.pieceSectors) {
    int closed = io_.close(piece_);
    piece_ = nullptr;
    if (closed != 0) return fail(__LINE__, "closing a VOB piece failed");
    if (!openPiece(pieceNumber_ + 1, "rb+")) return false;
    pieceBase_ += job_.pieceSectors;
    writtenBack_ = 0;
  }
  return seekFar(piece_, uint64_t(sector - pieceBase_) * SECTOR + offsetInPack);
}

// The file functions take signed 32-bit offsets; a large piece (up to 4 GiB)
// or a long PCM input is reached in steps from the current position.
bool TitleMuxer::seekFar(void* file, uint64_t at) {
  constexpr uint64_t step = 0x7FFFFFFF;
  uint64_t first = at < step ? at : step;
  if (io_.seek(file, int32_t(first), 0) != 0) return fail(__LINE__, "seek failed");
  for (uint64_t done = first; done < at;) {
    uint64_t n = at - done < step ? at - done : step;
    if (io_.seek(file, int32_t(n), 1) != 0) return fail(__LINE__, "seek failed");
    done += n;
  }
  return true;
}

bool TitleMuxer::patch(uint32_t sector, uint32_t offset, const uint8_t* bytes, size_t count) {
  if (!seekPiece(sector, offset)) return false;
  if (io_.write(bytes, 1, count, piece_) != long(count)) return fail(__LINE__, "short write of a NAV patch");
  return true;
}

// The menu's highlight, shown from the first picture to the menu's end and
// marked new in the first VOBU only, written as its three parts.
bool TitleMuxer::patchHighlight(uint32_t vobu) {
  uint8_t hli[HIGHLIGHT_BYTES] = {};
  job_.menu->highlight(hli, vobu);
  uint32_t end = PTS_ORIGIN + tables_.pictures * job_.timing.frameTicks;
  putBe16(hli, vobu == 0 ? 1 : 2);
  putBe32(hli + 2, PTS_ORIGIN);
  putBe32(hli + 6, end);
  putBe32(hli + 10, end);
  uint32_t sector = tables_.navSectors[vobu];
  return patch(sector, PCI_HIGHLIGHT, hli, HIGHLIGHT_GENERAL_BYTES) &&
         patch(sector, PCI_HIGHLIGHT + HIGHLIGHT_GENERAL_BYTES, hli + HIGHLIGHT_GENERAL_BYTES,
               HIGHLIGHT_COLOUR_BYTES) &&
         patch(sector, PCI_HIGHLIGHT + HIGHLIGHT_GENERAL_BYTES + HIGHLIGHT_COLOUR_BYTES,
               hli + HIGHLIGHT_GENERAL_BYTES + HIGHLIGHT_COLOUR_BYTES, HIGHLIGHT_BUTTON_BYTES);
}

long TitleMuxer::readAudio(void* file, uint8_t* into, size_t count) {
  uint32_t stream = 0;
  while (stream + 1 < MAX_AUDIO_STREAMS && audio_[stream] != file) ++stream;
  audioRead_[stream] = true;
  size_t got = 0;
  while (got < count) {
    long n = io_.read(into + got, 1, count - got, file);
    if (n < 0) {
      fail(__LINE__, "audio read failed");
      return -1;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  audioBytesRead_[stream] += got;
  return long(got);
}

// The PCM input of an angle block holds each angle's audio for each unit in
// turn: angle j's byte b lies in unit round b / U at place j of the round.
long TitleMuxer::readAngleAudio(uint32_t angle, uint8_t* into, size_t count) {
  uint64_t& read = anglePcmRead_[angle];
  size_t got = 0;
  while (got < count) {
    uint64_t round = read / unitPcmBytes_, within = read % unitPcmBytes_;
    uint64_t n = unitPcmBytes_ - within < count - got ? unitPcmBytes_ - within : count - got;
    if (!seekFar(audio_[0], (round * job_.angles.count + angle) * unitPcmBytes_ + within)) return -1;
    long r = readAudio(audio_[0], into + got, size_t(n));
    if (r < 0) return -1;
    got += size_t(r);
    read += uint64_t(r);
    if (uint64_t(r) < n) break;
  }
  return long(got);
}

long TitleMuxer::readSource(const AudioSource& source, uint8_t* into, size_t count) {
  return source.angle >= 0 ? readAngleAudio(uint32_t(source.angle), into, count)
                           : readAudio(audio_[source.stream], into, count);
}

// Audio bytes pack k of a VOBU stands for: the recorded payload in angle
// blocks, one fixed share otherwise.
int64_t TitleMuxer::vobuAudioBytes(const VobuRecord& v, const AudioSyncRates& rates) const {
  if (!angleBlock() || job_.audio == AudioKind::Lpcm) return int64_t(v.audioCount) * rates.perPack;
  int64_t sum = 0;
  for (uint32_t k = 0; k < v.audioCount; ++k) sum += audioPacks_[v.firstAudio + k].size;
  return sum;
}

// The sector offset of the audio pack that holds the audio of VOBU i's start,
// with `balance` the audio bytes placed ahead of the VOBU's start (positive:
// the VOBU's first audio lies in the previous VOBU of the same angle).
uint32_t TitleMuxer::syncOffset(uint32_t i, int64_t balance, const AudioSyncRates& rates) const {
  const bool sized = angleBlock() && job_.audio != AudioKind::Lpcm;
  auto packHolding = [&](const VobuRecord& v, int64_t byte) -> int64_t {
    int64_t at = 0;
    for (uint32_t k = 0; k < v.audioCount; ++k) {
      at += sized ? int64_t(audioPacks_[v.firstAudio + k].size) : rates.perPack;
      if (at > byte) return k;
    }
    return -1;
  };
  const std::vector<uint32_t>& s = tables_.navSectors;
  const VobuRecord& v = vobus_[i];
  if (balance <= 0) {
    int64_t k = packHolding(v, -balance);
    if (k >= 0) return audioPacks_[v.firstAudio + uint32_t(k)].offset;
    loggerMessage(4, __LINE__, job_.logSource, MUX_MODULE_CODE, "no audio pack for the start of VOBU %u", i);
    return 0;
  }
  // The previous VOBU of the same angle.
  uint32_t prevIndex = i - 1;
  if (angleBlock()) {
    uint32_t local = angleLocalIndex(i, job_.angles.count);
    if (local == 0) return 0;
    prevIndex = vobuOfAngleLocal(local - 1, v.angle, job_.angles.count);
  } else if (i == 0) {
    return 0;
  }
  const VobuRecord& prev = vobus_[prevIndex];
  int64_t byte = vobuAudioBytes(prev, rates) - balance;
  int64_t k = packHolding(prev, byte < 0 ? 0 : byte);
  if (k < 0) return 0;
  // A backward distance, marked by bit 15.
  uint32_t back = s[i] - (s[prevIndex] + audioPacks_[prev.firstAudio + uint32_t(k)].offset);
  return back <= 0x7FFF ? 0x8000 | back : 0;
}

// What the whole title tells of VOBU i: in the PCI its presentation times
// (to the end of its own pictures) and cell elapsed time; in the DSI its end
// and reference ends, its cell, and the times of the VOB's video.
bool TitleMuxer::patchCellAndTimes(uint32_t i, const std::vector<uint32_t>& cells, const uint8_t ends[16]) {
  const std::vector<uint32_t>& first = tables_.vobuFirstPicture;
  const uint64_t t = job_.timing.frameTicks;
  const uint32_t end = i + 1 < first.size() ? first[i + 1] : tables_.pictures;
  const auto after = std::upper_bound(cells.begin(), cells.end(), i);
  const uint32_t cell = uint32_t(after - cells.begin());
  const uint32_t elapsed = elapsedTimeBcd(first[i] - first[cells[cell - 1]], job_.timing);
  uint8_t pci[16] = {};
  putBe32(pci, uint32_t(PTS_ORIGIN + first[i] * t));
  putBe32(pci + 4, uint32_t(PTS_ORIGIN + end * t));
  putBe32(pci + 12, elapsed);
  uint8_t dsi[DSI_VIDEO_TIMES + 8 - DSI_VOBU_END] = {};
  std::memcpy(dsi, ends, 16);
  putBe16(dsi + (DSI_VOB_ID - DSI_VOBU_END), job_.vobId);
  dsi[DSI_CELL_ID - DSI_VOBU_END] = uint8_t(cell);
  putBe32(dsi + (DSI_CELL_ELAPSED - DSI_VOBU_END), elapsed);
  putBe32(dsi + (DSI_VIDEO_TIMES - DSI_VOBU_END), PTS_ORIGIN);
  putBe32(dsi + (DSI_VIDEO_TIMES + 4 - DSI_VOBU_END), uint32_t(PTS_ORIGIN + tables_.pictures * t));
  return patch(tables_.navSectors[i], PCI_VOBU_START_PTM, pci, sizeof pci) &&
         patch(tables_.navSectors[i], DSI_VOBU_END, dsi, sizeof dsi);
}

// The angle fields of VOBU i's NAV pack: the non-seamless angle jumps of the
// PCI and the interleaved-unit information of the DSI.
bool TitleMuxer::patchAngleNav(uint32_t i) {
  const std::vector<uint32_t>& s = tables_.navSectors;
  const uint32_t a = job_.angles.count;
  uint32_t words[MAX_ANGLES];
  angleNonSeamlessWords(words, s, i, a);
  uint8_t pci[4 * MAX_ANGLES];
  for (uint32_t j = 0; j < MAX_ANGLES; ++j) putBe32(pci + 4 * j, words[j]);
  if (!patch(s[i], PCI_ANGLE_JUMPS, pci, sizeof pci)) return false;
  uint8_t sml[DSI_SEAMLESS_BYTES];
  uint32_t endTime = PTS_ORIGIN + tables_.lastVobuPosition * job_.timing.frameTicks;
  angleSeamlessInfo(sml, s, i, a, tables_.totalSectors, endTime);
  return patch(s[i], DSI_SEAMLESS, sml, sizeof sml);
}

// The payload bytes of the title's audio up to the picture's end: LPCM to
// the sample, Layer II to the end of the audio frame that reaches past it.
uint64_t TitleMuxer::audioBytesDue() const {
  const uint64_t ticks = uint64_t(pictures_) * job_.timing.frameTicks;
  if (job_.audio == AudioKind::Lpcm) return (ticks * 8 + 14) / 15 * 4;  // 48,000 sample pairs in 90,000 ticks
  return (ticks + MPEG_FRAME_TICKS - 1) / MPEG_FRAME_TICKS * MPEG_FRAME_BYTES;
}

// Exactly `size` payload bytes of the source at time-line byte `position`
// into out: LPCM samples (silence past the input's end), the .mp2 file's
// bytes or the encoder's (silent frames past their end). *real: how many
// came from the source.
bool TitleMuxer::loadAudioPayload(const AudioSource& source, int size, uint64_t position, uint8_t* out,
                                  size_t* real) {
  size_t filled = 0;
  if (job_.audio == AudioKind::Lpcm) {
    long got = readSource(source, out, size_t(size));
    if (got < 0) return false;
    filled = size_t(got);
    toLpcmSamples(out, filled);
    std::memset(out + filled, 0, size_t(size) - filled);
    *real = filled;
    return true;
  }
  if (job_.audio == AudioKind::MpegFile) {
    long got = readSource(source, out, size_t(size));
    if (got < 0) return false;
    filled = size_t(got);
    if (filled < size_t(size)) {
      // A frame cut by the file's end becomes silence.
      uint64_t endPos = position + filled;
      filled -= size_t(endPos % MPEG_FRAME_BYTES);
      if (filled > size_t(got)) filled = 0;
    }
  } else {
    uint8_t pcm[4608];
    while (job_.layer2->pending(source.encoder) < size) {
      long got = readSource(source, pcm, sizeof pcm);
      if (got < 0) return false;
      if (got < 4) {
        if (source.angle >= 0 && !angleAudioEnded_[source.angle]) {
          angleAudioEnded_[source.angle] = true;
          loggerMessage(6, __LINE__, job_.logSource, MUX_MODULE_CODE, "audio of angle %d ended", source.angle + 1);
        }
        break;
      }
      if (job_.layer2->putSamples(source.encoder, reinterpret_cast<const int16_t*>(pcm), int(got / 4)) != 0)
        return fail(__LINE__, "Layer II encoder refused samples");
    }
    int have = job_.layer2->pending(source.encoder);
    int take = have < size ? have : size;
    if (take > 0) filled = size_t(job_.layer2->takeBytes(source.encoder, out, take));
  }
  if (filled < size_t(size)) fillSilentLayer2(out + filled, size_t(size) - filled, position + filled);
  *real = filled;
  return true;
}

bool TitleMuxer::fillAudioPack(const PackFill& f, const AudioSource& source) {
  uint8_t image[SECTOR];
  size_t real = 0;
  if (f.keep == f.size) {
    // The packet the first pass laid out takes its payload where it is; a
    // payload nothing real came for keeps the placeholder.
    const int at = job_.audio == AudioKind::Lpcm ? LPCM_HEADER : mpegPayloadOffset(f.first, f.size);
    if (!loadAudioPayload(source, f.size, f.position, image, &real)) return false;
    if (job_.audio == AudioKind::Lpcm) return real == 0 || patch(f.sector, uint32_t(at), image, real);
    return real == 0 || patch(f.sector, uint32_t(at), image, size_t(f.size));
  }
  // The audio ends inside this pack: its PES packet is written anew for the
  // bytes kept, the rest of the pack padding.
  size_t used = PACK_HEADER_BYTES;
  if (f.keep > 0) {
    int payload = f.keep;
    if (job_.audio == AudioKind::Lpcm) {
      // Samples kept too close to the pack's end for a padding packet behind
      // them are followed by silence to the end, as the first pass fills a
      // pack that full.
      const int room = SECTOR - LPCM_HEADER - f.keep;
      if (room > 0 && room < 8) payload = f.size;
      putLpcmHeader(image, f.packetIndex, lpcmPtsAfter(f.packetIndex), payload);
      image[LPCM_HEADER - 7] = uint8_t(0xA0 + f.stream);
      used = LPCM_HEADER;
    } else {
      // The header's stuffing takes up what a padding packet could not.
      used = size_t(putMpegHeader(image, f.first, f.keep, mpegPtsAfter(f.position)));
      image[PACK_HEADER_BYTES + 3] = uint8_t(0xC0 + f.stream);
    }
    if (!loadAudioPayload(source, f.keep, f.position, image + used, &real)) return false;
    std::memset(image + used + f.keep, 0, size_t(payload - f.keep));
    used += size_t(payload);
  }
  if (used < size_t(SECTOR)) putPadding(image + used, SECTOR - int(used));
  return patch(f.sector, PACK_HEADER_BYTES, image + PACK_HEADER_BYTES, size_t(SECTOR - PACK_HEADER_BYTES));
}

bool TitleMuxer::secondPass() {
  const VideoTiming& t = job_.timing;
  const std::vector<uint32_t>& s = tables_.navSectors;
  uint32_t count = uint32_t(s.size());
  bool audio = job_.audio != AudioKind::None;
  AudioSyncRates rates = titleAudioSyncRates(job_.audio, t);
  const uint32_t angles = angleBlock() ? job_.angles.count : 1;

  if (piece_ && io_.close(piece_) != 0) {
    piece_ = nullptr;
    return fail(__LINE__, "closing a VOB piece failed");
  }
  piece_ = nullptr;
  if (!openPiece(1, "rb+")) return false;
  pieceBase_ = 0;

  // One Layer II encoder for each stream, or for each angle of a block.
  struct Encoders {
    const Layer2Ops* ops;
    void* e[MAX_ANGLES] = {};
    ~Encoders() {
      for (void* x : e)
        if (x) ops->close(x);
    }
  } encoders{job_.layer2};
  const bool fill = audio && !job_.singlePassAudio;
  if (fill && job_.audio == AudioKind::MpegFromPcm) {
    for (uint32_t k = 0; k < (angleBlock() ? angles : audioStreams_); ++k) {
      encoders.e[k] = job_.layer2->open();
      if (!encoders.e[k]) return fail(__LINE__, "Layer II encoder could not be opened");
      if (angleBlock())
        loggerMessage(6, __LINE__, job_.logSource, MUX_MODULE_CODE, "Layer II encoder of angle %u opened", k + 1);
    }
  }
  for (uint32_t i = 0; i < count; ++i) angleSectors_[vobus_[i].angle].push_back(s[i]);

  // The cells as the whole title shows them: each chapter mark opens one at
  // the VOBU that holds it.
  const std::vector<uint32_t> cells =
      angleBlock() ? std::vector<uint32_t>{0}
                   : cellFirstVobus(job_.chapters, tables_.vobuFirstPicture, tables_.pictures, t.gopLength);

  const uint64_t due = audioBytesDue();
  // Audio shares placed on each time line before the VOBU at hand.
  int64_t placedShares[MAX_ANGLES] = {};
  uint32_t audioIndex[MAX_ANGLES] = {};
  uint64_t audioBytes[MAX_ANGLES] = {};  // payload bytes of each time line filled so far

  for (uint32_t i = 0; i < count; ++i) {
    const VobuRecord& v = vobus_[i];
    const uint32_t line = v.angle;
    writeBackBefore(s[i]);
    uint32_t next = i + 1 < count ? s[i + 1] : tables_.totalSectors;
    uint32_t vobuEnd = next - s[i] - 1;
    uint8_t ends[16];
    putBe32(ends, vobuEnd);
    // A reference picture that the VOBU lacks: the first ends with the VOBU,
    // further ones do not exist.
    for (uint32_t k = 0; k < REFS_PER_VOBU; ++k)
      putBe32(ends + 4 + 4 * k, k < v.refCount ? v.refs[k] - s[i] : k == 0 ? vobuEnd : 0);
    if (angleBlock()) {
      if (!patch(s[i], DSI_VOBU_END, ends, sizeof ends) || !patchAngleNav(i)) return false;
    } else if (!patchCellAndTimes(i, cells, ends)) {
      return false;
    }

    uint8_t tail[DSI_SEARCH_BYTES + DSI_AUDIO_SYNC_BYTES] = {};
    uint32_t words[42];
    if (angleBlock()) {
      // Search stays among the VOBUs of the angle.
      const std::vector<uint32_t>& own = angleSectors_[line];
      uint32_t local = angleLocalIndex(i, angles);
      searchInfo(words, own, local, SearchRange{0, uint32_t(own.size())});
    } else {
      searchInfo(words, s, i, searchRangeOf(i, cells, count));
    }
    for (int w = 0; w < 42; ++w) putBe32(tail + 4 * w, words[w]);
    if (audio) {
      // The audio placed ahead of the VOBU's start, against the audio due by then.
      const int64_t balance = placedShares[line] - rates.dueBefore(v.position);
      uint32_t sync = syncOffset(i, balance, rates);
      // Stream s's pack of a slot follows stream 0's by s sectors.
      for (uint32_t stream = 0; stream < audioStreams_; ++stream)
        putBe16(tail + DSI_SEARCH_BYTES + 2 * stream,
                sync == 0 ? 0 : sync & 0x8000 ? 0x8000 | ((sync & 0x7FFF) - stream) : sync + stream);
      placedShares[line] += vobuAudioBytes(v, rates);
    }
    if (!patch(s[i], DSI_SEARCH, tail, audio ? sizeof tail : size_t(DSI_SEARCH_BYTES))) return false;
    if (job_.menu && !patchHighlight(i)) return false;
    if (!fill) continue;

    for (uint32_t a = 0; a < v.audioCount; ++a) {
      const AudioPack& pack = audioPacks_[v.firstAudio + a];
      const uint32_t index = audioIndex[line]++;
      PackFill f{s[i] + pack.offset, int(pack.size), int(pack.size), index == 0, audioBytes[line], index, 0};
      // Audio packs placed ahead of the video's end that reach past the
      // picture's end keep only the audio up to it.
      if (!angleBlock() && audioBytes[line] + pack.size > due)
        f.keep = audioBytes[line] < due ? int(due - audioBytes[line]) : 0;
      for (uint32_t stream = 0; stream < audioStreams_; ++stream) {
        AudioSource source{stream, angleBlock() ? int(line) : -1, encoders.e[angleBlock() ? line : stream]};
        PackFill one = f;
        one.sector += stream;
        one.stream = stream;
        if (!fillAudioPack(one, source)) return false;
      }
      audioBytes[line] += uint64_t(pack.size);
    }
  }
  if (angleBlock())
    for (uint32_t k = 0; k < angles; ++k)
      if (encoders.e[k])
        loggerMessage(6, __LINE__, job_.logSource, MUX_MODULE_CODE, "Layer II encoder of angle %u closed", k + 1);
  return true;
}

// The packs of an appended job start at the first whole sector past the
// file's end; a partial sector left there is overwritten.
bool TitleMuxer::openAppending() {
  if (!job_.singleFile || !job_.tell) return fail(__LINE__, "appending needs one file and its tell function");
  if (!openPiece(1, "rb+")) return false;
  if (io_.seek(piece_, 0, 2) != 0) return fail(__LINE__, "seek to the end of the VOB failed");
  long size = job_.tell(piece_);
  if (size < 0) return fail(__LINE__, "the VOB's size is unknown");
  if (size / SECTOR > 0x7FFFFFFF / SECTOR) return fail(__LINE__, "the VOB is too large to append to");
  uint32_t first = uint32_t(size / SECTOR);
  if (io_.seek(piece_, int32_t(first) * SECTOR, 0) != 0) return fail(__LINE__, "seek in the VOB failed");
  loggerMessage(6, __LINE__, job_.logSource, MUX_MODULE_CODE, "appending at sector %u", first);
  tables_.firstSector = first;
  sectors_ = first;
  pieceSectors_ = first;
  return true;
}

void TitleMuxer::closeAll() {
  if (piece_) io_.close(piece_);
  if (video_) io_.close(video_);
  for (void*& a : audio_) {
    if (a) io_.close(a);
    a = nullptr;
  }
  piece_ = video_ = nullptr;
}

int TitleMuxer::run() {
  tables_ = TitleVobTables{};
  tables_.audio = job_.audio != AudioKind::None;
  if (!job_.vobPath || !job_.videoPath) return fail(__LINE__, "title VOB or video path missing"), -1;
  if (job_.timing.gopLength == 0 || job_.timing.frameTicks == 0 || job_.timing.rate100 == 0 ||
      job_.timing.framesPerSecond == 0)
    return fail(__LINE__, "video mode incomplete"), -1;
  if (job_.audio == AudioKind::MpegFromPcm && !job_.layer2)
    return fail(__LINE__, "no Layer II encoder for PCM audio"), -1;
  if (job_.singlePassAudio && job_.audio != AudioKind::Lpcm && job_.audio != AudioKind::None)
    return fail(__LINE__, "single-pass audio is LPCM only"), -1;
  if (angleBlock()) {
    const AngleLayout& a = job_.angles;
    // The NAV and IFO tables of an angle block count two VOBUs a unit.
    if (a.count < 2 || a.count > MAX_ANGLES) return fail(__LINE__, "angle count outside 2..9"), -1;
    if (a.unitPictures != 2 * job_.timing.gopLength) return fail(__LINE__, "angle unit is not two GOPs"), -1;
    if (job_.audio == AudioKind::MpegFile || job_.secondAudioPath)
      return fail(__LINE__, "an angle block takes one PCM input"), -1;
    // PCM bytes of one unit's pictures, whole sample pairs.
    unitPcmBytes_ = uint64_t(a.unitPictures) * 192000 * job_.timing.divisor / job_.timing.rate100 / 4 * 4;
  }
  if (job_.audio != AudioKind::None) {
    if (!job_.audioPath) return fail(__LINE__, "audio path missing"), -1;
    audioStreams_ = job_.secondAudioPath ? 2 : 1;
    // Checked before the first pass: a title must not come out silent
    // because its audio could not be read.
    for (uint32_t k = 0; k < audioStreams_; ++k) {
      audio_[k] = io_.open(k == 0 ? job_.audioPath : job_.secondAudioPath, "rb+", io_.user);
      if (!audio_[k]) return fail(__LINE__, "cannot open the audio input"), -1;
    }
  }
  tables_.audioStreams = audioStreams_;
  piecePath_ = job_.vobPath;
  if (job_.append ? !openAppending() : !openPiece(1, "wb+")) return -1;
  video_ = io_.open(job_.videoPath, "rb+", io_.user);
  if (!video_) return fail(__LINE__, "cannot open the video input"), -1;

  if (!firstPass()) return -1;
  int closed = io_.close(video_);
  video_ = nullptr;
  if (closed != 0) return fail(__LINE__, "closing the video input failed"), -1;
  tables_.pieces = uint32_t(pieceNumber_);
  if (tables_.navSectors.empty()) return fail(__LINE__, "video stream gave no VOBU"), -1;
  // Not an MPEG-2 video stream: no title and no menu can be made of it.
  if (tables_.pictures == 0 || pictureBeforeSequence_ || badPictureType_)
    return fail(__LINE__, "video input is no MPEG-2 video stream"), -1;
  if (angleBlock()) {
    // Every angle needs the same whole units: each VOBU one GOP on the grid.
    const uint32_t g = job_.timing.gopLength, count = uint32_t(vobus_.size());
    if (count % (2 * job_.angles.count) != 0) return fail(__LINE__, "angle block ends inside a round of units"), -1;
    for (uint32_t i = 0; i < count; ++i)
      if (vobus_[i].firstPicture != i * g) return fail(__LINE__, "angle unit VOBU off the GOP grid"), -1;
    if (tables_.pictures != count * g) return fail(__LINE__, "angle block ends with a short GOP"), -1;
    tables_.lastVobuPosition = vobus_.back().position;
  }
  if (!secondPass()) return -1;
  for (uint32_t k = 0; k < audioStreams_; ++k) {
    if (!audioRead_[k] || audioBytesRead_[k] > 0) continue;
    // The title keeps its audio packs, silent; the host learns of it.
    loggerMessage(4, __LINE__, job_.logSource, MUX_MODULE_CODE,
                  "audio input %u holds no samples: its packs stay silent", k + 1);
    ++tables_.inputWarnings;
  }
  if (piece_) {
    int c = io_.close(piece_);
    piece_ = nullptr;
    if (c != 0) return fail(__LINE__, "closing a VOB piece failed"), -1;
  }
  if (failed_) return -1;
  return replacesPieces() && !commitPieces() ? -1 : 0;
}

// Empty for a later piece of a path without a piece digit.
std::string TitleMuxer::pieceName(int number) const {
  std::string name = job_.vobPath;
  if (!job_.singleFile && !piecePath(name.data(), name.size(), number) && number > 1) name.clear();
  return name;
}

// Piece by piece, the new files take the final names; a rename that fails
// part-way leaves each piece whole, old or new, and the job failed.
bool TitleMuxer::commitPieces() {
  const int pieces = int(tables_.pieces);
  for (int k = 1; k <= pieces; ++k) {
    if (newPieces_[k].empty()) return fail(__LINE__, "a VOB piece was not written");
    const bool moved = dvdstep::placeNewFile(newPieces_[k], pieceName(k));
    newPieces_[k].clear();
    if (!moved) return fail(__LINE__, "cannot put a VOB piece in place");
  }
  if (job_.singleFile) return true;
  for (int k = pieces + 1; k <= 9; ++k) {
    const std::string stale = pieceName(k);
    if (stale.empty()) break;
    dvdstep::removeWhenPlaced(stale);
  }
  return true;
}

}  // namespace

FileOps stdioFileOps() { return {stdioOpen, stdioRead, stdioWrite, stdioClose, stdioSeek, 0}; }

bool piecePath(char* path, size_t length, int piece) {
  if (length <= 6 || piece < 1 || piece > 9) return false;
  char& digit = path[length - 5];
  if (digit < '0' || digit > '9') return false;
  digit = char('0' + piece);
  return true;
}

int muxTitleVob(const TitleMuxJob& job, TitleVobTables* tables) {
  if (!tables) return -1;
  try {
    auto muxer = std::make_unique<TitleMuxer>(job, tables);
    return muxer->run();
  } catch (const std::bad_alloc&) {
    // The job's tables and buffers come from the heap; short memory ends it.
    loggerMessage(3, __LINE__, job.logSource, MUX_MODULE_CODE, "no memory for the title tables");
    return -1;
  }
}

}  // namespace psmux
