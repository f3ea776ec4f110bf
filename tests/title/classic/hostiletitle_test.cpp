// Hostile title files: whatever a title file under 1 MB holds, loading it may
// not take more than a bounded amount of memory and time. Each file is loaded
// in a child process that reports its peak memory and the time the load took.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "editorutil.h"
#include "titlefiles.h"
#include "archive/archive.h"
#include "qncommon/bytes.h"
#include "recordcodec.h"
#include "records.h"
#include "titlebox.h"
#include "titlepage.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTitleId = 0x21;
constexpr size_t kMaxFile = 1 << 20;

// The time (processor time, so that tests running beside this one do not
// count) is the renderer's for the characters the load budget lets through:
// four of the largest size with every effect, or a few hundred small ones.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented code is several times slower and keeps freed blocks around.
constexpr double kMaxSeconds = 40.0;
constexpr long kMaxMegabytes = 768;
#else
constexpr double kMaxSeconds = 3.0;
constexpr long kMaxMegabytes = 256;
#endif

TitleDocument frameOf(double width, double height) {
  TitleDocument doc{};
  doc.scaleX = doc.scaleY = 1.0;
  doc.frameWidth = width;
  doc.frameHeight = height;
  doc.widthFactor = doc.pixelAspect = 1000;
  return doc;
}

TitleChar storedChar(uint16_t code) {
  TitleChar ch{};
  ch.code = code;
  ch.size = ch.widthSize = 40 * 64;
  ch.width = ch.tracking = ch.lineSpacing = 100;
  ch.overlaySize = 10;
  ch.distortionStyle = 2;
  ch.bevelLights[0].intensity = 255;
  return ch;
}

std::unique_ptr<TitleBox> storedBox(int32_t width, int32_t height) {
  auto box = std::make_unique<TitleBox>();
  std::memset(box.get(), 0, sizeof(TitleBox));
  box->width = width;
  box->height = height;
  box->background.fillType = FILL_COLOR;
  box->background.color = 0x108080FF;
  return box;
}

void put(qn::ByteWriter& w, const std::vector<uint8_t>& bytes) { w.bytes(bytes.data(), bytes.size()); }

// A classic title file: the stored document, one page, and boxes, each box
// holding the given characters (a paragraph marker first).
struct HostileTitle {
  TitleDocument stored = frameOf(720, 576);
  int32_t boxWidth = 200, boxHeight = 80;
  int32_t shadowDistance = 0, shadowBlur = 0;  // the box's, which its characters cast
  int boxes = 1;
  std::vector<TitleChar> chars;

  std::vector<uint8_t> bytes() const {
    qn::ByteWriter w;
    w.u32(DOCUMENT_MAGIC);
    put(w, document());
    w.u32(1);
    w.u32(1);
    put(w, page());
    return w.take();
  }

  // The stored document of a title file or archive.
  std::vector<uint8_t> document() const {
    qn::ByteWriter w;
    writeTitleDocument(w, stored);
    return w.take();
  }

  // One page in its stored format, its boxes in theirs.
  std::vector<uint8_t> page() const {
    qn::ByteWriter w;
    w.u32(PAGE_MAGIC);
    w.zeros(TITLE_PAGE_STORED_SIZE);
    w.u32(1);
    w.u32(uint32_t(boxes));
    for (int b = 0; b < boxes; ++b) put(w, box());
    return w.take();
  }

  std::vector<uint8_t> box() const {
    qn::ByteWriter w;
    auto box = storedBox(boxWidth, boxHeight);
    box->shadowDistance = shadowDistance;
    box->shadowDirection = 3;
    box->shadowBlur = shadowBlur;
    box->shadowFill.fillType = FILL_COLOR;
    box->shadowFill.color = 0x10808080;
    std::vector<TitleChar> all{chars.empty() ? storedChar(PARAGRAPH_MARKER) : chars.front()};
    all.front().code = PARAGRAPH_MARKER;
    all.insert(all.end(), chars.begin(), chars.end());
    w.u32(BOX_MAGIC);
    writeTitleBox(w, *box);
    w.u32(uint32_t(all.size()));  // the cursor on the last character
    w.u32(uint32_t(all.size()));
    for (const TitleChar& ch : all) {
      w.u32(CHAR_MAGIC);
      writeStoredTitleChar(w, ch);
    }
    return w.take();
  }
};

struct LoadCost {
  bool loaded = false;
  double seconds = 0;
  long megabytes = 0;  // peak resident memory above the start of the load
  uint64_t glyphDigest = 0;  // of every glyph byte the load made (glyphDigestOf)
  int chars = 0;
};

// FNV-1a over the bytes of every character's glyph maps, character image and
// shadow image, page by page, box by box, in their order.
class GlyphDigest {
 public:
  void add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 1099511628211ull;
  }
  template <typename T>
  void add(const T& v) {
    static_assert(!std::is_pointer_v<T>);
    add(&v, sizeof v);
  }
  void addImage(const OpImage* image) {
    add(image != nullptr);
    if (!image) return;
    add(image->width);
    add(image->height);
    add(image->xOffset);
    add(image->yOffset);
    for (int32_t y = 0; y < image->height; ++y)
      add(image->data + size_t(y) * image->bytesPerRow, size_t(image->width) * image->bytesPerPixel);
  }
  void addMaps(const GlyphMaps* maps) {
    add(maps != nullptr);
    if (!maps) return;
    const size_t n = size_t(maps->width) * size_t(maps->height);
    add(maps->width);
    add(maps->height);
    add(maps->distanceMap, n * sizeof *maps->distanceMap);
    add(maps->coverageMap, n);
    add(maps->regionMap, n);
    add(maps->lightMap, n * sizeof *maps->lightMap);
    add(maps->deepestDistance);
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 14695981039346656037ull;
};

void digestPages(NodeList& pages, LoadCost& cost) {
  GlyphDigest digest;
  for (Node* p = getFirstNode(&pages); p; p = getNextNode(p)) {
    TitlePage* page = reinterpret_cast<TitlePage*>(p);
    for (Node* b = getFirstNode(&page->boxes); b; b = getNextNode(b)) {
      TitleBox* box = reinterpret_cast<TitleBox*>(b);
      for (Node* c = getFirstNode(&box->characters); c; c = getNextNode(c)) {
        const TitleChar* ch = reinterpret_cast<const TitleChar*>(c);
        digest.add(ch->code);
        digest.addMaps(ch->glyphMaps);
        digest.addImage(ch->charImage);
        digest.addImage(ch->shadowImage);
        if (ch->extension) {
          digest.add(ch->extension->shadowImageX);
          digest.add(ch->extension->shadowImageY);
        }
        ++cost.chars;
      }
    }
  }
  cost.glyphDigest = digest.value();
}

long residentKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

double processorSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

class HostileTitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hostiletitleXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + TITLE_PREFS_FOLDER);
    fs::create_directories(root_ + "/ttf");
    std::string font;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
      char buf[1024];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
      pclose(p);
    }
    ASSERT_FALSE(font.empty()) << "no DejaVu Sans to render with";
    fs::copy_file(font, root_ + "/ttf/Standard.ttf");
    setenv("QNHOME", root_.c_str(), 1);
    useNewGui = 0;
    liteMode = 0;
  }
  void TearDown() override {
    fs::remove_all(root_);
    unsetenv("QNHOME");
  }

  // Loads the title in a child process into a live document of the given frame
  // (the generation-3 GUI reads the same bytes from its own file).
  LoadCost load(const std::vector<uint8_t>& file, TitleDocument live, uint32_t newGui = 0) {
    EXPECT_LT(file.size(), kMaxFile);
    for (const char* format : {CLASSIC_FILE, newGui ? FULL_FILE : CLASSIC_FILE}) {
      char path[4096];
      EXPECT_TRUE(titleFilePath(format, kTitleId, path, sizeof path));
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    return measure(live, newGui, [](TitleDocument& doc, NodeList& pages) {
      return loadTitleDocumentFile(&doc, &pages, kTitleId, 0) != 0;
    });
  }

  // Reads an archive of the given kind in a child process, as load does.
  LoadCost loadArchive(ArchiveKind kind, const std::vector<uint8_t>& file, TitleDocument live) {
    EXPECT_LT(file.size(), kMaxFile);
    const std::string path = root_ + "/hostile.archive";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return measure(live, 0, [&](TitleDocument&, NodeList& pages) {
      FILE* stream = std::fopen(path.c_str(), "rb");
      if (!stream) return false;
      bool loaded = false;
      if (kind == ARCHIVE_KIND_BOX) {
        loaded = readBoxArchiveFile(stream) != nullptr;
      } else if (kind == ARCHIVE_KIND_PAGE) {
        loaded = readPageArchiveFile(stream) != nullptr;
      } else {
        loaded = readPagesArchiveFile(stream, &pages) == 1;
      }
      std::fclose(stream);
      return loaded;
    });
  }

  LoadCost measure(TitleDocument live, uint32_t newGui, const std::function<bool(TitleDocument&, NodeList&)>& reader) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      useNewGui = newGui;
      // The peak so far is forgotten, so that the child's peak is the load's.
      if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
      }
      const long before = residentKilobytes("VmRSS:");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      // A load past the bound fails here instead of taking the machine's memory
      // (the sanitizers reserve address space of their own, so only here).
      const rlim_t limit = rlim_t(residentKilobytes("VmSize:") + 2 * kMaxMegabytes * 1024) * 1024;
      const rlimit cap{limit, limit};
      setrlimit(RLIMIT_AS, &cap);
#endif
      initList(&live.pages);
      initList(&live.textureCache);
      currentDocument = &live;
      NodeList pages;
      initList(&pages);
      const double start = processorSeconds();
      LoadCost cost;
      cost.loaded = reader(live, pages);
      cost.seconds = processorSeconds() - start;
      cost.megabytes = (residentKilobytes("VmHWM:") - before) / 1024;
      digestPages(pages, cost);
      if (write(fds[1], &cost, sizeof cost) != sizeof cost) _exit(2);
      _exit(0);
    }
    close(fds[1]);
    LoadCost cost;
    const bool reported = read(fds[0], &cost, sizeof cost) == sizeof cost;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(reported && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the loading process died";
    return cost;
  }

  std::string root_;
};

// A character of the largest size the editor's size slider sets, with every
// effect at the largest its sliders set.
TitleChar editorsLargestChar() {
  TitleChar ch = storedChar(u'W');
  ch.size = ch.widthSize = 500 * 64;
  ch.borderWidth = 10;
  ch.depth3D = 20;
  ch.bevelWidth = 100;
  ch.distortionAmount = 10;
  ch.distortionSubdivision = 12;
  return ch;
}

struct HostileCase {
  const char* what;
  std::function<void(HostileTitle&)> make;
};

std::vector<HostileCase> hostileCases() {
  const uint16_t W = u'W';
  const auto largest = [W] {
    TitleChar ch = storedChar(W);
    ch.size = ch.widthSize = 0x7FFFFFFF;
    ch.borderWidth = ch.bevelWidth = ch.depth3D = 0x7FFFFFFF;
    ch.distortionAmount = 0x7FFFFFFF;
    ch.distortionSubdivision = 0x7FFFFFFF;
    return ch;
  };
  return {
      {"boxes of the largest stored size",
       [](HostileTitle& t) {
         t.boxWidth = t.boxHeight = 16384;
         t.boxes = 48;
       }},
      {"boxes stored for a tiny frame, rescaled up",
       [](HostileTitle& t) {
         t.stored = frameOf(16, 16);
         t.boxes = 48;
       }},
      {"a character distorted far past its glyph",
       [W](HostileTitle& t) {
         TitleChar ch = storedChar(W);
         ch.distortionAmount = 0x8D8D;
         ch.distortionSubdivision = 64;
         t.chars = {ch};
       }},
      {"characters of the largest stored size with every effect at its stored maximum",
       [largest](HostileTitle& t) { t.chars.assign(380, largest()); }},
      {"the same, soft-edged, with the box's shadow at its largest distance and blur",
       [largest](HostileTitle& t) {
         TitleChar ch = largest();
         ch.softEdge = 1;
         t.chars.assign(380, ch);
         t.shadowDistance = t.shadowBlur = 0x7FFFFFFF;
       }},
      {"characters stored for a tiny frame, rescaled up",
       [W](HostileTitle& t) {
         t.stored = frameOf(16, 16);
         t.chars.assign(380, storedChar(W));
       }},
      {"characters of the largest size stretched to the largest width",
       [W](HostileTitle& t) {
         TitleChar ch = storedChar(W);
         ch.size = ch.widthSize = 0x7FFFFFFF;
         ch.width = 0x7FFFFFFF;
         t.chars.assign(40, ch);
         t.boxes = 2;
       }},
  };
}

}  // namespace

TEST_F(HostileTitleTest, NoStoredValueMakesALoadTakeUnboundedMemoryOrTime) {
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.what);
    HostileTitle title;
    c.make(title);
    const LoadCost cost = load(title.bytes(), frameOf(720, 576));
    EXPECT_LT(cost.megabytes, kMaxMegabytes);
    EXPECT_LT(cost.seconds, kMaxSeconds);
  }
}

// The archives of a box, a page and all pages are read under the same bound
// as a title file: a box archive holds the case's first box, the others as
// many pages of the case as stay under 1 MB.
TEST_F(HostileTitleTest, NoArchiveMakesAReadTakeUnboundedMemoryOrTime) {
  auto archive = [](const HostileTitle& title, ArchiveKind kind) {
    qn::ByteWriter w;
    w.u32(kind == ARCHIVE_KIND_BOX ? BOX_ARCHIVE_MAGIC : kind == ARCHIVE_KIND_PAGE ? PAGE_ARCHIVE_MAGIC : PAGES_ARCHIVE_MAGIC);
    put(w, title.document());
    if (kind == ARCHIVE_KIND_BOX) {
      put(w, title.box());
    } else if (kind == ARCHIVE_KIND_PAGE) {
      put(w, title.page());
    } else {
      const std::vector<uint8_t> page = title.page();
      const uint32_t pages = uint32_t(std::min<size_t>(64, (kMaxFile - 1024) / page.size()));
      w.u32(pages);
      for (uint32_t i = 0; i < pages; ++i) put(w, page);
    }
    return w.take();
  };
  const ArchiveKind kinds[] = {ARCHIVE_KIND_BOX, ARCHIVE_KIND_PAGE, ARCHIVE_KIND_PAGES};
  for (const HostileCase& c : hostileCases()) {
    HostileTitle title;
    c.make(title);
    for (ArchiveKind kind : kinds) {
      SCOPED_TRACE(std::string(c.what) + ", archive kind " + std::to_string(kind));
      const LoadCost cost = loadArchive(kind, archive(title, kind), frameOf(720, 576));
      EXPECT_LT(cost.megabytes, kMaxMegabytes);
      EXPECT_LT(cost.seconds, kMaxSeconds);
    }
  }
  // What the editor archives still reads back.
  HostileTitle plain;
  plain.chars.assign(20, storedChar(u'W'));
  for (ArchiveKind kind : kinds) EXPECT_TRUE(loadArchive(kind, archive(plain, kind), frameOf(720, 576)).loaded) << kind;
}

TEST_F(HostileTitleTest, TitlesTheEditorCanMakeStillLoadWhole) {
  // Full-frame boxes holding the editor's largest characters.
  HostileTitle title;
  title.boxWidth = 720;
  title.boxHeight = 576;
  title.boxes = 3;
  title.chars.assign(4, editorsLargestChar());
  EXPECT_TRUE(load(title.bytes(), frameOf(720, 576)).loaded);
}

// Whatever the renderer's working storage becomes, every glyph byte of what
// loads stays as it was: the hostile titles cut to one character, which a
// load renders whole (in both GUI families), a title the editor makes, and
// the sample titles.
TEST_F(HostileTitleTest, GlyphBytesStayAsTheyWere) {
  struct Title {
    std::string what;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> guis;  // the useNewGui values it is loaded under
  };
  std::vector<Title> titles;
  for (const HostileCase& c : hostileCases()) {
    HostileTitle title;
    c.make(title);
    title.boxes = std::min(title.boxes, 2);
    if (title.chars.size() > 1) title.chars.resize(1);
    titles.push_back({c.what, title.bytes(), {0, 1}});
  }
  HostileTitle editor;
  editor.chars.assign(2, editorsLargestChar());
  editor.chars.push_back(storedChar(u'g'));
  editor.shadowDistance = 12;
  editor.shadowBlur = 16;
  titles.push_back({"the editor's largest characters", editor.bytes(), {0, 1}});
  const char* source = std::getenv("QN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // A fuzz seed is a selector byte (bits 0-1: the GUI family), then the file.
  for (const char* name : {"sample_classic", "sample_full_first_page"}) {
    std::ifstream in(std::string(source) + "/fuzz/title/titledocument/corpus/" + name, std::ios::binary);
    std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(seed.size(), 1u) << name;
    titles.push_back({name, std::vector<uint8_t>(seed.begin() + 1, seed.end()), {(seed[0] & 3) != 0 ? 1u : 0u}});
  }

  struct Expected {
    const char* what;
    uint32_t newGui;
    uint64_t digest;  // 0: the load is refused
  };
  const Expected expected[] = {
    {"boxes of the largest stored size", 0, 0x0b56888b6a98366dull},
    {"boxes of the largest stored size", 1, 0xc493c58c7c5475adull},
    {"boxes stored for a tiny frame, rescaled up", 0, 0x4a31f8706bcd2775ull},
    {"boxes stored for a tiny frame, rescaled up", 1, 0xa59186315dd66875ull},
    {"a character distorted far past its glyph", 0, 0x5bee1d9a86d1fc5aull},
    {"a character distorted far past its glyph", 1, 0xef6b3c7391c193faull},
    {"characters of the largest stored size with every effect at its stored maximum", 0, 0x7359e1a6514c4452ull},
    {"characters of the largest stored size with every effect at its stored maximum", 1, 0x59b48f281d1379f2ull},
    {"the same, soft-edged, with the box's shadow at its largest distance and blur", 0, 0x243d032a83b6b1f8ull},
    {"the same, soft-edged, with the box's shadow at its largest distance and blur", 1, 0xb516cdac54cb6d32ull},
    {"characters stored for a tiny frame, rescaled up", 0, 0x9d30424e524398f8ull},
    {"characters stored for a tiny frame, rescaled up", 1, 0xd2019acd95445598ull},
    {"characters of the largest size stretched to the largest width", 0, 0x0000000000000000ull},
    {"characters of the largest size stretched to the largest width", 1, 0x0000000000000000ull},
    {"the editor's largest characters", 0, 0x72b57de77909b9d7ull},
    {"the editor's largest characters", 1, 0x64e9946c19ff0135ull},
    {"sample_classic", 0, 0x2d8fd7b0d099d0c5ull},
    {"sample_full_first_page", 1, 0xb43c491d829e1265ull},
  };
  size_t n = 0;
  for (const Title& title : titles) {
    for (uint32_t newGui : title.guis) {
      ASSERT_LT(n, std::size(expected));
      const Expected& e = expected[n++];
      SCOPED_TRACE(title.what + (newGui ? ", generation-3 GUI" : ", classic GUI"));
      ASSERT_EQ(title.what, e.what);
      ASSERT_EQ(newGui, e.newGui);
      const LoadCost cost = load(title.bytes, frameOf(720, 576), newGui);
      const uint64_t digest = cost.loaded ? cost.glyphDigest : 0;
      EXPECT_EQ(digest, e.digest) << std::hex << "0x" << digest;
    }
  }
  EXPECT_EQ(n, std::size(expected));
}
