// Toolkit images, their formats, resource pictures and colour conversions.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "guistate.h"
#include "imagefmt.h"

using namespace qngui;

namespace qngui {

namespace {
constexpr double kPi = 3.14159265358979323846;

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

uint32_t pack(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

const uint8_t* rowOf(const GuiImage* image, int y) {
  int bpr = image->bytesPerRow;
  if (bpr == 0) {
    int bpp = bytesPerPixel(pixelFormat(image->flags));
    bpr = image->width * bpp;
  }
  return static_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) * bpr;
}

uint32_t fromPremultiplied(uint32_t w) {
  uint8_t a = w & 0xFF;
  if (a == 0) return 0x10808000;
  double f = 255.0 / a;
  uint8_t y = clampByte(16 + ((w >> 24) - 16.0) * f);
  uint8_t u = clampByte(128 + (((w >> 16) & 0xFF) - 128.0) * f);
  uint8_t v = clampByte(128 + (((w >> 8) & 0xFF) - 128.0) * f);
  return pack(y, u, v, a);
}

uint32_t toPremultiplied(uint32_t w) {
  uint8_t a = w & 0xFF;
  double f = a / 255.0;
  uint8_t y = clampByte(16 + ((w >> 24) - 16.0) * f);
  uint8_t u = clampByte(128 + (((w >> 16) & 0xFF) - 128.0) * f);
  uint8_t v = clampByte(128 + (((w >> 8) & 0xFF) - 128.0) * f);
  return pack(y, u, v, a);
}
}  // namespace

uint32_t pixelFormat(uint32_t flags) {
  for (uint32_t f : {0x4000u, 0x1000u, 0x200u, 0x100u, 0x80u, 0x40u, 2u, 1u}) {
    if (flags & f) return f;
  }
  return 0;
}

int bytesPerPixel(uint32_t format) {
  switch (format) {
    case 1: return 4;
    case 2: return 4;
    case 0x40: return 2;
    case 0x80: return 2;
    case 0x100: return 4;
    case 0x200: return 1;
    case 0x1000: return 4;
    case 0x4000: return 4;
    default: return 0;
  }
}

uint32_t rgbToYuva(uint32_t rgba) {
  double r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF;
  uint8_t y = clampByte(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256);
  uint8_t u = clampByte(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256);
  uint8_t v = clampByte(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256);
  return pack(y, u, v, rgba & 0xFF);
}

uint32_t yuvaToRgb(uint32_t yuva) {
  double y = (yuva >> 24) - 16.0, u = ((yuva >> 16) & 0xFF) - 128.0, v = ((yuva >> 8) & 0xFF) - 128.0;
  uint8_t r = clampByte(1.164383 * y + 1.596027 * v);
  uint8_t g = clampByte(1.164383 * y - 0.391762 * u - 0.812968 * v);
  uint8_t b = clampByte(1.164383 * y + 2.017232 * u);
  return pack(r, g, b, yuva & 0xFF);
}

uint32_t imagePixel(const GuiImage* image, int x, int y) {
  if (!image || !image->data || x < 0 || y < 0 || x >= image->width || y >= image->height) return 0x10808000;
  const uint8_t* row = rowOf(image, y);
  switch (pixelFormat(image->flags)) {
    case 1: {
      uint32_t w;
      std::memcpy(&w, row + 4 * x, 4);
      return rgbToYuva(w);
    }
    case 2: {
      uint32_t w;
      std::memcpy(&w, row + 4 * x, 4);
      return w;
    }
    case 0x40: {
      const uint8_t* p = row + 4 * (x / 2);
      return pack(p[(x & 1) ? 3 : 1], p[0], p[2], 0xFF);
    }
    case 0x80: {
      const uint8_t* p = row + 4 * (x / 2);
      return pack(p[(x & 1) ? 2 : 0], p[1], p[3], 0xFF);
    }
    case 0x100: {
      uint32_t w;
      std::memcpy(&w, row + 4 * x, 4);
      return rgbToYuva((w << 8) | (w >> 24));
    }
    case 0x200: return pack(row[x], 128, 128, 0xFF);
    case 0x1000: {
      uint32_t w;
      std::memcpy(&w, row + 4 * x, 4);
      return fromPremultiplied(w);
    }
    case 0x4000: {
      uint32_t w;
      std::memcpy(&w, row + 4 * x, 4);
      return (w << 8) | (w >> 24);
    }
    default: return 0x10808000;
  }
}

uint32_t resPixel(const ResImageView* image, int x, int y) {
  if (!image || !image->pixels || x < 0 || y < 0 || x >= static_cast<int>(image->width) ||
      y >= static_cast<int>(image->height)) {
    return 0x10808000;
  }
  return rgbToYuva(image->pixels[static_cast<size_t>(y) * image->width + x]);
}

}  // namespace qngui

namespace {

GuiImage* allocImage(uint32_t flags, int width, int height) {
  uint32_t format = pixelFormat(flags);
  int bpp = bytesPerPixel(format);
  if (bpp == 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    errno = kErrBadHandle;
    return nullptr;
  }
  int bpr = width * bpp;
  if (format == 0x40 || format == 0x80) bpr = ((width + 1) / 2) * 4;
  auto* image = static_cast<GuiImage*>(std::calloc(1, sizeof(GuiImage)));
  void* data = std::calloc(static_cast<size_t>(bpr) * height, 1);
  if (!image || !data) {
    std::free(image);
    std::free(data);
    errno = kErrNoMemory;
    return nullptr;
  }
  image->width = static_cast<uint16_t>(width);
  image->height = static_cast<uint16_t>(height);
  image->data = data;
  image->flags = flags;
  image->bytesPerRow = static_cast<uint32_t>(bpr);
  return image;
}

void storePixel(GuiImage* image, int x, int y, uint32_t yuva) {
  auto* row = static_cast<uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytesPerRow;
  uint8_t Y = yuva >> 24, U = (yuva >> 16) & 0xFF, V = (yuva >> 8) & 0xFF, A = yuva & 0xFF;
  switch (pixelFormat(image->flags)) {
    case 1: {
      uint32_t rgba = yuvaToRgb(yuva);
      std::memcpy(row + 4 * x, &rgba, 4);
      break;
    }
    case 2: std::memcpy(row + 4 * x, &yuva, 4); break;
    case 0x40: {
      uint8_t* p = row + 4 * (x / 2);
      p[(x & 1) ? 3 : 1] = Y;
      // The pair shares its chroma: the left pixel's, averaged with the right one.
      if (x & 1) {
        p[0] = static_cast<uint8_t>((p[0] + U + 1) / 2);
        p[2] = static_cast<uint8_t>((p[2] + V + 1) / 2);
      } else {
        p[0] = U;
        p[2] = V;
      }
      break;
    }
    case 0x80: {
      uint8_t* p = row + 4 * (x / 2);
      p[(x & 1) ? 2 : 0] = Y;
      if (x & 1) {
        p[1] = static_cast<uint8_t>((p[1] + U + 1) / 2);
        p[3] = static_cast<uint8_t>((p[3] + V + 1) / 2);
      } else {
        p[1] = U;
        p[3] = V;
      }
      break;
    }
    case 0x100: {
      uint32_t rgba = yuvaToRgb(yuva);
      uint32_t argb = (rgba >> 8) | (rgba << 24);
      std::memcpy(row + 4 * x, &argb, 4);
      break;
    }
    case 0x200: row[x] = Y; break;
    case 0x1000: {
      uint32_t w = toPremultiplied(yuva);
      std::memcpy(row + 4 * x, &w, 4);
      break;
    }
    case 0x4000: {
      uint32_t w = (uint32_t{A} << 24) | (yuva >> 8);
      std::memcpy(row + 4 * x, &w, 4);
      break;
    }
    default: break;
  }
}

}  // namespace

GuiImage* vgAllocImage(uint32_t format, int width, int height) {
  VG_CALL(nullptr, format, width, height);
  return allocImage(format, width, height);
}

void vgFreeImage(GuiImage* image) {
  VG_CALL_VOID(image);
  if (!image) return;
  std::free(image->data);
  std::free(image);
}

GuiImage* vgConvertImage(const GuiImage* image, uint32_t format) {
  VG_CALL(nullptr, image, format);
  if (!image || !image->data) {
    errno = kErrBadHandle;
    return nullptr;
  }
  uint32_t flags = (image->flags & ~pixelFormat(image->flags)) | pixelFormat(format);
  GuiImage* out = allocImage(flags, image->width, image->height);
  if (!out) return nullptr;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) storePixel(out, x, y, imagePixel(image, x, y));
  }
  return out;
}

static GuiImage* fromResImage(const ResImage* image, uint32_t format) {
  auto* view = reinterpret_cast<const ResImageView*>(image);
  if (!view || !view->pixels || view->width == 0 || view->height == 0) {
    errno = kErrBadHandle;
    return nullptr;
  }
  GuiImage* out = allocImage(format, static_cast<int>(view->width), static_cast<int>(view->height));
  if (!out) return nullptr;
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) storePixel(out, x, y, resPixel(view, x, y));
  }
  return out;
}

GuiImage* vgConvertResImage(const ResImage* image) {
  VG_CALL(nullptr, image);
  return fromResImage(image, 2);
}

GuiImage* vgConvertResImageToCImageAlpha(const ResImage* image, uint32_t flags) {
  VG_CALL(nullptr, image, flags);
  return fromResImage(image, 0x1000);
}

// Pool pictures come from the resource library, found by name as the host's
// toolkit finds it; the scaled copy is the toolkit's and lives until reset.
static ResImage* scaledPoolImage(VgImagePool pool, uint32_t id, int w, int h) {
  using GetImage = ResImage* (*)(uint32_t, uint32_t);
  auto get = reinterpret_cast<GetImage>(dlsym(RTLD_DEFAULT, "resGetImage"));
  if (!get) {
    errno = kErrBadHandle;
    return nullptr;
  }
  auto* src = reinterpret_cast<const ResImageView*>(get(pool, id));
  if (!src || !src->pixels || src->width == 0 || src->height == 0) {
    errno = kErrBadHandle;
    return nullptr;
  }
  uint32_t dw = w > 0 ? static_cast<uint32_t>(w) : src->width;
  uint32_t dh = h > 0 ? static_cast<uint32_t>(h) : src->height;
  if (w > 0 && h <= 0) dh = std::max<uint32_t>(1, src->height * dw / src->width);
  if (h > 0 && w <= 0) dw = std::max<uint32_t>(1, src->width * dh / src->height);
  std::vector<uint8_t> block(sizeof(ResImageView) + static_cast<size_t>(dw) * dh * 4);
  auto* view = reinterpret_cast<ResImageView*>(block.data());
  view->width = dw;
  view->height = dh;
  view->flags = src->flags;
  view->palette = nullptr;
  view->pixels = reinterpret_cast<uint32_t*>(block.data() + sizeof(ResImageView));
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      view->pixels[y * dw + x] = src->pixels[(y * src->height / dh) * src->width + x * src->width / dw];
    }
  }
  state().resImageStore.push_back(std::move(block));
  return reinterpret_cast<ResImage*>(state().resImageStore.back().data());
}

ResImage* vgGetScaledResImage(VgImagePool pool, uint32_t id, int w, int h, uint32_t flags) {
  VG_CALL(nullptr, pool, id, w, h, flags);
  return scaledPoolImage(pool, id, w, h);
}

ResImage* vgGetScaledMPImage(VgImagePool pool, uint32_t id, int w, int h, uint32_t flags) {
  VG_CALL(nullptr, pool, id, w, h, flags);
  return scaledPoolImage(pool, id, w, h);
}

static void hbsOf(YuvaColor color, int32_t* hue, int32_t* brightness, int32_t* saturation, int32_t* alpha);
static YuvaColor yuvaOfHbs(int32_t hue, int32_t brightness, int32_t saturation, int32_t alpha);

int vgColorMPImage(ResImage* image, int hue, int saturation, int brightness) {
  VG_CALL(-1, image, hue, saturation, brightness);
  // Tints a pointer picture: every opaque pixel takes the scheme colour of the
  // given hue and saturation at its own brightness.
  auto* view = reinterpret_cast<ResImageView*>(image);
  if (!view || !view->pixels) return failErr(kErrBadHandle);
  for (size_t i = 0; i < static_cast<size_t>(view->width) * view->height; ++i) {
    uint32_t yuva = rgbToYuva(view->pixels[i]);
    int32_t h, b, s, a;
    hbsOf(yuva, &h, &b, &s, &a);
    (void)h;
    (void)s;
    uint32_t tinted = yuvaOfHbs(hue, std::clamp(b * brightness / 4, 0, 200), saturation * 25, a);
    view->pixels[i] = yuvaToRgb(tinted);
  }
  return 0;
}

// ---- colour conversions ----

YuvaColor vgRGB2YUV(uint32_t rgba) {
  VG_CALL(0, rgba);
  return rgbToYuva(rgba);
}

uint32_t vgYUV2RGB(YuvaColor yuva) {
  VG_CALL(0, yuva);
  return yuvaToRgb(yuva);
}

static void hbsOf(YuvaColor color, int32_t* hue, int32_t* brightness, int32_t* saturation, int32_t* alpha) {
  double du = ((color >> 16) & 0xFF) - 128.0, dv = ((color >> 8) & 0xFF) - 128.0;
  double y = (color >> 24) - 16.0;
  if (hue) *hue = static_cast<int32_t>(std::lround(std::atan2(dv, du) * 180.0 / kPi));
  if (saturation) {
    *saturation = static_cast<int32_t>(std::clamp(std::lround(std::hypot(du, dv) * 200.0 / 112.0), 0L, 200L));
  }
  if (brightness) *brightness = static_cast<int32_t>(std::clamp(std::lround(y * 200.0 / 219.0), 0L, 200L));
  if (alpha) *alpha = static_cast<int32_t>(color & 0xFF);
}

static YuvaColor yuvaOfHbs(int32_t hue, int32_t brightness, int32_t saturation, int32_t alpha) {
  double chroma = std::clamp(saturation, 0, 200) * 112.0 / 200.0;
  double angle = hue * kPi / 180.0;
  uint8_t y = clampByte(16 + std::clamp(brightness, 0, 200) * 219.0 / 200.0);
  uint8_t u = clampByte(128 + chroma * std::cos(angle));
  uint8_t v = clampByte(128 + chroma * std::sin(angle));
  return pack(y, u, v, static_cast<uint8_t>(std::clamp(alpha, 0, 255)));
}

int vgCalcHBSFromYUVANew(YuvaColor color, int32_t* hue, int32_t* brightness, int32_t* saturation,
                         int32_t* alpha) {
  VG_CALL(-1, color, hue, brightness, saturation, alpha);
  hbsOf(color, hue, brightness, saturation, alpha);
  return 0;
}

YuvaColor vgCalcYUVAFromHBSNew(int32_t hue, int32_t brightness, int32_t saturation, int32_t alpha) {
  VG_CALL(0, hue, brightness, saturation, alpha);
  return yuvaOfHbs(hue, brightness, saturation, alpha);
}

int vgCalcUVFromHSNew(int32_t chroma, int32_t hue, int32_t* u, int32_t* v) {
  VG_CALL(-1, chroma, hue, u, v);
  double angle = (hue - 180) * kPi / 180.0;
  if (u) *u = static_cast<int32_t>(std::lround(chroma * std::cos(angle)));
  if (v) *v = static_cast<int32_t>(std::lround(chroma * std::sin(angle)));
  return 0;
}
