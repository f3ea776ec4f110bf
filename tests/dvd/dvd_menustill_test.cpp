// Menu stills: libavcodec's MPEG-2 decoder and ffprobe read what we encode;
// FFmpeg's log lines reach the system log once per distinct format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "dvd_test_support.h"
#include "logger_capture.h"
#include "menuimg_codec.h"

namespace {

// Checks the menu still encoder from outside: synthetic pictures are packed as 32-bit pixels,
// encoded, and read back by libavcodec or an ffprobe process, with the luma compared to the source
// as a signal-to-noise ratio. Other tests compare encoded bytes directly or follow the still
// stored in a disc context. The log tests feed messages to ffmpegLogCallback and inspect the
// captured events. They reset the remembered formats and the capture before logging, since a
// format seen before is not forwarded again.
struct StillDeleter {
  void operator()(MenuStill* s) const { menuStillFree(s); }
};
using StillPtr = std::unique_ptr<MenuStill, StillDeleter>;

// Packs Y, U, V and 0xFF from the top byte down, so lumaPsnr gets the luma back with a shift by
// 24. Nothing masks the arguments, so each must lie in 0 to 255.
uint32_t yuva(int y, int u, int v) {
  return static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u) << 16 | static_cast<uint32_t>(v) << 8 | 0xFF;
}

// A test card: colour bars, a luma ramp, a checkerboard and a ring.
std::vector<uint32_t> testCard(int width, int height) {
  static const int bars[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                 {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
  std::vector<uint32_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      uint32_t& p = px[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)];
      if (r < height / 2) {
        // Integer scaling gives eight equal bars: at width 720 column 89 gives 712 / 720 = 0,
        // column 90 gives 1 and column 719 gives 7.
        const int* b = bars[c * 8 / width];
        p = yuva(b[0], b[1], b[2]);
      } else if (r < height * 5 / 8) {
        // Dividing by width - 1 makes the last column reach 235, the top of video-range luma; a
        // width of 1 would divide by zero.
        p = yuva(16 + c * 219 / (width - 1), 128, 128);
      } else if (r < height * 6 / 8) {
        p = ((c / 32 + r / 32) % 2) ? yuva(200, 128, 128) : yuva(40, 128, 128);
      } else {
        // The ring is centred in the bottom quarter. At 480 lines that quarter starts at row 360
        // and the centre is row 420, so a radius just under 60 still fits.
        int dx = c - width / 2, dy = r - height * 7 / 8;
        double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        p = d > 40 && d < 60 ? yuva(220, 90, 170) : yuva(90, 150, 110);
      }
    }
  }
  return px;
}

struct DecodedPicture {
  int frames = 0;
  int width = 0, height = 0;
  bool intra = false;
  std::vector<uint8_t> luma;
};

// Decodes the whole stream as one packet, then drains the decoder. frames counts the pictures that
// come out, while the other fields describe the last one.
DecodedPicture decodeStill(const MenuStill& still) {
  DecodedPicture out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // libavcodec may read past the end of a packet, so the copy carries the required zeroed padding.
  std::vector<uint8_t> copy(still.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(copy.data(), still.data, still.size);
  packet->data = copy.data();
  packet->size = static_cast<int>(still.size);
  auto take = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++out.frames;
      out.width = frame->width;
      out.height = frame->height;
      out.intra = frame->pict_type == AV_PICTURE_TYPE_I && frame->key_frame;
      out.luma.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
      // Rows are copied singly because linesize can exceed width; the packed result lets lumaPsnr
      // use one index for both pictures.
      for (int r = 0; r < frame->height; ++r)
        std::memcpy(out.luma.data() + static_cast<size_t>(r) * static_cast<size_t>(frame->width),
                    frame->data[0] + static_cast<size_t>(r) * static_cast<size_t>(frame->linesize[0]),
                    static_cast<size_t>(frame->width));
      av_frame_unref(frame);
    }
  };
  avcodec_send_packet(ctx, packet);
  take();
  // A null packet starts the drain. The decoder can hold a picture back for reordering until it
  // knows that nothing follows, so the first take() alone might find no frame.
  avcodec_send_packet(ctx, nullptr);
  take();
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

// Mean squared luma error in decibels against a peak of 255. The 35 dB asked for below allows a
// mean squared error of about 20.6. decoded must hold at least as many samples as source, which is
// why the caller asserts both dimensions first.
double lumaPsnr(const std::vector<uint8_t>& decoded, const std::vector<uint32_t>& source) {
  double sum = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    double d = static_cast<double>(decoded[i]) - static_cast<double>(source[i] >> 24);
    sum += d * d;
  }
  double mse = sum / static_cast<double>(source.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A null image asks for the default picture. The check is an EXPECT because gtest's ASSERT macros
// do not compile in a function that returns a value.
StillPtr encode(const DvdContext* disc, const DvdImage* image) {
  StillPtr still(menuStillNew());
  EXPECT_EQ(menuStillEncode(disc, image, still.get()), 0);
  return still;
}

TEST(MenuStill, OneIntraPictureCloseToTheCard) {
  for (bool ntsc : {false, true}) {
    ContextPtr disc = newContext();
    ASSERT_TRUE(disc);
    if (ntsc) dvdvSetVideoMode(disc.get(), 1);
    const int width = 720, height = ntsc ? 480 : 576;
    std::vector<uint32_t> card = testCard(width, height);
    DvdImage image{card.data(), static_cast<int16_t>(width), static_cast<int16_t>(height)};
    StillPtr still = encode(disc.get(), &image);
    ASSERT_GT(still->size, 4u);
    EXPECT_EQ(still->reserved, 0u);
    const uint8_t* end = still->data + still->size - 4;
    EXPECT_EQ(std::vector<uint8_t>(end, end + 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB7}));
    EXPECT_EQ(std::vector<uint8_t>(still->data, still->data + 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB3}))
        << "the stream opens with a sequence header";
    DecodedPicture picture = decodeStill(*still);
    EXPECT_EQ(picture.frames, 1);
    EXPECT_TRUE(picture.intra);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    double psnr = lumaPsnr(picture.luma, card);
    EXPECT_GE(psnr, 35.0) << (ntsc ? "NTSC" : "PAL");
    RecordProperty(ntsc ? "psnr_ntsc" : "psnr_pal", std::to_string(psnr));
  }
}

TEST(MenuStill, FfprobeSeesOneMpeg2Frame) {
  ContextPtr disc = newContext();
  std::vector<uint32_t> card = testCard(720, 576);
  DvdImage image{card.data(), 720, 576};
  StillPtr still = encode(disc.get(), &image);
  ASSERT_GT(still->size, 0u);
  auto path = std::filesystem::temp_directory_path() / ("menustill_" + std::to_string(getpid()) + ".m2v");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(still->data, 1, still->size, f);
  std::fclose(f);
  std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                        path.string() + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  std::string answer = std::fgets(line, sizeof line, p) ? line : "";
  pclose(p);
  std::filesystem::remove(path);
  // ffprobe may add empty columns after the ones asked for.
  EXPECT_EQ(answer.substr(0, 20), "mpeg2video,720,576,1") << answer;
  // The expected text is exactly 20 characters, so the next one must end the column; otherwise a
  // count such as 12 would pass the prefix check.
  EXPECT_TRUE(answer.size() == 20 || answer[20] == ',' || answer[20] == '\n') << answer;
}

TEST(MenuStill, DefaultPictureOfTheStandard) {
  for (bool ntsc : {false, true}) {
    ContextPtr disc = newContext();
    if (ntsc) dvdvSetVideoMode(disc.get(), 1);
    StillPtr still = encode(disc.get(), nullptr);
    ASSERT_GT(still->size, 4u);
    DecodedPicture picture = decodeStill(*still);
    EXPECT_EQ(picture.frames, 1);
    EXPECT_EQ(picture.width, 720);
    EXPECT_EQ(picture.height, ntsc ? 480 : 576);
  }
}

// Compares whole encoded streams: a pixel change the encoder ignores must leave every byte the
// same, and one it uses must change the output.
TEST(MenuStill, ChromaComesFromOddRowsOnly) {
  ContextPtr disc = newContext();
  const int width = 64, height = 33;  // odd: the last row is even and gives no chroma
  std::vector<uint32_t> base(static_cast<size_t>(width) * height, yuva(120, 128, 128));
  auto encodeBytes = [&](const std::vector<uint32_t>& px) {
    DvdImage image{px.data(), width, height};
    StillPtr still = encode(disc.get(), &image);
    return std::vector<uint8_t>(still->data, still->data + still->size);
  };
  std::vector<uint8_t> reference = encodeBytes(base);
  ASSERT_FALSE(reference.empty());

  std::vector<uint32_t> evenChroma = base;
  for (int r = 0; r < height; r += 2)
    for (int c = 0; c < width; ++c) evenChroma[static_cast<size_t>(r) * width + c] = yuva(120, 30, 220);
  EXPECT_EQ(encodeBytes(evenChroma), reference) << "even rows, the last one included, carry no chroma";

  std::vector<uint32_t> oddChroma = base;
  for (int c = 0; c < width; ++c) oddChroma[static_cast<size_t>(width) + c] = yuva(120, 30, 220);
  EXPECT_NE(encodeBytes(oddChroma), reference);

  std::vector<uint32_t> evenLuma = base;
  // Row 0 still supplies luma; only the chroma of even rows is ignored.
  for (int c = 0; c < width; ++c) evenLuma[c] = yuva(200, 128, 128);
  EXPECT_NE(encodeBytes(evenLuma), reference);
}

TEST(MenuStill, EmptyResultsAndTheTitleMenuCopy) {
  ContextPtr disc = newContext();
  // An image without pixels differs from no image: it encodes to an empty still with result 0,
  // while a null image gives the default picture.
  DvdImage noPixels{nullptr, 720, 576};
  StillPtr still = encode(disc.get(), &noPixels);
  EXPECT_EQ(still->size, 0u);
  EXPECT_EQ(still->data, nullptr);

  std::vector<uint32_t> card = testCard(720, 576);
  DvdImage image{card.data(), 720, 576};
  ASSERT_EQ(menuStillEncodeTitleMenu(disc.get(), &image), 0);
  ASSERT_GT(disc->titleMenuStillSize, 4u);
  EXPECT_EQ(disc->titleMenuStillData[disc->titleMenuStillSize - 1], 0xB7);
  // A still that encodes to nothing is a failure and leaves the disc without one.
  EXPECT_EQ(menuStillEncodeTitleMenu(disc.get(), &noPixels), -1);
  EXPECT_EQ(disc->titleMenuStillSize, 0u);
  EXPECT_EQ(disc->titleMenuStillData, nullptr);
  ASSERT_EQ(menuStillEncodeTitleMenu(disc.get(), nullptr), 0);
  EXPECT_GT(disc->titleMenuStillSize, 0u);
  // Clearing the background releases the encoded still.
  dvdvSetTitleMenuImage(disc.get(), nullptr);
  EXPECT_EQ(disc->titleMenuStillSize, 0u);
}

void forward(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ffmpegLogCallback(nullptr, level, format, args);
  va_end(args);
}

// FFmpeg lines are captured under this module code and repeat summaries under DVD_MODULE_CODE, so
// the two can be counted apart.
std::vector<LogEvent> forwarded() { return loggerCapturedFor(0xDEADFFFF); }

TEST(MenuStillLog, RepeatsAreCountedNotForwarded) {
  ffmpegLogReset();
  loggerCaptureClear();
  // The format string is what identifies a repeat: these calls give ten different texts, yet only
  // the first, with rate 0, gets through.
  for (int i = 0; i < 10; ++i) forward(AV_LOG_WARNING, "rate %d too low\n", i);
  ASSERT_EQ(forwarded().size(), 1u);
  EXPECT_EQ(forwarded()[0].text, "FFMPEG: rate 0 too low\n");
  EXPECT_EQ(forwarded()[0].file, "src\\menuimg_codec");
  EXPECT_TRUE(loggerCapturedFor(DVD_MODULE_CODE).empty());

  forward(AV_LOG_ERROR, "another %s\n", "line");
  auto all = loggerCaptured();
  // The new format releases the summary of the nine held-back lines, so the log holds the first
  // line, the summary and the new line.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].module, DVD_MODULE_CODE) << "the repeats are reported first";
  EXPECT_EQ(all[1].level, 6);
  EXPECT_EQ(all[1].file, "src\\menuimg_codec");
  EXPECT_EQ(all[2].text, "FFMPEG: another line\n");
}

TEST(MenuStillLog, LevelsShortFormatsAndLongFormats) {
  ffmpegLogReset();
  loggerCaptureClear();
  // The pairs test both sides of each boundary: levels up to FATAL map to 3, up to ERROR to 4, up
  // to WARNING to 6, and INFO to 7.
  struct Case {
    int ffmpegLevel;
    int level;
  } cases[] = {{AV_LOG_PANIC, 3}, {AV_LOG_FATAL, 3}, {AV_LOG_FATAL + 1, 4}, {AV_LOG_ERROR, 4},
               {AV_LOG_ERROR + 1, 6}, {AV_LOG_WARNING, 6}, {AV_LOG_WARNING + 1, 7}, {AV_LOG_INFO, 7}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs its own format, or it would be held back as a repeat.
    std::string format = "level case " + std::to_string(n++);
    forward(c.ffmpegLevel, format.c_str());
    ASSERT_FALSE(forwarded().empty());
    EXPECT_EQ(forwarded().back().level, c.level) << c.ffmpegLevel;
  }
  int before = static_cast<int>(forwarded().size());
  av_log_set_level(AV_LOG_DEBUG);
  forward(AV_LOG_VERBOSE, "verbose line");
  EXPECT_EQ(forwarded().back().level, 7);
  av_log_set_level(AV_LOG_INFO);
  forward(AV_LOG_VERBOSE, "above the current level");
  forward(AV_LOG_ERROR, "x");
  // Of the three calls since before was taken only the first counts: the second is above the level
  // in force, and the format "x" is too short to be forwarded.
  EXPECT_EQ(static_cast<int>(forwarded().size()), before + 1);

  std::string longFormat(3000, 'a');
  longFormat.replace(1010, 4, "%s!!");  // a conversion the cut would split
  forward(AV_LOG_ERROR, longFormat.c_str(), "arg");
  std::string text = forwarded().back().text;
  EXPECT_EQ(text.substr(0, 8), "FFMPEG: ");
  EXPECT_LE(text.size(), 8u + 1015u);
  // The same long format again is a repeat even though only its start was kept.
  size_t count = forwarded().size();
  forward(AV_LOG_ERROR, longFormat.c_str(), "arg");
  EXPECT_EQ(forwarded().size(), count);
}

TEST(MenuStillLog, TheCallbackLivesOnlyDuringAnEncoding) {
  ContextPtr disc = newContext();
  StillPtr still = encode(disc.get(), nullptr);
  // Resetting after the encoding discards what was logged during it and keeps this message from
  // being held back as a repeat. An ERROR line would be captured if the callback were still
  // installed.
  ffmpegLogReset();
  loggerCaptureClear();
  av_log(nullptr, AV_LOG_ERROR, "between encodings\n");
  EXPECT_TRUE(forwarded().empty());
}

}  // namespace
