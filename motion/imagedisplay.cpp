// Pictures on the GUI monitor: the image display that scales a picture to
// the display rectangle and draws it around the spare panels, and the
// software GOP display that decodes one stored field into it.
#include "imagedisplay.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "directory.h"
#include "displaygeometry.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "logger.h"
#include "opbridge.h"
#include "opbridgecommon.h"
#include "partition.h"
#include "qncommon/bytes.h"
#include "qnmsgq.h"
#include "qnvelmgui.h"
#include "softcodec.h"
#include "storelock.h"
#include "zxstublib.h"

namespace {

// Converts a picture to YUVA pixels and writes it to the monitor in one or more pieces. showImage
// converts, scales unless displayKind is 3, and hands the result to drawImagePiece, either whole
// or through drawAroundPanels, which picks each piece by moving the picture's crop corner.
// showSoftField decodes into ctx->decodeImage: at quality 9 the frame goes on through showImage,
// otherwise the field goes through the hardware decoder to vmDisplayBuffer. The images, the
// message queue and the user count live in the context, so startSoftDisplay must succeed before
// showSoftField, and the last endSoftDisplay frees them.
const char kSrc[] = "src\\vmimgdisp";

constexpr uint32_t GUI_FORMAT_YUVA = 2;
constexpr uint32_t GUI_IMAGE_BORROWED = 0x10000;
constexpr uint32_t GUI_IMAGE_ROWS_TWICE = 0x10;
constexpr uint32_t PIECE_FIELD = 0x1;
constexpr uint32_t PIECE_DEFAULT_TARGET = 0x2;
constexpr uint32_t DISPLAY_DEFAULT_MONITOR = 0x2;
constexpr uint32_t QUALITY_FLAG_FRAMES = 0x10;  // show both fields of a frame
constexpr int HARDWARE_WAIT_TICKS = 300;
constexpr int HARDWARE_QUEUE_MESSAGES = 50;
constexpr int HARDWARE_MESSAGE_BYTES = 32;
constexpr uint32_t HDFRAME_LOAD = 0x81;

// Logs before it sets errno, so nothing the logger does can replace the code the caller reads.
int fail(uint32_t err, int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  errno = static_cast<int>(err);
  return -1;
}

// The host callback is optional: without it displayKind keeps its last value.
void refreshDisplayKind(EngineContext* ctx) {
  using ConnectedMonitors = int (*)();
  void* fn = ctx->hostFunctions[HOST_CONNECTED_MONITORS];
  if (fn != nullptr) ctx->displayKind = static_cast<uint32_t>(reinterpret_cast<ConnectedMonitors>(fn)());
}

struct Panel {
  int x, y, w, h;  // x is the stored left edge (the host's x + 8)
};

Panel panelOf(const EngineContext* ctx, int i) {
  const uint16_t* p = ctx->sparePanels[i];
  return Panel{p[0], p[1], p[2], p[3]};
}

// Compares rows only, not columns; an empty panel never touches, and a display height of 0 counts
// as touched. With the display on rows 100 to 579, a panel at y 80 with height 40 ends on row 119
// and so touches.
bool panelTouchesDisplay(const EngineContext* ctx, const Panel& p) {
  if (p.w == 0 || p.h == 0) return false;
  if (ctx->displayHeight == 0) return true;
  const int top = ctx->displayY, bottom = ctx->displayY + ctx->displayHeight - 1;
  const int last = p.y + p.h - 1;
  return (p.y >= top && p.y <= bottom) || (last >= top && last <= bottom);
}

// The picture drawn in horizontal bands that leave the touching panels
// (one or two, upper first) uncovered; h counts picture rows still to draw.
void drawAroundPanels(EngineContext* ctx, OpImage* picture, const Panel* panels, int count, uint32_t mode) {
  const int dx = ctx->displayX, dy = ctx->displayY;
  const int right = ctx->displayX + ctx->displayWidth;
  const int pw = picture->width;
  int remaining = picture->height;
  // A full-width strip. The height is clamped to 0 to remaining, so a panel that starts at or
  // above the display top gives an empty band, which drawImagePiece drops.
  auto band = [&](int y, int height, int cropY) {
    height = std::max(0, std::min(remaining, height));
    picture->cropX = 0;
    picture->cropY = static_cast<int16_t>(std::max(0, cropY));
    drawImagePiece(ctx, picture, dx, y, pw, height, mode);
    remaining -= height;
  };
  // The strips left and right of one panel, both on the same picture rows, so remaining drops only
  // once. A panel that starts above the display counts only from the display top: with dy 50, a
  // panel at y 20 of height 60 leaves 30 rows.
  auto beside = [&](const Panel& p) {
    const bool startsAbove = p.y < dy;
    const int y = startsAbove ? dy : p.y;
    const int height = std::max(0, std::min(remaining, startsAbove ? p.y - dy + p.h : p.h));
    picture->cropY = static_cast<int16_t>(std::max(0, p.y - dy));
    picture->cropX = 0;
    drawImagePiece(ctx, picture, dx, y, p.x - dx, height, mode);
    const int rightEdge = p.x + p.w;
    const int rightWidth = right - rightEdge;
    // The right strip is taken from the picture's right end: a picture 720 wide at x 0 with a
    // panel from 100 to 300 gives a strip of 420 columns cropped from column 300.
    picture->cropX = static_cast<int16_t>(std::max(0, pw - rightWidth));
    drawImagePiece(ctx, picture, rightEdge, y, rightWidth, height, mode);
    remaining -= height;
  };
  const Panel& upper = panels[0];
  band(dy, upper.y - dy, 0);
  beside(upper);
  const Panel* lowest = &upper;
  if (count == 2) {
    const Panel& lower = panels[1];
    const int between = upper.y + upper.h;
    band(between, lower.y - between, between - dy);
    beside(lower);
    lowest = &lower;
  }
  // What is left belongs below the lowest panel and comes from the picture's last rows. For 480
  // rows and a panel at row 100 of height 50, the band takes 100 and the panel 50, so 330 rows are
  // drawn from picture row 150.
  const int rest = std::max(0, remaining);
  picture->cropX = 0;
  picture->cropY = static_cast<int16_t>(std::max(0, picture->height - rest));
  drawImagePiece(ctx, picture, dx, lowest->y + lowest->h, pw, rest, mode);
  remaining -= rest;
  picture->cropX = picture->cropY = 0;
}

void freeDisplayImages(EngineContext* ctx) {
  for (OpImage** image : {&ctx->decodeImage, &ctx->fieldImage, &ctx->displayImage, &ctx->outputImage}) {
    opFreeImage(*image);
    *image = nullptr;
  }
}

// Without a border height, or with the native size snapped, the image keeps the crop it was
// allocated with. A border taller than the image is taken as frame rows and halved: 480 becomes
// 240 for an image of 243 rows.
void setCropWindow(OpImage* image, const EngineContext* ctx) {
  if (ctx->nativeSizeSnapped != 0 || ctx->borderHeight == 0) return;
  int height = ctx->borderHeight;
  if (height > image->height) height /= 2;
  image->cropX = static_cast<int16_t>(ctx->borderX);
  image->cropY = static_cast<int16_t>(ctx->borderY);
  image->cropWidth = static_cast<int16_t>(ctx->borderWidth);
  image->cropHeight = static_cast<int16_t>(height);
}

// Undoes a partial start. The user count returns to 0, so the next startSoftDisplay builds
// everything again; err arrives by value, so the cleanup cannot change an errno passed in.
int startFailed(EngineContext* ctx, uint32_t err, int line) {
  freeDisplayImages(ctx);
  if (ctx->hardwareDisplayQueue != 0) {
    msgQDelete(ctx->hardwareDisplayQueue);
    ctx->hardwareDisplayQueue = 0;
  }
  ctx->softDisplayUsers = 0;
  return fail(err, line);
}

// One field made from a frame: the rows of the other field are covered by
// the row of this field next to them.
void keepOneField(OpImage* image, int parity) {
  const size_t row = image->bytesPerRow;
  const size_t bytes = static_cast<size_t>(image->width) * image->bytesPerPixel;
  // Parity 1 copies rows 0, 2, 4 down onto 1, 3, 5; parity 2 copies rows 1, 3, 5 up onto 0, 2, 4.
  // With an odd height and parity 1 the last row has no partner and is skipped.
  for (int r = parity == 1 ? 0 : 1; r < image->height; r += 2) {
    const int target = parity == 1 ? r + 1 : r - 1;
    if (target < 0 || target >= image->height) continue;
    std::memcpy(image->data + target * row, image->data + r * row, bytes);
  }
}

int decodeHdFrame(EngineContext* ctx, uint32_t field) {
  const uint32_t frame = field / 2;
  const uint32_t stored = vmGetGOPBufferLength(ctx, frame, HDFRAME_LOAD);
  // The size is checked before the load, because vmLoadGOPAV is not told how large the buffer is.
  if (stored > ctx->gopBufferSize) return fail(0x1E, __LINE__);
  // The buffer is reused between loads; clearing the header keeps words of an earlier GOP from
  // being read as this one's.
  std::memset(ctx->gopBuffer, 0, GOP_HEADER_BYTES);
  if (vmLoadGOPAV(ctx, frame, ctx->gopBuffer, HDFRAME_LOAD) != 0) return fail(0x20, __LINE__);
  uint8_t* data = gopData(ctx->gopBuffer);
  const uint32_t length = qn::le32At(ctx->gopBuffer + GOP_HEADER_DATA_LENGTH);
  // The stored length word is untrusted: the decoder reads only what was loaded.
  if (length > stored - static_cast<uint32_t>(data - ctx->gopBuffer)) return fail(0x20, __LINE__);
  if (softGopDecode(ctx, ctx->decodeImage, data, length, 0) != 0) return fail(0x21, __LINE__);
  return 0;
}

// A DV field goes to the hardware decoder, the only DV decoder there is.
int decodeDvField(EngineContext* ctx, uint32_t field) {
  uint8_t* data = nullptr;
  uint32_t offset = 0;
  {
    // As a load: saves change entries and write their sectors under this mutex.
    StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
    EntryLocation where{};
    // A video GOP spans 12 fields, or 6 frames: field 29 is in GOP 2, frame 2 of it, second field.
    if (lookupEntry(ctx, field / 12, KIND_VIDEO, &where) != 0) return fail(1, __LINE__);
    const uint32_t blocks = entryBlocks(where.entry);
    if (blocks == 0) return fail(2, __LINE__);
    if (blocks * VIDEO_BLOCK_BYTES > ctx->gopBufferSize) return fail(3, __LINE__);
    initVideoGopHeader(ctx, ctx->gopBuffer);
    // No stored header is read here; the one initialised in the buffer supplies the length that
    // the frames are offset by.
    const uint32_t headerLength = qn::le16At(ctx->gopBuffer + GOP_HEADER_LENGTH);
    offset = ((field % 12) / 2) * ctx->dvFrameSize + headerLength;
    // Reads start on a sector boundary, so the bytes skipped in the first sector are added before
    // rounding up. With a 512-byte header and 120,000-byte frames, frame 2 begins at 240,512:
    // sector 469, byte 384, and 236 sectors cover it.
    const uint32_t sectors = (ctx->dvFrameSize + 511 + offset % 512) / 512;
    data = gopData(ctx->gopBuffer);
    if (static_cast<size_t>(data - ctx->gopBuffer) + static_cast<size_t>(sectors) * 512 > ctx->gopBufferSize)
      return fail(4, __LINE__);
    if (readSectors(ctx->partition, data, entryAddress(where.entry) + offset / 512, sectors) != 0)
      return fail(4, __LINE__);
  }
  // The lock ended with the block above, so decoding and the wait below do not hold up saves.
  const uint8_t* dvFrame = data + offset % 512;
  if (ctx->softDisplayFlags & 1) vmCheckSoftCodec(ctx);
  if (ctx->softwareOnlyModel) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  OpImage* image = ctx->decodeImage;
  const uint32_t frameBytes = image->bytesPerRow * static_cast<uint32_t>(image->height);
  if (mxDecodeGOPPIO2(1, dvFrame, ctx->dvFrameSize, image->data, frameBytes) == -1) return fail(6, __LINE__);
  int32_t message[HARDWARE_MESSAGE_BYTES / 4];
  do {
    // A timeout or a message too short for its first word ends the wait as a failure. Messages
    // whose first word is not -1 are passed over, and each receive gets the full tick limit again.
    if (msgQReceive(ctx->hardwareDisplayQueue, message, sizeof message, HARDWARE_WAIT_TICKS) < 4)
      return fail(7, __LINE__);
  } while (message[0] != -1);
  // The decoded frame holds its two fields one after the other, so an odd field starts fieldBytes
  // in.
  return vmDisplayBuffer(ctx, image->data + ctx->fieldBytes * (field % 2));
}

}  // namespace

void drawImagePiece(EngineContext* ctx, const OpImage* image, int x, int y, int w, int h, uint32_t mode) {
  // Sizes are tested as 16-bit values, so 32,768 turns negative and is dropped along with empty
  // pieces.
  if (static_cast<int16_t>(w) < 1 || static_cast<int16_t>(h) < 1) return;
  if (image == nullptr || image->type != OP_IMAGE_YUVA) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  const uint8_t* pixels = image->data;
  uint32_t bytesPerRow = image->bytesPerRow;
  uint32_t* copy = nullptr;
  // At exactly the picture's size the pixels are borrowed directly and the crop corner is ignored.
  // The copy starts zeroed, so any part beyond the picture's edge stays zero.
  if (image->width != w || image->height != h) {
    // A piece smaller than the picture: its rows and columns from the crop
    // corner, as far as the picture reaches.
    copy = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w) * h, 4));
    if (copy == nullptr) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return;
    }
    const int x0 = std::max<int>(0, image->cropX), y0 = std::max<int>(0, image->cropY);
    const int columns = std::max(0, std::min(w, image->width - x0));
    for (int r = 0; columns > 0 && r < h && y0 + r < image->height; ++r)
      std::memcpy(copy + static_cast<size_t>(r) * w, image->data + static_cast<size_t>(y0 + r) * image->bytesPerRow + x0 * 4,
                  static_cast<size_t>(columns) * 4);
    pixels = reinterpret_cast<const uint8_t*>(copy);
    bytesPerRow = static_cast<uint32_t>(w) * 4;
  }
  // A 4 by 4 image serves only as a shell: its pointer and sizes are swapped for the picture's
  // during the write.
  GuiImage* gui = vgAllocImage(GUI_FORMAT_YUVA, 4, 4);
  if (gui == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    std::free(copy);
    return;
  }
  void* own = gui->data;
  const uint32_t ownRow = gui->bytesPerRow;
  const uint16_t ownWidth = gui->width, ownHeight = gui->height;
  gui->data = const_cast<uint8_t*>(pixels);
  gui->width = static_cast<uint16_t>(w);
  gui->height = static_cast<uint16_t>(h);
  gui->bytesPerRow = bytesPerRow;
  gui->flags |= GUI_IMAGE_BORROWED;
  if (mode & PIECE_FIELD) gui->flags |= GUI_IMAGE_ROWS_TWICE;
  const VgHandle target = (mode & PIECE_DEFAULT_TARGET) == 0 && ctx->displayKind == 3 ? 1 : 0;
  vgWriteImage(target, gui, x, y);
  // The shell gets its own buffer and sizes back before it is freed, so the toolkit never frees
  // the borrowed pixels. The copy goes last, when nothing points to it.
  gui->data = own;
  gui->bytesPerRow = ownRow;
  gui->width = ownWidth;
  gui->height = ownHeight;
  vgFreeImage(gui);
  std::free(copy);
}

int showImage(EngineContext* ctx, OpImage* image, uint32_t flags, OpImage* scaleTarget) {
  Panel touching[2];
  int count = 0;
  for (int i = 0; i < 2; ++i) {
    const Panel p = panelOf(ctx, i);
    if (panelTouchesDisplay(ctx, p)) touching[count++] = p;
  }
  int monitor = (flags & DISPLAY_DEFAULT_MONITOR) == 0 && ctx->displayKind == 3 ? vgGetPanelMonitor(1)
                                                                                 : vgGetDefaultMonitor();
  if (monitor < 0) monitor = vgGetDefaultMonitor();
  OpImage* picture = opConvertImage(image, OP_IMAGE_YUVA, 3);
  if (picture == nullptr) return fail(static_cast<uint32_t>(errno), __LINE__);
  bool pictureKept = false;
  if (ctx->displayKind != 3 && (picture->width != ctx->displayWidth || picture->height != ctx->displayHeight)) {
    // The scale fills every pixel of its target: one kept at the display
    // size serves field after field.
    pictureKept = scaleTarget != nullptr && scaleTarget->type == OP_IMAGE_YUVA &&
                  scaleTarget->width == ctx->displayWidth && scaleTarget->height == ctx->displayHeight;
    OpImage* scaled =
        pictureKept ? scaleTarget : opAllocImage(ctx->displayWidth, ctx->displayHeight, OP_IMAGE_YUVA, 0);
    if (scaled == nullptr || opScaleImage(picture, scaled, 0) != 0) {
      // A kept target belongs to the caller and must not be freed here, on failure or at the end.
      if (!pictureKept) opFreeImage(scaled);
      opFreeImage(picture);
      return fail(static_cast<uint32_t>(errno), __LINE__);
    }
    opFreeImage(picture);
    picture = scaled;
  }
  // A picture this flat is taken as a single field: 720 by 243 gives 0.34 and has its rows
  // doubled, while 720 by 486 gives 0.68 and does not.
  const uint32_t mode =
      picture->width > 0 && static_cast<double>(picture->height) / picture->width < 0.41 ? PIECE_FIELD : 0;
  if (count == 0) {
    drawImagePiece(ctx, picture, ctx->displayX, ctx->displayY, picture->width, picture->height, mode);
  } else {
    if (count == 1 && touching[0].w == 0) touching[0] = panelOf(ctx, 0);
    // drawAroundPanels works from top to bottom and needs the upper panel first.
    if (count == 2 && touching[1].y < touching[0].y) std::swap(touching[0], touching[1]);
    // One panel means four pieces and two panels mean seven; refresh is held off until they are
    // all written.
    vgDisableRefresh(monitor);
    drawAroundPanels(ctx, picture, touching, count, mode);
    vgEnableRefresh(monitor);
  }
  if (!pictureKept) opFreeImage(picture);
  return 0;
}

int startSoftDisplay(EngineContext* ctx, uint32_t flags) {
  refreshDisplayKind(ctx);
  // Only the first user allocates; later ones just raise the count, and their flags are not used.
  if (++ctx->softDisplayUsers > 1) return 0;
  // Cleared first because startFailed frees all four pointers, whichever step fails.
  ctx->decodeImage = ctx->fieldImage = ctx->displayImage = ctx->outputImage = nullptr;
  ctx->hardwareDisplayQueue = 0;
  if (ctx->codecHardware == 0 && (flags & 1) == 0) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    flags |= 1;
  }
  // Kept so that endSoftDisplay knows whether the hardware path was set up; bit 0 means it was
  // not.
  ctx->softDisplayFlags = flags;
  OpImage* decode = opAllocImage(ctx->fieldWidth, 2 * ctx->fieldHeight, OP_IMAGE_UYVY, 4);
  if (decode == nullptr) return startFailed(ctx, 0x1E, __LINE__);
  ctx->decodeImage = decode;
  setCropWindow(decode, ctx);
  // In UYVY, 0x80 in every byte is mid-grey, so the image has a neutral content before the first
  // decode.
  std::memset(decode->data, 0x80, static_cast<size_t>(decode->bytesPerRow) * decode->height);
  if ((ctx->aspectCorrectionMode & 2) != 0 || decode->width != ctx->displayWidth ||
      decode->height != ctx->displayHeight) {
    ctx->fieldImage = opAllocImage(decode->width, decode->height, OP_IMAGE_YUVA, 4);
    if (ctx->fieldImage == nullptr) return startFailed(ctx, 31, __LINE__);
    setCropWindow(ctx->fieldImage, ctx);
    ctx->displayImage = opAllocImage(ctx->displayWidth, ctx->displayHeight, OP_IMAGE_YUVA, 0);
    if (ctx->displayImage == nullptr) return startFailed(ctx, 32, __LINE__);
    ctx->outputImage = opAllocImage(ctx->displayWidth, ctx->displayHeight, OP_IMAGE_UYVY, 0);
    if (ctx->outputImage == nullptr) return startFailed(ctx, 33, __LINE__);
  }
  if ((flags & 1) == 0) {
    if (ctx->softwareOnlyModel) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    ctx->hardwareDisplayQueue = msgQCreate(HARDWARE_QUEUE_MESSAGES, HARDWARE_MESSAGE_BYTES, 0);
    if (ctx->hardwareDisplayQueue == 0) return startFailed(ctx, 6, __LINE__);
    // The queue must exist first, since the decoder is given its handle and decodeDvField waits on
    // it for messages.
    if (mxDecodeGOPPIOInit2(ctx->hardwareDisplayQueue) == -1) return startFailed(ctx, 8, __LINE__);
  }
  if (acquireSharedDecoder(ctx) != 0) return startFailed(ctx, static_cast<uint32_t>(errno), __LINE__);
  return 0;
}

int endSoftDisplay(EngineContext* ctx) {
  if (ctx->softDisplayUsers == 0) return fail(1, __LINE__);
  if (--ctx->softDisplayUsers > 0) return 0;
  releaseSharedDecoder(ctx);
  if ((ctx->softDisplayFlags & 1) == 0) {
    if (ctx->softwareOnlyModel) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    // The hardware decoder is shut down before its queue is deleted, the reverse of the start.
    mxDecodeGOPPIOExit2();
    msgQDelete(ctx->hardwareDisplayQueue);
    ctx->hardwareDisplayQueue = 0;
  }
  freeDisplayImages(ctx);
  return 0;
}

int showSoftField(EngineContext* ctx, uint32_t field, uint32_t mode3D, uint32_t outputMode3D) {
  if (ctx->softDisplayUsers == 0 || ctx->decodeImage == nullptr) return fail(1, __LINE__);
  // Even fields are parity 1 and odd fields parity 2: field 7 is frame 3 with parity 2, so
  // keepOneField keeps its odd rows.
  int parity = (field & 1) ? 2 : 1;
  if (ctx->quality == 9) {
    if (decodeHdFrame(ctx, field) != 0) return -1;
  } else {
    // A DV field is shown by the hardware path through the overlay.
    return decodeDvField(ctx, field);
  }
  OpImage* image = ctx->decodeImage;
  image->mode3D = static_cast<uint8_t>(mode3D);
  if (outputMode3D != 0) {
    // The 3D picture is only temporary; after the copy, the steps below go on with the decode
    // image.
    OpImage* made = opCreateImage3D(image, image->type, outputMode3D);
    if (made == nullptr) return fail(0x21, __LINE__);
    const int copied = opCopyImageData(made, image);
    opFreeImage(made);
    if (copied != 0) return fail(0x21, __LINE__);
  }
  if ((ctx->qualityFlags & QUALITY_FLAG_FRAMES) == 0) keepOneField(image, parity);
  // displayImage is null when the start found the sizes equal; showImage then allocates its own
  // target if it has to scale.
  if (showImage(ctx, image, 0, ctx->displayImage) != 0) return -1;
  return 0;
}

extern "C" int32_t vmDisplayImage(EngineHandle engine, OpImage* image, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  // The monitor setup may have changed since the last call, and displayKind decides both scaling
  // and target.
  refreshDisplayKind(ctx);
  return showImage(ctx, image, flags);
}
