/* The host's scene list, as far as the libraries call it.
 *
 * nslGetVideoFrameOffset is linked by the motion engine; nslGetMissingFX is
 * found by name (dlsym(RTLD_DEFAULT, name)) and offered from a module of its
 * own, loaded into the global scope as soon as this library is loaded unless
 * the environment's QN_HOST_ABSENT lists it (see hostbyname.h).
 * Both answer what a test has set up. */
#ifndef QNNEWSCENELIST_H
#define QNNEWSCENELIST_H
#include <stdint.h>

#include "qnapi.h"

/* What the scene list knows of an effect that an operator stands in for. */
typedef struct NslMissingFX {
  uint32_t hostWords[3];
  uint32_t group;      /* byte 12: goes with the effect word */
  uint32_t reserved16;
  uint32_t effect;     /* byte 20: the missing effect, 0 unknown */
  uint32_t moreHostWords[2];
} NslMissingFX;

QN_BEGIN_DECLS
/* The source frame that a timeline frame of a scene shows. Without set-up a
 * scene shows the timeline frame itself. */
QN_EXPORT int32_t nslGetVideoFrameOffset(uint32_t scene, int32_t timelineFrame);
/* Found by name: the missing-effect record of the operator with that unique
 * id (owned by the scene list), or null. */
QN_EXPORT NslMissingFX* nslGetMissingFX(uint32_t uniqueId);
QN_END_DECLS

#endif
