/* The host's main program, as far as the libraries call it.
 *
 * Two functions are linked by their callers (the title editor's background
 * frame: mainGetActStoryboardSceneID, mainGetFieldFromSceneId). Every other one
 * is found by name in the running process (dlsym(RTLD_DEFAULT, name)); this
 * stand-in offers each of those from a module of its own, loaded into the
 * global scope as soon as the library is loaded, unless the environment's
 * QN_HOST_ABSENT lists it (names separated by commas, "*" for all; see
 * hostbyname.h). A process that never loads this library offers none of them.
 *
 * Everything answers what a test has set up (qnvelm2_test.h); without set-up
 * the host has nothing to offer: no picked colour, no scene, no names. */
#ifndef QNVELM2_H
#define QNVELM2_H
#include <stdint.h>

#include "qnapi.h"

#ifdef __cplusplus
typedef char16_t XCHAR;
#else
typedef uint16_t XCHAR;
#endif
typedef struct OpImage OpImage;

/* The host's information record (mainGetInfo). Only the completion-sound word
 * is read by the libraries; the words before it are the host's own. */
typedef struct MainInfo {
  uint32_t hostWords[25];
  /* Seconds a job must run before the completion sound is played; -1 never. */
  int32_t completionSoundSeconds; /* byte 100 */
  uint32_t moreHostWords[6];
} MainInfo;

QN_BEGIN_DECLS
/* Linked by callers. */
/* The storyboard scene selected in the host, 0 when none is. */
QN_EXPORT uint32_t mainGetActStoryboardSceneID(void);
/* A new picture of one field of the scene (freed by the caller with
 * opFreeImage), or null. The three further words are passed by the title editor
 * as 0, 1, 0 and are kept for tests to read. */
QN_EXPORT OpImage* mainGetFieldFromSceneId(uint32_t scene, int32_t a, int32_t b, int32_t c);

/* Found by name. */
/* Lets the user pick a colour from the picture: a YUVA colour, 0 when nothing. */
QN_EXPORT uint32_t mainPickColor(int32_t flags);
/* The same from a given picture of the caller's; both words are passed through. */
QN_EXPORT uint32_t mainPickColorImage2(uintptr_t picture, uintptr_t argument, int32_t flags);
/* The host's media selection: 0 on success, -1 on failure. */
QN_EXPORT int32_t mainSelectMediaInit(void);
QN_EXPORT int32_t mainSelectMediaExit(void);
/* Lets the user choose a medium; writes its path (at most size bytes with the
 * terminator); 0 chosen, -1 cancelled or failed. */
QN_EXPORT int32_t mainSelectMediaRequester(char* path, uint32_t size);
QN_EXPORT int32_t mainSelectMediaMount(const char* path);
QN_EXPORT int32_t mainSelectMediaUmount(const char* path);
/* Copies a file (8-bit paths); 0 when copied, -1 otherwise. The copy is written
 * under a temporary name and renamed over the destination, so a failed copy
 * leaves an existing destination intact. */
QN_EXPORT int32_t mainCopyFile(const char* source, const char* destination);
/* The host's information record; never null. */
QN_EXPORT MainInfo* mainGetInfo(void);
/* The wide display name of an effect (the two words of a missing-effect record
 * of the scene list), or null when the host does not know it. */
QN_EXPORT const XCHAR* mainGetOperatorName(uint32_t effect, uint32_t group);
/* A library asks the host to restart, naming where it gave up. */
QN_EXPORT void mainRebootOp(const char* where, int32_t code);
QN_END_DECLS

#endif
