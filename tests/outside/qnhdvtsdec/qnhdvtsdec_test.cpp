#include "qnhdvtsdec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

TEST(HdvTsProgress, FollowsTheVideoTimeStampsOfAStreamFedInOddParts) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "progress.ts")).string();
  // Two seconds of 25 pictures a second with B pictures: the last one shows
  // 1,960 ms after the first.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 "
      "-c:v mpeg2video -bf 2 -g 12 -f mpegts " + path;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> ts{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(ts.size(), 188u * 10);
  HdvTsProgress* p = hdvtsprogress_create(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(hdvtsprogress_get(p, 0), -1);
  int32_t last = -1;
  bool rising = true;
  for (size_t at = 0; at < ts.size(); at += 1001) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1001, ts.size() - at));
    ASSERT_EQ(hdvtsprogress_stream_in(p, ts.data() + at, n, 0), 0);
    const int32_t now = hdvtsprogress_get(p, 0);
    rising = rising && now >= last;
    last = now;
  }
  EXPECT_TRUE(rising);
  EXPECT_EQ(hdvtsprogress_get(p, 0), 1960);
  hdvtsprogress_destroy(p, 0);

  p = hdvtsprogress_create(0);
  const std::vector<uint8_t> dv(500, 0x1F);
  EXPECT_LT(hdvtsprogress_stream_in(p, dv.data(), 500, 0), 0) << "not a transport stream";
  EXPECT_LT(hdvtsprogress_stream_in(nullptr, dv.data(), 500, 0), 0);
  hdvtsprogress_destroy(p, 0);
  std::remove(path.c_str());
}
