// The readers of stored title records over damaged records.
//
// Input: a selector byte (reader and GUI mode), a 16-bit offset and a length
// byte, then bytes that are laid over a valid stored record at that offset;
// the record is cut to the given length when that byte is odd. Whatever a
// reader accepts must come back the same when written and read again, and the
// measures of what it read must stay defined.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "editorutil.h"
#include "recordcodec.h"

namespace {

// The records are filled on the stack or in a local owner and only the written bytes leave, so the
// extension pointers set here never outlive their targets.
std::vector<uint8_t> validRecord(int which) {
  qn::ByteWriter w;
  switch (which) {
    case 0:
    case 1: {
      TitleChar ch{};
      ch.size = ch.widthSize = 0x1900;
      ch.width = ch.tracking = 100;
      ch.overlaySize = 10;
      TitleCharExt ext{};
      ext.maskFill.textureScale = 10;
      if (which == 1) ch.extension = &ext;
      writeStoredTitleChar(w, ch);
      break;
    }
    case 2: {
      TitleDocument doc{};
      doc.scaleX = doc.scaleY = 1.0;
      doc.frameWidth = 720;
      doc.frameHeight = 576;
      writeTitleDocument(w, doc);
      break;
    }
    case 3: {
      TitlePage page{};
      writeTitlePage(w, page);
      break;
    }
    default: {
      auto box = std::make_unique<TitleBox>();
      box->width = 200;
      box->height = 100;
      TitleBoxExt ext{};
      box->extension = &ext;
      // The extension goes directly behind the fixed box record, which is where the box case later
      // splits the bytes, at TITLE_BOX_STORED_SIZE.
      writeTitleBox(w, *box);
      writeTitleBoxExt(w, ext);
      break;
    }
  }
  return w.take();
}

// Compares the first writing with the second, not with the input, so a reader may normalise
// damaged values as long as the result is stable from then on. A rejected input ends the check
// quietly; rejecting bytes that the writer itself produced traps.
template <typename T, typename Read, typename Write>
void roundTrip(const std::vector<uint8_t>& bytes, Read read, Write write) {
  auto first = std::make_unique<T>();
  qn::ByteReader r(bytes.data(), bytes.size());
  if (!read(r, *first)) return;
  qn::ByteWriter once;
  write(once, *first);
  auto second = std::make_unique<T>();
  qn::ByteReader again(once.data(), once.size());
  if (!read(again, *second)) __builtin_trap();
  qn::ByteWriter twice;
  write(twice, *second);
  if (once.buffer() != twice.buffer()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t selector = data[0];
  const size_t offset = size_t(data[1]) | size_t(data[2]) << 8;
  const uint8_t cut = data[3];
  data += 4;
  size -= 4;
  // The kind and the mode bits come from the same byte: selector 27 gives kind 2 with both flags
  // set. Since 5 and 32 share no factor, one byte still reaches each kind in each of the four flag
  // combinations.
  const int which = selector % 5;
  // Both flags are set before validRecord runs, so the record is written under the same mode it is
  // read in.
  useNewGui = (selector >> 3) & 1;
  liteMode = (selector >> 4) & 1;

  std::vector<uint8_t> bytes = validRecord(which);
  const size_t at = offset % bytes.size();
  // The overlay never lengthens the record; input bytes that would fall past its end are dropped.
  for (size_t i = 0; i < size && at + i < bytes.size(); ++i) bytes[at + i] = data[i];
  // The byte is a fraction of the record in 256ths: 129 on a 200-byte record keeps 100 bytes. At
  // most 255/256 remain, so an odd value always shortens it.
  if (cut & 1) bytes.resize((size_t(cut) * bytes.size()) / 256);

  static TitleDocument document = [] {
    TitleDocument d{};
    d.scaleX = d.scaleY = 1.0;
    d.widthFactor = 1000;
    return d;
  }();

  switch (which) {
    case 0:
    case 1: {
      qn::ByteReader r(bytes.data(), bytes.size());
      if (TitleChar* ch = readStoredTitleChar(r)) {
        TitleBox box{};
        // Damaged character values double as the box's shadow settings, so the box shadow measures
        // also see arbitrary input.
        box.shadowDistance = ch->layoutX;
        box.shadowDirection = ch->direction3D;
        // The volatile target keeps the results in use, so the measuring calls are not optimised
        // away.
        volatile int32_t sink = charWidth26(&document, ch) + borderWidthPixels(&document, ch) +
                                sideExtentX(&document, ch) + sideExtentY(&document, ch) +
                                sideShiftY(&document, ch) + charShadowOffsetX(&document, ch) +
                                charShadowOffsetY(&document, ch) + boxShadowOffsetX(&document, &box) +
                                boxShadowOffsetY(&document, &box);
        (void)sink;
        freeTitleChar(ch);
      }
      roundTrip<TitleChar>(
          bytes, [](qn::ByteReader& r, TitleChar& c) { return readTitleChar(r, c, nullptr); },
          [](qn::ByteWriter& w, const TitleChar& c) { writeTitleChar(w, c); });
      // Runs even when the character record was rejected, so the extension reader gets its bytes
      // regardless of damage in front of them.
      if (bytes.size() > TITLE_CHAR_STORED_SIZE) {
        std::vector<uint8_t> ext(bytes.begin() + TITLE_CHAR_STORED_SIZE, bytes.end());
        roundTrip<TitleCharExt>(ext, readTitleCharExt, writeTitleCharExt);
      }
      break;
    }
    case 2: {
      roundTrip<TitleDocument>(bytes, readTitleDocument, writeTitleDocument);
      qn::ByteReader r(bytes.data(), bytes.size());
      TitleDocument doc;
      if (readTitleDocument(r, doc)) {
        // Here the character is fixed and the geometry is damaged, the reverse of the character
        // case.
        TitleChar ch{};
        ch.size = ch.widthSize = 0x1900;
        ch.width = 100;
        ch.borderWidth = ch.depth3D = 10;
        // Replaces whatever the read left in the field, so the measures run with the same factor
        // as the static document.
        doc.widthFactor = 1000;
        volatile int32_t sink = borderWidthPixels(&doc, &ch) + sideExtentX(&doc, &ch) + sideExtentY(&doc, &ch);
        (void)sink;
      }
      break;
    }
    case 3:
      roundTrip<TitlePage>(bytes, readTitlePage, writeTitlePage);
      break;
    default: {
      roundTrip<TitleBox>(
          bytes, [](qn::ByteReader& r, TitleBox& b) { return readTitleBox(r, b, nullptr); },
          [](qn::ByteWriter& w, const TitleBox& b) { writeTitleBox(w, b); });
      // As with characters, the bytes behind the fixed box record are checked on their own,
      // whether or not the box was accepted.
      if (bytes.size() > TITLE_BOX_STORED_SIZE) {
        std::vector<uint8_t> ext(bytes.begin() + TITLE_BOX_STORED_SIZE, bytes.end());
        roundTrip<TitleBoxExt>(ext, readTitleBoxExt, writeTitleBoxExt);
      }
      break;
    }
  }
  return 0;
}
