/* winsysinfo: the Windows system-information calls of the feature library, answered
 * from Linux.
 *
 * Each entry of WinSysInfo stands for one Windows call and keeps its way of
 * reporting: a byte length that the caller grows on ERROR_INSUFFICIENT_BUFFER, a
 * failed registry read, a locale item that may be empty, drive roots as a list of
 * "X:\" texts ended by an empty one. winsysinfoDefault() answers from sysfs, procfs
 * and the locale; a test installs a table of its own with winsysinfoInstall(). */
#ifndef WINSYSINFO_H
#define WINSYSINFO_H
#include <stddef.h>
#include <stdint.h>

#include "qnapi.h"

QN_BEGIN_DECLS

#define WSI_ERROR_SUCCESS 0u
#define WSI_ERROR_FILE_NOT_FOUND 2u
#define WSI_ERROR_INSUFFICIENT_BUFFER 122u
#define WSI_DRIVE_CDROM 5u
#define WSI_DRIVE_FIXED 3u
#define WSI_INVALID_HANDLE (-1)

/* One record of the logical-processor query: relationship 0 is a processor core
 * (its mask has a bit per logical processor of the core), 1 a NUMA node, 2 a cache,
 * 3 a processor package. */
typedef struct WsiProcessorRecord {
  uint64_t processorMask;
  uint32_t relationship;
  uint32_t reserved;
} WsiProcessorRecord;

/* The BIOS identification values the probe reads. */
#define WSI_BIOS_VENDOR 0
#define WSI_BIOS_VERSION 1

typedef uint32_t (*WsiLogicalProcessorInformation)(WsiProcessorRecord* buffer, uint32_t* byteLength);

typedef struct WinSysInfo {
  /* GetSystemInfo: the number of processors the process may run on. */
  uint32_t (*processorCount)(void);
  /* GetProcAddress(kernel32, name): null when the system has no such function. The
   * function answers 0 or the error word; byteLength is in and out, in bytes. */
  WsiLogicalProcessorInformation (*lookupProcessorInformation)(const char* name);
  /* GlobalMemoryStatusEx: 1 with the total physical bytes, 0 on failure. */
  int (*totalPhysicalMemory)(uint64_t* bytes);
  /* The "~MHz" value of the first processor: 1 with the value, 0 when unreadable. */
  int (*processorMHz)(uint32_t* mhz);
  /* Opens the BIOS description: 1, or 0 when it cannot be opened. */
  int (*openBiosKey)(void);
  /* Reads one BIOS value as text into buffer (terminated): 1, or 0 when unreadable. */
  int (*readBiosValue)(int which, char* buffer, size_t size);
  /* GetLocaleInfoEx(user default, country calling code): the characters written
   * including the terminating 0, or 0 when the locale has no such text. */
  int (*localeCallingCode)(char16_t* buffer, int capacity);
  /* GetLogicalDriveStringsA: the length written without the final 0, roots "X:\"
   * each ended by 0; a result above length means the buffer was too small. */
  uint32_t (*logicalDriveStrings)(uint32_t length, char* buffer);
  /* GetDriveTypeA of a root "X:\". */
  uint32_t (*driveType)(const char* root);
  /* CreateFileA of "\\.\X:" with no access rights: a handle or WSI_INVALID_HANDLE. */
  intptr_t (*openDrive)(const char* devicePath);
  /* The storage hot-plug query (8 bytes out; byte 6 is the device-hot-plug flag):
   * 1 on success. */
  int (*storageHotplugInfo)(intptr_t handle, uint8_t out[8]);
  void (*closeDrive)(intptr_t handle);
} WinSysInfo;

/* The table answering from this machine. */
QN_EXPORT const WinSysInfo* winsysinfoDefault(void);
/* The table in use: the installed one, else the default. */
QN_EXPORT const WinSysInfo* winsysinfoCurrent(void);
/* Installs a table (null restores the default). The table must outlive its use. */
QN_EXPORT void winsysinfoInstall(const WinSysInfo* table);

QN_END_DECLS

#endif
