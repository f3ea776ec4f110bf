// The file-system image of a DVD-Video disc: udffs_dvd.img holds every sector
// from 0 up to the first sector of file data, carrying an ISO 9660 and a UDF
// 1.02 file system over the same files. The files' contents are not copied in;
// each file has a fixed sector after the image (the VIDEO_TS files first, in the
// order a player reads them), where the burner writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qnapi.h"

typedef struct DvdContext DvdContext;

QN_BEGIN_DECLS
/* Builds the file-system image "%s/%s" (library-wide image path, name) of the
 * DVD folder at the library-wide image path and keeps the volume size in the
 * context. 0 on success and for a null context; -1 with errno set and a
 * volume size of 0 when name is not a plain file name or the image cannot be
 * built. */
QN_EXPORT int dvdvMakeUDFImage(DvdContext* ctx, const char* name);
QN_END_DECLS

namespace qndvd {

// Logger module code of the DVD library; errno values are (0x0341 << 16) | n.
constexpr uint32_t kUdfLogModule = 0x03410000;
constexpr uint32_t kUdfErrnoModule = 0x0341;

// errno numbers of the image builder.
enum UdfImageError : uint32_t {
  kUdfNoSourceFolder = 1,  // the source folder cannot be read
  kUdfNoMemory = 2,
  kUdfImageNotWritten = 3,  // the image cannot be created, written or renamed
  kUdfBadArgument = 4,      // null path, bad volume name
  kUdfTooLarge = 5,         // a file of 4 GiB or more, or a volume past 2^31 sectors
};

constexpr char kUdfVolumeName[] = "DVDVOLUME";

// Builds the image at imagePath from the DVD folder sourceDir (the folder that
// holds VIDEO_TS and AUDIO_TS). volumeName (null: "DVDVOLUME") names the volume
// in both file systems: 1 to 30 of A-Z, 0-9 and '_'.
// Result: the volume size in 2,048-byte sectors (image sectors + file sectors
// + 1), also stored in *volumeSize when that is not null; on any failure -1
// with errno set, *volumeSize 0, and an earlier image at imagePath left as it was.
int32_t buildDiscImage(const char* sourceDir, const char* imagePath, const char* volumeName,
                       uint32_t* volumeSize);

// The descriptor-tag CRC of ECMA-167 (CRC-16, polynomial 0x1021, initial 0).
uint16_t ecmaCrc(std::span<const uint8_t> data);

// A time in seconds since 1970 (UTC) as a Gregorian calendar date.
struct CivilTime {
  int64_t year;
  int month;  // 1-12
  int day;    // 1-31
  int hour;
  int minute;
  int second;
};
CivilTime civilFromSeconds(int64_t seconds);

}  // namespace qndvd
