// Shared inside the texture library: the decoded picture, the settings codec
// and the library tree's paths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "txlib.h"

namespace tx {

constexpr uint32_t kLogModule = TX_MODULE << 16;
constexpr const char* kLogSource = "src\\txlib";

// A decoded picture: one grey byte a pixel, or four bytes R, G, B, A.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a PNG or JPEG held in memory. False (with a log line and errno) for
// anything else, and for corrupt, truncated or oversized pictures. With a fit
// box (for a thumbnail) a JPEG may come out smaller, but never smaller than
// the picture fitted into that box.
bool decodePicture(const uint8_t* data, size_t size, Picture& out, int fitWidth = 0, int fitHeight = 0);
// Reads and decodes a picture file named by its full path.
bool readPictureFile(const std::string& fullPath, Picture& out, int fitWidth = 0, int fitHeight = 0);
// The picture as an image of the library's rule (type 3 for grey, else YUVA);
// transparency (percent) scales alpha. Null with errno on failure.
OpImage* pictureToOpImage(const Picture& picture, int transparency);
// Area-averaged 0xRRGGBBAA pixels of the picture fitted into maxWidth x
// maxHeight (never enlarged).
void makeThumbnail(const Picture& picture, int maxWidth, int maxHeight, uint32_t& width, uint32_t& height,
                   std::vector<uint32_t>& pixels);

// The settings codec over any 112 bytes, aligned or not.
TxPrefs loadPrefs(const void* bytes);
void storePrefs(const TxPrefs& prefs, void* bytes);
TxPrefs emptyPrefs();
uint32_t prefsColor(const TxPrefs& prefs);
// The record's picture path when it is a file record with a safe,
// terminated path; empty otherwise.
std::string prefsPath(const TxPrefs& prefs);
// A stored picture path is '/'-separated below the root: it starts with '/',
// and has no empty, "." or ".." names and no '\\'.
bool isSafeLibraryPath(const std::string& path);
// Names path in the record (kind file), keeping its transparency. False when it
// does not fit.
bool setPrefsPath(TxPrefs& prefs, const std::string& path);

// The full path of a path below the installation root; without QNHOME the
// path as it stands.
std::string fullPath(const std::string& belowRoot);

}  // namespace tx
