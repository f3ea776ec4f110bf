// fontdesc encipher|decipher <input> <output>
//
// encipher: the plain description text is padded with zero bytes to whole
// 8-byte blocks and enciphered, as the font list reads "*info.dat" files.
// decipher: the reverse, keeping the file's length (the padding stays).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "fontcipher.h"
#include "fontdesc.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "encipher") != 0 && std::strcmp(argv[1], "decipher") != 0)) {
    std::fprintf(stderr, "usage: fontdesc encipher|decipher <input> <output>\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fontdesc: cannot open %s\n", argv[2]);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (std::strcmp(argv[1], "encipher") == 0) {
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    ftsp::descriptionCipher().encipher(bytes.data(), bytes.size());
  } else if (!ftsp::decipherDescription(bytes)) {
    std::fprintf(stderr, "fontdesc: %s is too short to decipher\n", argv[2]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "fontdesc: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
