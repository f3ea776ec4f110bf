// A box's background: rendered once into a picture of the box's size (a
// colour, or a texture by one of four mappings, in the generation-3 full GUI
// panned by the box's background offsets and shaped by its mask) and kept
// until the box's size or fills change.
#pragma once

#include <cstdint>

#include "opbridgecommon.h"
#include "records.h"

// Fills the whole destination from the texture by mapping (FillMapping):
// cover (scaled to cover it, centre cut out), stretch, centre (unscaled,
// transparent around it) or tile (an odd number of copies each way, centre
// cut out). 1, or 0 for a missing image, an unknown mapping or no memory.
int32_t fillImageFromTexture(const OpImage* texture, OpImage* destination, uint32_t mapping);
// The same with the cut moved by the offsets, which are first clamped to the
// overflow on either side and written back.
int32_t fillImageFromTextureAt(const OpImage* texture, OpImage* destination, uint32_t mapping, int32_t* offsetX,
                               int32_t* offsetY);
// The box mask: mappings as above, except MAPPING_CENTER, which places the
// texture as a corner shape in all four corners (mirrored into each) at a
// size set by the mask's texture scale and the box height, leaving the rest
// of the mask white (alpha kept).
int32_t fillMaskFromTexture(const OpImage* texture, OpImage* destination, uint32_t mapping, int32_t textureScale);

void mirrorImageHorizontally(OpImage* image);
void mirrorImageVertically(OpImage* image);

// A new box image at the box's size with the background (and mask) textures
// loaded again; the rendered pictures are dropped. 0 when the box image cannot
// be made (the box keeps its old images), else 1.
int32_t loadBoxTextures(TitleDocument* doc, TitleBox* box);
// Renders the background (and mask) when the box has none yet and copies it
// into the box image, masked in the generation-3 full GUI.
void renderBoxBackground(TitleBox* box);

// The path of file in folder below `below` ("/programs/lettrino/textures/",
// "/programs/lettrino/overlay/") of the installation root; false when QNHOME
// is unset, a name (TITLE_NAME_SIZE bytes at most) would leave its folder, or
// the path does not fit.
bool homeFolderFilePath(const char* below, const char* folder, const char* file, char* out, size_t outSize);
// The path of a fill's texture file.
bool textureFilePath(const SurfaceFill& fill, char* out, size_t outSize);
