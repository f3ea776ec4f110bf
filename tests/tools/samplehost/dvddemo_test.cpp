// The sample host's disc, authored through the library as the host loads
// it: libdvdread reads it, and its chapter menu shows the grey background
// the sample asks for.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dvddemo.h"

namespace {

std::string output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[65536];
  size_t n;
  while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

TEST(SampleHostDvd, DiscPlaysAndItsChapterMenuIsGrey) {
  const char* binary = std::getenv("QN_BINARY_DIR");
  if (binary == nullptr) GTEST_SKIP() << "run through ctest";
  std::string disc;
  ASSERT_EQ(runDvdDemo(std::string(binary) + "/lib", &disc), 0);
  ASSERT_FALSE(disc.empty());
  dvd_reader_t* dvd = DVDOpen(disc.c_str());
  ASSERT_NE(dvd, nullptr);
  for (int v = 0; v <= 1; ++v) {
    ifo_handle_t* ifo = ifoOpen(dvd, v);
    EXPECT_NE(ifo, nullptr) << v;
    if (ifo != nullptr) ifoClose(ifo);
  }
  DVDClose(dvd);
  // The chapter menu page's picture, as luma: mid grey is about 126 at
  // video levels; white would be 235.
  const std::string luma = output("ffmpeg -v error -i '" + disc + "/VIDEO_TS/VTS_01_0.VOB' -frames:v 1 -f rawvideo "
                                  "-pix_fmt gray - 2>/dev/null");
  ASSERT_EQ(luma.size(), 720u * 576u);
  uint64_t sum = 0;
  for (unsigned char y : luma) sum += y;
  const double mean = double(sum) / double(luma.size());
  EXPECT_GT(mean, 100);
  EXPECT_LT(mean, 160);
  std::filesystem::remove_all(std::filesystem::path(disc).parent_path());
}

}  // namespace
