// The dedicated row converters of the per-frame video conversions (4:2:0 to
// U Y V Y, U Y V Y to YUVA, U Y V Y to 4:2:0) give the bytes the general path
// through YUVA words gives: every kernel table row by row, and the image calls
// that use them, over odd sizes, random pixels and every field flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "imagekernel.h"
#include "opbridgecommon.h"
#include "outside/imagetest.h"
#include "rowkernels.h"

namespace {

using imagetest::Image;

// Widths around the vector blocks (8 and 32 pixels) and a video row.
const int kWidths[] = {1, 2, 3, 7, 8, 9, 15, 31, 32, 33, 63, 64, 65, 97, 721, 1921};

std::mt19937& rng() {
  static std::mt19937 generator(20240541);
  return generator;
}

void fillRandom(uint8_t* p, size_t n) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(byte(rng()));
}

// Every byte of an image's block, pixels and chroma planes alike.
size_t blockBytes(const OpImage& image) {
  opimg::Layout l;
  EXPECT_TRUE(opimg::layoutFor(image.type, image.width, image.height, l));
  return l.total;
}

Image randomImage(int w, int h, uint32_t type) {
  Image image(opAllocImage(w, h, type, 0));
  EXPECT_NE(image, nullptr);
  if (image != nullptr) fillRandom(image->data, blockBytes(*image));
  return image;
}

Image copyOf(const OpImage& image) {
  Image copy(opCloneImage(&image, 0));
  EXPECT_NE(copy, nullptr);
  return copy;
}

std::vector<uint8_t> bytesOf(const OpImage& image) { return {image.data, image.data + blockBytes(image)}; }

// Rows converted the general way: each read as YUVA words and written back.
void generalRows(const OpImage& source, int sourceFirst, int sourceStep, OpImage& destination, int destinationFirst,
                 int destinationStep, int rows, int width) {
  OpImage narrowed = opimg::withPlanes(source);
  narrowed.width = static_cast<int16_t>(width);
  std::vector<uint32_t> line(static_cast<size_t>(std::max<int>(source.width, width)));
  for (int r = 0; r < rows; ++r) {
    opimg::unpackRow(narrowed, sourceFirst + r * sourceStep, line.data());
    opimg::packRow(destination, destinationFirst + r * destinationStep, line.data(), width);
  }
}

std::vector<const opimg::RowKernels*> kernelTables() {
  std::vector<const opimg::RowKernels*> tables{&opimg::portableRowKernels()};
  if (const opimg::RowKernels* vector = opimg::vectorRowKernels()) tables.push_back(vector);
  return tables;
}

// Two rows of a picture a kernel converts: the second row of a 4:2:0 picture
// averages its chroma into what the first wrote.
TEST(RowKernels, EveryTableGivesTheGeneralPathsBytes) {
  using RowRun = void (*)(const opimg::RowKernels&, const OpImage& source, OpImage& destination, int row, int width);
  struct Case {
    const char* what;
    uint32_t from, to;
    RowRun run;
  };
  const Case cases[] = {
      {"4:2:0 to U Y V Y", OP_IMAGE_YUV420P, OP_IMAGE_UYVY,
       [](const opimg::RowKernels& k, const OpImage& s, OpImage& d, int r, int w) {
         k.i420ToUyvy(s.data + r * s.bytesPerRow, s.planeU, s.planeV, d.data + r * d.bytesPerRow, w);
       }},
      {"U Y V Y to YUVA", OP_IMAGE_UYVY, OP_IMAGE_YUVA,
       [](const opimg::RowKernels& k, const OpImage& s, OpImage& d, int r, int w) {
         k.uyvyToYuva(s.data + r * s.bytesPerRow, d.data + r * d.bytesPerRow, w);
       }},
      {"U Y V Y to 4:2:0", OP_IMAGE_UYVY, OP_IMAGE_YUV420P,
       [](const opimg::RowKernels& k, const OpImage& s, OpImage& d, int r, int w) {
         k.uyvyToI420(s.data + r * s.bytesPerRow, d.data + r * d.bytesPerRow, d.planeU, d.planeV, w, r == 1);
       }},
  };
  for (const opimg::RowKernels* kernels : kernelTables()) {
    const char* table = kernels == &opimg::portableRowKernels() ? "portable" : "vector";
    for (const Case& c : cases) {
      for (int w : kWidths) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << table << ", width " << w);
        Image source = randomImage(w, 2, c.from);
        Image expected = randomImage(w, 2, c.to);
        Image converted = copyOf(*expected);
        generalRows(*source, 0, 1, *expected, 0, 1, 2, w);
        for (int r = 0; r < 2; ++r) c.run(*kernels, *source, *converted, r, w);
        EXPECT_EQ(bytesOf(*converted), bytesOf(*expected));
      }
    }
  }
}

// The image calls over whole pictures: plain, into and out of frames (either
// field, in either order, over what the destination held before), a copy,
// and chroma planes with strides of their own.
TEST(RowKernels, ImageConversionsGiveTheGeneralPathsBytes) {
  struct Pair {
    uint32_t from, to;
  };
  const Pair pairs[] = {{OP_IMAGE_YUV420P, OP_IMAGE_UYVY},
                        {OP_IMAGE_UYVY, OP_IMAGE_YUVA},
                        {OP_IMAGE_UYVY, OP_IMAGE_YUV420P}};
  const int heights[] = {1, 2, 3, 5, 8};
  for (const Pair& pair : pairs) {
    for (int w : kWidths) {
      for (int fh : heights) {
        SCOPED_TRACE(testing::Message() << "types " << pair.from << " to " << pair.to << ", " << w << " x " << fh);
        // Plain: the whole picture.
        {
          Image source = randomImage(w, fh, pair.from);
          Image expected = randomImage(w, fh, pair.to);
          Image converted = copyOf(*expected);
          generalRows(*source, 0, 1, *expected, 0, 1, fh, w);
          ASSERT_EQ(opConvertImage2(source.get(), converted.get(), 0), 0);
          EXPECT_EQ(bytesOf(*converted), bytesOf(*expected)) << "plain";
          Image copy(opConvertImage(source.get(), pair.to, OP_CONVERT_COPY));
          ASSERT_NE(copy, nullptr);
          Image fresh(opAllocImage(w, fh, pair.to, 0));
          generalRows(*source, 0, 1, *fresh, 0, 1, fh, w);
          EXPECT_EQ(bytesOf(*copy), bytesOf(*fresh)) << "copy";
        }
        // Fields into a frame, odd field first, then out of it again.
        {
          Image even = randomImage(w, fh, pair.from);
          Image odd = randomImage(w, fh, pair.from);
          Image expected = randomImage(w, 2 * fh, pair.to);
          Image frame = copyOf(*expected);
          generalRows(*odd, 0, 1, *expected, 1, 2, fh, w);
          generalRows(*even, 0, 1, *expected, 0, 2, fh, w);
          ASSERT_EQ(opConvertImage2(odd.get(), frame.get(), OP_FIELD_INTO_FRAME | OP_FIELD_ODD), 0);
          ASSERT_EQ(opConvertImage2(even.get(), frame.get(), OP_FIELD_INTO_FRAME), 0);
          EXPECT_EQ(bytesOf(*frame), bytesOf(*expected)) << "into a frame";

          Image source = randomImage(w, 2 * fh, pair.from);
          for (uint32_t parity : {0u, OP_FIELD_ODD}) {
            Image want = randomImage(w, fh, pair.to);
            Image field = copyOf(*want);
            generalRows(*source, parity ? 1 : 0, 2, *want, 0, 1, fh, w);
            ASSERT_EQ(opConvertImage2(source.get(), field.get(), OP_FIELD_FROM_FRAME | parity), 0);
            EXPECT_EQ(bytesOf(*field), bytesOf(*want)) << "out of a frame, parity " << parity;
          }
        }
      }
    }
  }
  // A planar picture laid over planes with padded strides, as the decoder
  // hands its pictures out; and a packed destination narrower than the source.
  const int w = 67, h = 6;
  std::vector<uint8_t> luma(80 * h), cu(48 * h / 2), cv(40 * h / 2);
  fillRandom(luma.data(), luma.size());
  fillRandom(cu.data(), cu.size());
  fillRandom(cv.data(), cv.size());
  Image view(opAllocImage(w, h, OP_IMAGE_YUV420P, OP_ALLOC_NO_DATA));
  view->data = luma.data();
  view->planeU = cu.data();
  view->planeV = cv.data();
  ASSERT_EQ(opSetBytesPerRow(view.get(), 80, 48, 40), 0);
  Image expected = randomImage(w - 4, h, OP_IMAGE_UYVY);
  Image packed = copyOf(*expected);
  generalRows(*view, 0, 1, *expected, 0, 1, h, w - 4);
  ASSERT_EQ(opConvertImage2(view.get(), packed.get(), 0), 0);
  EXPECT_EQ(bytesOf(*packed), bytesOf(*expected)) << "padded planes";
  Image back = randomImage(w - 4, h, OP_IMAGE_YUV420P);
  Image backExpected = copyOf(*back);
  generalRows(*packed, 0, 1, *backExpected, 0, 1, h, w - 4);
  ASSERT_EQ(opConvertImage2(packed.get(), back.get(), 0), 0);
  EXPECT_EQ(bytesOf(*back), bytesOf(*backExpected)) << "back to 4:2:0";
  view->data = view->planeU = view->planeV = nullptr;
}

}  // namespace
