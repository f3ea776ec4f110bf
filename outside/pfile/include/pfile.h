/* The partition-file library: the media store of the motion engine.
 *
 * A partition file is addressed in 512-byte sectors with 36-bit sector
 * numbers, passed as two words: bits 0-31, then bits 32-35. Besides the
 * sectors it keeps side data: a block of any length stored under the sector
 * number of the item it belongs to, independent of the sectors' contents.
 *
 * On this system a partition file is a folder: "partition.hdr" (the sizes),
 * "sectors.dat" (the sectors, sparse: storage is taken only where written)
 * and "side/" (one file per side-data block). Its size is fixed when it is
 * made: by default the free space of the file system that holds it.
 *
 * Results: 0 (or a handle, a size) on success; -1 (0 for pfOpen) on failure
 * with errno set: ENOENT when there is no partition file, EINVAL for a bad
 * argument, a sector range outside the usable size or a damaged header, EBADF
 * for a handle that is not open, EIO when the underlying file fails. */
#ifndef PFILE_H
#define PFILE_H
#include <stdint.h>

#include "qnapi.h"

typedef uint32_t PF_HANDLE;

#define PF_SECTOR_BYTES 512u
/* The unit pfDelete releases: 32 MiB, 65,536 sectors. */
#define PF_CLUSTER_SECTORS 65536u

QN_BEGIN_DECLS
/* Makes a new, empty partition file at path (the folder is created; an old
 * partition file there is emptied, other files in the folder are left). The
 * mode is that of pfOpen; the partition file does not keep it. 0 or -1. */
QN_EXPORT int pfInit2(const char* path, int mode);
/* A handle, never reused within a process, or 0: errno ENOENT only when
 * nothing is at the path; EINVAL for a folder without a sound header or a
 * file in the partition's place. Mode 2 writes every sector through to the
 * medium before pfWrite returns; 0 leaves that to the system. */
QN_EXPORT PF_HANDLE pfOpen(const char* path, int mode);
QN_EXPORT void pfClose(PF_HANDLE handle);
/* The size in MiB (2048 sectors each); 0 for a handle that is not open. */
QN_EXPORT uint32_t pfGetSizeMB(PF_HANDLE handle);
/* MiB held back from use: sectors past size - reserved cannot be read or
 * written, and they count as used for pfDiskFull. Kept in the partition file. */
QN_EXPORT uint32_t pfGetReservedMBytes(PF_HANDLE handle, int unused);
QN_EXPORT int pfSetReservedMBytes(PF_HANDLE handle, uint32_t megabytes, int unused);
/* count x 512 bytes from or to the sectors at sectorLow | sectorHigh << 32
 * (sectorHigh holds bits 32-35). Sectors never written read as zeros. */
QN_EXPORT int pfRead(PF_HANDLE handle, void* buffer, uint32_t sectorLow, uint32_t sectorHigh, uint32_t count);
QN_EXPORT int pfWrite(PF_HANDLE handle, const void* buffer, uint32_t sectorLow, uint32_t sectorHigh,
                      uint32_t count);
/* Releases the storage of the 32-MiB cluster starting at that sector, which
 * must be a multiple of PF_CLUSTER_SECTORS; its sectors read as zeros again. */
QN_EXPORT int pfDelete(PF_HANDLE handle, uint32_t sectorLow, uint32_t sectorHigh, int unused);
/* Side data of the item at that sector: pfFileWrite replaces it (through a new
 * file renamed over the old one, so a failed write leaves the old data);
 * pfFileRead delivers its first length bytes (-1 when there is none or it is
 * shorter); pfFileDelete removes it (-1 when there is none). */
QN_EXPORT int pfFileWrite(PF_HANDLE handle, const void* data, uint32_t sectorLow, uint32_t sectorHigh,
                          uint32_t length);
QN_EXPORT int pfFileRead(PF_HANDLE handle, void* buffer, uint32_t sectorLow, uint32_t sectorHigh,
                         uint32_t length);
QN_EXPORT int pfFileDelete(PF_HANDLE handle, uint32_t sectorLow, uint32_t sectorHigh);
/* 1 when the medium is full: the storage taken plus the reserved space reach
 * the size, or the file system holding it has less than one cluster free;
 * else 0 (also for a handle that is not open). */
QN_EXPORT int pfDiskFull(PF_HANDLE handle, int which);
QN_END_DECLS

#endif
