#include "photo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "gopfixture.h"
#include "logger_capture.h"
#include "opbridgecommon.h"
#include "partition.h"
#include "vmotion.h"

namespace {

struct Sample {
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> decoded;  // Pillow's samples, components per pixel
  int width = 0, height = 0, components = 0;
};

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The photos Pillow made and decoded, made once for the whole suite.
const std::map<std::string, Sample>& samples() {
  static const std::map<std::string, Sample> all = [] {
    std::map<std::string, Sample> out;
    const std::string folder = (std::filesystem::temp_directory_path() / ("vmphoto" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    const std::string command = std::string(std::getenv("QN_PYTHON")) + " " + std::getenv("QN_SOURCE_DIR") +
                                "/tests/motion/photo_fixture.py " + folder;
    FILE* p = popen(command.c_str(), "r");
    char name[64];
    int w = 0, h = 0, c = 0;
    while (p != nullptr && std::fscanf(p, "%63s %d %d %d", name, &w, &h, &c) == 4) {
      Sample s{readAll(folder + "/" + name + ".jpg"), readAll(folder + "/" + name + ".raw"), w, h, c};
      out[name] = s;
    }
    if (p != nullptr) pclose(p);
    std::filesystem::remove_all(folder);
    return out;
  }();
  return all;
}

const Sample& sample(const std::string& name) {
  static const Sample none;
  auto it = samples().find(name);
  return it == samples().end() ? none : it->second;
}

uint32_t pixel(const OpImage* image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image->data + static_cast<size_t>(y) * image->bytesPerRow + 4u * x, 4);
  return v;
}

// Every pixel against Pillow's decode: Y, U, V in bits 31-8, alpha opaque;
// grey samples with U and V at 0x80.
void expectLikePillow(const OpImage* image, const Sample& s) {
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->type, OP_IMAGE_YUVA);
  ASSERT_EQ(image->width, s.width);
  ASSERT_EQ(image->height, s.height);
  int wrong = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint8_t* in = s.decoded.data() + (static_cast<size_t>(y) * s.width + x) * s.components;
      const uint32_t u = s.components == 3 ? in[1] : 0x80, v = s.components == 3 ? in[2] : 0x80;
      const uint32_t want = static_cast<uint32_t>(in[0]) << 24 | u << 16 | v << 8 | 0xFF;
      if (pixel(image, x, y) != want && wrong++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << pixel(image, x, y) << " not " << want;
    }
  EXPECT_EQ(wrong, 0);
}

class Photos : public GopStore {
 protected:
  int32_t save(const std::vector<uint8_t>& data) {
    return vmSavePhoto(ctx(), data.data(), static_cast<uint32_t>(data.size()));
  }
};

}  // namespace

TEST_F(Photos, StoredPhotosDecodeAsPillowDecodesThem) {
  for (const char* name : {"color420", "color444progressive", "gray", "padded"}) {
    SCOPED_TRACE(name);
    const Sample& s = sample(name);
    ASSERT_FALSE(s.jpeg.empty());
    const int32_t photo = save(s.jpeg);
    ASSERT_GE(photo, 0);
    const uint8_t* e = entry(DIR_PHOTO, static_cast<uint32_t>(photo));
    EXPECT_EQ(entryCount(e), 6) << "a photo holds 6 references";
    OpImage* image = vmGetPhoto(ctx(), static_cast<uint32_t>(photo), 0);
    expectLikePillow(image, s);
    opFreeImage(image);

    // The size alone: the image is there, its pixels are not decoded.
    OpImage* sized = vmGetPhoto(ctx(), static_cast<uint32_t>(photo), 1);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->width, s.width);
    EXPECT_EQ(sized->height, s.height);
    EXPECT_EQ(pixel(sized, s.width / 2, s.height / 2), 0u);
    opFreeImage(sized);
  }
}

TEST_F(Photos, LongPhotoKeepsItsTailAsSideData) {
  const Sample& s = sample("padded");
  ASSERT_EQ(s.jpeg.size(), 9000000u);
  const int32_t photo = save(s.jpeg);
  ASSERT_GE(photo, 0);
  const uint8_t* e = entry(DIR_PHOTO, static_cast<uint32_t>(photo));
  EXPECT_EQ(entryFlags(e), 0x88);
  EXPECT_EQ(entryBlocks(e), 254);
  auto h = stored(entryAddress(e), 512);
  EXPECT_EQ(h["magic"], "GP");
  EXPECT_EQ(h["header"], "32");
  EXPECT_EQ(h["data"], std::to_string(0x7E8000));
  EXPECT_EQ(h["stored"], std::to_string(254 * 32768));
  EXPECT_EQ(h["side"], "709696");
  EXPECT_EQ(h["address"], "0");
  EXPECT_EQ(h["reserved_zero"], "1");

  std::vector<uint8_t> back(9000000 + 16, 0xA5);
  EXPECT_EQ(vmLoadPhoto(ctx(), static_cast<uint32_t>(photo), back.data(), 9000000), 9000000);
  EXPECT_TRUE(std::equal(s.jpeg.begin(), s.jpeg.end(), back.begin()));
  EXPECT_EQ(back[9000000], 0xA5);

  // A short maximum: that many bytes from the GOP, nothing of the side data.
  std::fill(back.begin(), back.end(), 0xA5);
  EXPECT_EQ(vmLoadPhoto(ctx(), static_cast<uint32_t>(photo), back.data(), 1000), 1000);
  EXPECT_TRUE(std::equal(s.jpeg.begin(), s.jpeg.begin() + 1000, back.begin()));
  EXPECT_EQ(back[1000], 0xA5);
  // A maximum reaching into the side data takes only what it allows.
  EXPECT_EQ(vmLoadPhoto(ctx(), static_cast<uint32_t>(photo), back.data(), 0x7E8000 + 10), 0x7E8000 + 10);
  EXPECT_TRUE(std::equal(s.jpeg.begin(), s.jpeg.begin() + 0x7E8000 + 10, back.begin()));
  EXPECT_EQ(back[0x7E8000 + 10], 0xA5);

  // Deleting the only photo frees its entry, its cluster and its side data.
  const uint32_t c = entryCluster(e);
  const SectorAddress a = splitSector(entryAddress(e));
  ASSERT_EQ(vmDeletePhoto(ctx(), static_cast<uint32_t>(photo)), 0);
  EXPECT_EQ(store_.cluster(c).entries, 0u);
  EXPECT_EQ(store_.cluster(c).kind, 0);
  EXPECT_EQ(entryFlags(e) & KIND_PHOTO, 0);
  EXPECT_EQ(pfFileRead(ctx()->partition, back.data(), a.low, a.high, 1), -1);
  EXPECT_EQ(vmLoadPhoto(ctx(), static_cast<uint32_t>(photo), back.data(), 100), -1);
}

TEST_F(Photos, PhotoFillingItsLastBlockLeavesTheNextOneAlone) {
  // 32,736 bytes and the header fill one block exactly.
  std::vector<uint8_t> first(32736, 0x11), second(5000, 0x22), exact(32736, 0x33);
  ASSERT_EQ(save(first), 0);
  ASSERT_EQ(save(second), 1);
  ASSERT_EQ(entryAddress(entry(DIR_PHOTO, 1)), 64u);
  ASSERT_EQ(vmDeletePhoto(ctx(), 0), 0);
  ASSERT_EQ(save(exact), 0);
  ASSERT_EQ(entryAddress(entry(DIR_PHOTO, 0)), 0u);
  std::vector<uint8_t> back(5000);
  EXPECT_EQ(vmLoadPhoto(ctx(), 1, back.data(), 5000), 5000);
  EXPECT_EQ(back, second);
  back.assign(32736, 0);
  EXPECT_EQ(vmLoadPhoto(ctx(), 0, back.data(), 32736), 32736);
  EXPECT_EQ(back, exact);

  // A second reference keeps the photo through one delete.
  ASSERT_EQ(vmAllocFramesAV(ctx(), 6, 6, KIND_PHOTO), 0);
  ASSERT_EQ(vmDeletePhoto(ctx(), 1), 0);
  EXPECT_EQ(vmLoadPhoto(ctx(), 1, back.data(), 10), 10);
  EXPECT_EQ(vmDeletePhoto(ctx(), 99999), -1);
}

TEST_F(Photos, EntriesThatMayNotBeReadAreRefused) {
  const Sample& s = sample("gray");
  ASSERT_EQ(save(s.jpeg), 0);
  std::vector<uint8_t> sector(512, 0);
  ASSERT_EQ(pfRead(ctx()->partition, sector.data(), 0, 0, 1), 0);
  std::vector<uint8_t> badMagic = sector, longHeader = sector, longData = sector, hugeSide = sector;
  badMagic[1] = 'V';
  GopStore::put16(longHeader, 2, 600);
  GopStore::put32(longData, 4, 32768);  // more than the entry's one block
  GopStore::put32(hugeSide, 16, 0xFFFFFFF0);

  struct Case {
    const char* what;
    uint8_t flags;
    uint16_t refs;
    uint8_t blocks;
    const std::vector<uint8_t>* header;
  } cases[] = {
      {"newly written", 0x84, 0, 1, &sector},
      {"claimed", 0x90, 0, 1, &sector},
      {"no references", 0x80, 0, 1, &sector},
      {"no blocks", 0x80, 6, 0, &sector},
      {"another kind", 0x81, 6, 1, &sector},
      {"not a photo header", 0x80, 6, 1, &badMagic},
      {"header past its sector", 0x80, 6, 1, &longHeader},
      {"data past the entry", 0x80, 6, 1, &longData},
      {"side data without its flag", 0x80, 6, 1, &hugeSide},
      {"side data beyond the limit", 0x88, 6, 1, &hugeSide},
  };
  std::vector<uint8_t> back(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_.putItem(DIR_PHOTO, 0, 0, c.blocks, c.flags, c.refs);
    ASSERT_EQ(pfWrite(ctx()->partition, c.header->data(), 0, 0, 1), 0);
    EXPECT_EQ(vmLoadPhoto(ctx(), 0, back.data(), 4096), -1);
    EXPECT_EQ(vmGetPhoto(ctx(), 0, 0), nullptr);
  }
  EXPECT_EQ(vmLoadPhoto(ctx(), 100, back.data(), 4096), -1) << "beyond the directory";

  std::free(ctx()->directories[DIR_PHOTO]);
  ctx()->directories[DIR_PHOTO] = nullptr;
  EXPECT_EQ(save(s.jpeg), -1);
  EXPECT_EQ(vmGetPhoto(ctx(), 0, 0), nullptr);
}

TEST(PhotoDecode, DamagedOrUnsupportedJpegGivesNoImage) {
  const Sample& good = sample("color420");
  ASSERT_FALSE(good.jpeg.empty());
  std::vector<uint8_t> truncated(good.jpeg.begin(), good.jpeg.begin() + good.jpeg.size() / 2);
  std::vector<uint8_t> notJpeg(600, 0x5A);
  // The frame header's height and width words made 30,000 x 30,000.
  std::vector<uint8_t> huge = good.jpeg;
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 30000 >> 8;
      huge[i + 6] = huge[i + 8] = 30000 & 0xFF;
      break;
    }
  const struct {
    const char* what;
    const std::vector<uint8_t>* data;
  } cases[] = {{"truncated", &truncated},
               {"not a JPEG", &notJpeg},
               {"too large", &huge},
               {"CMYK", &sample("cmyk").jpeg}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.data->empty());
    EXPECT_EQ(decodePhotoJpeg(c.data->data(), c.data->size(), 0), nullptr);
  }
  EXPECT_EQ(decodePhotoJpeg(nullptr, 100, 0), nullptr);
  EXPECT_EQ(decodePhotoJpeg(good.jpeg.data(), 0, 0), nullptr);
}

// Damage that libjpeg only warns about is decoded past, as Pillow and ffmpeg
// decode it, and logged as a warning.
TEST(PhotoDecode, DamageLibjpegDecodesPastGivesTheImageAndAWarning) {
  const Sample& good = sample("color420");
  ASSERT_GT(good.jpeg.size(), 40u);
  std::vector<uint8_t> strayBytes = good.jpeg;
  strayBytes.insert(strayBytes.end() - 2, {0x12, 0x34, 0x56});  // before the closing marker
  std::vector<uint8_t> badScan = good.jpeg;
  badScan[badScan.size() - 40] = 0xFF;  // a restart marker inside the entropy-coded data
  badScan[badScan.size() - 39] = 0xD3;
  for (const auto& [what, data, samePixels] : {std::tuple{"stray bytes before a marker", &strayBytes, true},
                                                std::tuple{"damaged scan", &badScan, false}}) {
    SCOPED_TRACE(what);
    loggerCaptureClear();
    OpImage* image = decodePhotoJpeg(data->data(), data->size(), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, good.width);
    EXPECT_EQ(image->height, good.height);
    if (samePixels) expectLikePillow(image, good);
    opFreeImage(image);
    const std::vector<LogEvent> events = loggerCapturedFor(VM_MODULE);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, 4);
  }
}
