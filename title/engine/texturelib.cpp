#include "texturelib.h"

#include "zxsupportlib.h"

namespace {

template <typename Fn>
void bind(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(zxsSymFind(nullptr, name));
}

TextureLibrary bindTextureLibrary() {
  TextureLibrary tx{};
  bind(tx.allocPrefs, "txAllocPrefs");
  bind(tx.setPrefsFileName, "txSetPrefsFileName");
  bind(tx.freePrefs, "txFreePrefs");
  bind(tx.setColor, "txSetColor");
  bind(tx.setAlpha, "txSetAlpha");
  bind(tx.allocRequest, "txAllocRequest");
  bind(tx.getPrefs, "txGetPrefs");
  bind(tx.freeRequest, "txFreeRequest");
  bind(tx.getOpImage, "txGetOpImage");
  bind(tx.getOpImageFile, "txGetOpImageFile");
  bind(tx.getColor, "txGetColor");
  return tx;
}

}  // namespace

const TextureLibrary& textureLibrary() {
  static const TextureLibrary tx = bindTextureLibrary();
  return tx;
}
