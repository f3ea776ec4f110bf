// Test controls of the partition-file library (not part of its surface for the libraries).
#pragma once
#include <cstdint>

#include "pfile.h"

// Calls that can be made to fail.
enum PfTestCall : uint32_t {
  PF_TEST_OPEN = 1u << 0,
  PF_TEST_INIT = 1u << 1,
  PF_TEST_READ = 1u << 2,
  PF_TEST_WRITE = 1u << 3,
  PF_TEST_DELETE = 1u << 4,
  PF_TEST_FILE_WRITE = 1u << 5,
  PF_TEST_FILE_READ = 1u << 6,
  PF_TEST_FILE_DELETE = 1u << 7,
};

// The size pfInit2 gives the partition files it makes from now on; 0 goes back
// to the free space of the file system.
QN_EXPORT void pfTestSetInitSizeMB(uint32_t megabytes);
// Every call named in the mask fails with errno EIO until the mask is cleared.
QN_EXPORT void pfTestSetFailing(uint32_t calls);
// What pfDiskFull answers: 0 or 1, or -1 for the real test.
QN_EXPORT void pfTestForceDiskFull(int full);
// How many times each call was made since the last reset (one bit of PfTestCall).
QN_EXPORT int pfTestCallCount(uint32_t call);
// Clears the failing calls, the forced disk state, the init size and the counts.
QN_EXPORT void pfTestReset();
