// Stand-ins for the rendering stages while the engine is built without them:
// a box then has no rendered images, and every stage reports success. The
// stages' own definitions take their place when they are linked in.
#include "stagecalls.h"

__attribute__((weak)) int32_t renderCharImage(const TitleDocument*, TitleBox*, TitleChar*) { return 1; }
__attribute__((weak)) int32_t loadBoxTextures(TitleDocument*, TitleBox*) { return 1; }
__attribute__((weak)) void redrawAllBoxes() {}
