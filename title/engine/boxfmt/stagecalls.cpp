// A stand-in for character rendering while the engine is built without the
// glyph stage: characters then have no images, and rendering reports success.
// The glyph stage's own definition takes its place when it is linked in.
#include "stagecalls.h"

__attribute__((weak)) int32_t renderCharImage(const TitleDocument*, TitleBox*, TitleChar*) { return 1; }
