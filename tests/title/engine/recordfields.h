// The data fields of the title records as "name value" pairs, named as the
// Python reader names them, for comparing records field by field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "records.h"

using FieldMap = std::map<std::string, std::string>;

// Writes record fields into a FieldMap it borrows, under a dotted name prefix. The collect
// functions below take one and add a structure's fields through it, so the same fill code serves
// "face", "side" or "ext.maskFill", depending on the prefix the caller made with sub(). The map
// must outlive the collectors that refer to it, and a name written twice keeps the last value.
class FieldCollector {
 public:
  explicit FieldCollector(FieldMap& map, std::string prefix = {}) : map_(map), prefix_(std::move(prefix)) {}
  // The new collector writes to the same map and appends to the prefix: sub("ext") and then
  // sub("maskFill") turn "color" into "ext.maskFill.color".
  FieldCollector sub(const std::string& name) const { return FieldCollector(map_, prefix_ + name + "."); }
  // An unsigned 32-bit argument widens to long long without changing sign, so 0xFFFFFFFF becomes
  // "4294967295" and not "-1".
  void num(const std::string& name, long long v) const { map_[prefix_ + name] = std::to_string(v); }
  void real(const std::string& name, double v) const {
    char buf[40];
    // Seventeen significant digits bring a double back exactly, but the text may be longer than
    // another writer's: 0.1 becomes "0.10000000000000001". Compare such values as numbers, not as
    // text. The longest result has 24 characters, which fits the buffer.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    map_[prefix_ + name] = buf;
  }
  // Two lower-case hex digits a byte, high half first, in memory order: the bytes 0A FF give
  // "0aff". With n = 0 the name is still entered, with an empty value.
  void raw(const std::string& name, const void* p, size_t n) const {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = static_cast<const uint8_t*>(p)[i];
      s += digits[b >> 4];
      s += digits[b & 15];
    }
    map_[prefix_ + name] = s;
  }
  // XCHAR arrays as their little-endian bytes.
  void wide(const std::string& name, const XCHAR* p, size_t n) const {
    // Splitting each unit by shifts puts the low byte first whatever the byte order of the host:
    // 0x0041 becomes 41 00 and is stored as "4100". The count n is in units, so the text has 4 * n
    // digits.
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
      bytes += char(p[i] & 0xFF);
      bytes += char(p[i] >> 8);
    }
    raw(name, bytes.data(), bytes.size());
  }

 private:
  // Being a reference, it can be written through by the const methods, so a temporary from sub()
  // can be passed straight to a collect function.
  FieldMap& map_;
  std::string prefix_;
};

// The folder and file names are taken as whole arrays rather than as strings, so bytes left behind
// the terminating zero count as a difference too.
inline void collectFill(const FieldCollector& c, const SurfaceFill& f) {
  c.num("fillType", f.fillType);
  c.num("color", f.color);
  c.raw("textureSettings", f.textureSettings.bytes, sizeof f.textureSettings);
  c.raw("textureFolder", f.textureFolder, sizeof f.textureFolder);
  c.raw("textureFile", f.textureFile, sizeof f.textureFile);
  c.num("mapping", f.mapping);
  c.num("textureScale", f.textureScale);
  c.raw("reserved", f.reserved, sizeof f.reserved);
}

// The two fills get prefixes of their own because their field names are the same; without them
// shadowFill would overwrite the entries of maskFill.
inline void collectCharExt(const FieldCollector& c, const TitleCharExt& e) {
  collectFill(c.sub("maskFill"), e.maskFill);
  c.num("effectFlags", e.effectFlags);
  c.num("textFlags", e.textFlags);
  collectFill(c.sub("shadowFill"), e.shadowFill);
  c.num("shadowDistance", e.shadowDistance);
  c.num("shadowDirection", e.shadowDirection);
  c.num("shadowBlur", e.shadowBlur);
  c.num("borderMode", e.borderMode);
  c.num("shadowImageX", e.shadowImageX);
  c.num("shadowImageY", e.shadowImageY);
  c.raw("reserved", e.reserved, sizeof e.reserved);
}

// The extension comes as a separate argument and ch.extension is not looked at, so a caller can
// describe a record as stored without one. With a null ext no name starting with "ext." is
// entered. The character's own pointers are left out, since their values mean nothing outside the
// process.
inline FieldMap charFields(const TitleChar& ch, const TitleCharExt* ext) {
  FieldMap m;
  FieldCollector c(m);
  c.num("code", ch.code);
  c.num("legacyWord", ch.legacyWord);
  c.raw("styleCategory", ch.styleCategory, sizeof ch.styleCategory);
  for (int i = 0; i < 4; ++i) {
    // Gives names such as "bevelLights[2].x". The style test recognises the floating-point fields
    // by this beginning, so renaming it here means changing the comparison there.
    FieldCollector l = c.sub("bevelLights[" + std::to_string(i) + "]");
    const BevelLight& b = ch.bevelLights[i];
    l.num("intensity", b.intensity);
    l.real("x", b.x);
    l.real("y", b.y);
    l.real("z", b.z);
    l.real("w", b.w);
    l.real("length", b.length);
  }
  c.num("uniqueId", ch.uniqueId);
  // The sizes here are counts of XCHAR units, not bytes: 16 units make 64 hex digits. Units after
  // the terminating zero are included.
  c.wide("displayName", ch.displayName, 16);
  c.wide("fontName", ch.fontName, 64);
  c.num("borderWidth", ch.borderWidth);
  c.num("bevelWidth", ch.bevelWidth);
  c.num("bevelSecond", ch.bevelSecond);
  c.num("distortionAmount", ch.distortionAmount);
  c.num("distortionSubdivision", ch.distortionSubdivision);
  c.num("distortionStyle", ch.distortionStyle);
  c.num("distortionScope", ch.distortionScope);
  c.num("depth3D", ch.depth3D);
  c.num("direction3D", ch.direction3D);
  c.num("option3D", ch.option3D);
  collectFill(c.sub("face"), ch.face);
  collectFill(c.sub("border"), ch.border);
  collectFill(c.sub("side"), ch.side);
  c.raw("overlayFolder", ch.overlayFolder, sizeof ch.overlayFolder);
  c.raw("overlayFile", ch.overlayFile, sizeof ch.overlayFile);
  c.num("overlayMode", ch.overlayMode);
  c.num("overlaySize", ch.overlaySize);
  c.num("maskSpacing", ch.maskSpacing);
  c.num("italic", ch.italic);
  c.num("softEdge", ch.softEdge);
  c.raw("reserved1", ch.reserved1, sizeof ch.reserved1);
  c.num("size", ch.size);
  c.num("alignment", ch.alignment);
  c.num("lineSpacing", ch.lineSpacing);
  c.num("tracking", ch.tracking);
  c.num("width", ch.width);
  c.num("widthSize", ch.widthSize);
  c.raw("reserved2", ch.reserved2, sizeof ch.reserved2);
  c.num("layoutX", ch.layoutX);
  c.num("layoutAdvance", ch.layoutAdvance);
  c.num("glyphAdvance", ch.glyphAdvance);
  c.num("glyphVerticalAdvance", ch.glyphVerticalAdvance);
  c.num("glyphBearingX", ch.glyphBearingX);
  c.num("glyphBearingY", ch.glyphBearingY);
  c.num("glyphWidth", ch.glyphWidth);
  c.num("glyphHeight", ch.glyphHeight);
  c.num("faceAscender", ch.faceAscender);
  c.num("faceLineHeight", ch.faceLineHeight);
  c.num("faceMaxAdvance", ch.faceMaxAdvance);
  c.num("lineIndex", ch.lineIndex);
  c.raw("reserved3", ch.reserved3, sizeof ch.reserved3);
  if (ext) collectCharExt(c.sub("ext"), *ext);
  return m;
}

// Scales, frame size, pixel aspect and width factor go through real(), so their text needs a
// numeric comparison; the remaining fields can be compared as text.
inline FieldMap documentFields(const TitleDocument& d) {
  FieldMap m;
  FieldCollector c(m);
  c.raw("reserved0", d.reserved0, sizeof d.reserved0);
  c.real("scaleX", d.scaleX);
  c.real("scaleY", d.scaleY);
  c.real("frameWidth", d.frameWidth);
  c.real("frameHeight", d.frameHeight);
  c.num("offsetX", d.offsetX);
  c.num("offsetY", d.offsetY);
  c.real("pixelAspect", d.pixelAspect);
  c.real("widthFactor", d.widthFactor);
  c.num("textureCacheBytes", d.textureCacheBytes);
  c.num("displayedWidth", d.displayedWidth);
  c.num("displayedHeight", d.displayedHeight);
  c.num("startupFlags", d.startupFlags);
  c.raw("reserved1", d.reserved1, sizeof d.reserved1);
  return m;
}

inline FieldMap boxFields(const TitleBox& b, const TitleBoxExt* ext) {
  FieldMap m;
  FieldCollector c(m);
  c.num("x", b.x);
  c.num("y", b.y);
  c.num("width", b.width);
  c.num("height", b.height);
  c.num("z", b.z);
  c.num("marginLeft", b.marginLeft);
  c.num("marginRight", b.marginRight);
  c.num("marginTop", b.marginTop);
  c.num("marginBottom", b.marginBottom);
  collectFill(c.sub("background"), b.background);
  collectFill(c.sub("shadowFill"), b.shadowFill);
  c.num("shadowDistance", b.shadowDistance);
  c.num("shadowDirection", b.shadowDirection);
  c.num("shadowBlur", b.shadowBlur);
  c.num("reserved29C", b.reserved29C);
  // The whole table is listed, not just the first lineCount rows, so leftovers in unused rows show
  // up in a comparison as well.
  for (size_t i = 0; i < BOX_LINE_TABLE_ROWS; ++i) {
    FieldCollector l = c.sub("lines[" + std::to_string(i) + "]");
    const LineEntry& e = b.lines[i];
    l.num("y", e.y);
    l.num("height", e.height);
    l.num("ascent", e.ascent);
    l.num("xOffset", e.xOffset);
    // The index becomes part of the name, as in "lines[3].reserved[0]", which keeps these numbers
    // apart from the box's own "reserved" bytes.
    for (int k = 0; k < 4; ++k) l.num("reserved[" + std::to_string(k) + "]", e.reserved[k]);
  }
  c.num("lineCount", b.lineCount);
  c.num("textHeight", b.textHeight);
  c.num("widestLine", b.widestLine);
  c.num("verticalAlignment", b.verticalAlignment);
  collectFill(c.sub("reservedFill"), b.reservedFill);
  for (int k = 0; k < 3; ++k) c.num("reservedShadow[" + std::to_string(k) + "]", b.reservedShadow[k]);
  c.num("maskResetFlag", b.maskResetFlag);
  c.raw("reserved", b.reserved, sizeof b.reserved);
  if (ext) {
    // Nested prefixes keep ext->maskFill under "ext.maskFill." and the extension's reserved bytes
    // under "ext.reserved", clear of the box's "reserved".
    FieldCollector e = c.sub("ext");
    collectFill(e.sub("maskFill"), ext->maskFill);
    e.num("flags", ext->flags);
    e.num("backgroundOffsetX", ext->backgroundOffsetX);
    e.num("backgroundOffsetY", ext->backgroundOffsetY);
    e.raw("reserved", ext->reserved, sizeof ext->reserved);
  }
  return m;
}
