// Single colour words between YuvaColor and RGBA, for colours the user picks.
#include "pixelcore.h"

uint32_t vgcYUVA2RGBA(uint32_t yuva) { return vgc::fullYUVA2RGBA(yuva); }

uint32_t vgcRGBA2YUVA(uint32_t rgba) { return vgc::fullRGBA2YUVA(rgba); }
