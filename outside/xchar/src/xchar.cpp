/*
 * Formats, copies and compares UTF-16 strings with loops of its own. The four printf entry points
 * differ only in the size they pass and in how they read a plain %s; each starts its argument list
 * and hands it to formatWide. That function parses one conversion at a time into a Spec and a
 * Length, fetches the argument they call for, and lets putInteger or padded lay it out. All
 * formatted output ends in a WideSink, which enforces the capacity. The copying functions stand
 * apart from this and treat a null source as an empty string.
 */
#include "xchar.h"

#include <cstdarg>
#include <cstdint>

namespace {

// Output of one formatting call: stores while there is room, always leaving a
// unit for the terminator.
struct WideSink {
  XCHAR* dst;
  size_t size;
  size_t used = 0;

  void put(XCHAR c) {
    // Written as used + 1 so that a size of 0 does not wrap. A unit that does not fit is dropped
    // without being counted, so the result is the stored length, not the wanted one.
    if (used + 1 < size) dst[used++] = c;
  }
  void repeat(XCHAR c, size_t n) {
    for (size_t i = 0; i < n; ++i) put(c);
  }
  int finish() {
    if (size > 0) dst[used] = 0;
    return static_cast<int>(used);
  }
};

struct Spec {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  int width = 0;
  // -1 means that no precision was given, which differs from an explicit 0.
  int precision = -1;
};

// A single l has no entry: it leaves Int, since %ld takes 32 bits, and otherwise only affects %s.
enum class Length { Int, Short, Char, Long64, Size };

// The argument list travels by reference between the helpers; a va_list
// parameter itself would decay to a pointer on this ABI.
struct Arguments {
  va_list list;
};

const XCHAR kNull[] = u"(null)";

size_t narrowLength(const char* s, int precision) {
  size_t n = 0;
  while (s[n] != '\0' && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
  return n;
}

size_t wideLength(const XCHAR* s, int precision) {
  size_t n = 0;
  while (s[n] != 0 && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
  return n;
}

// The '0' flag is not looked at here, so strings and characters are padded with blanks.
void padded(WideSink& out, const Spec& spec, size_t length, auto&& body) {
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
  if (!spec.left) out.repeat(u' ', pad);
  body();
  if (spec.left) out.repeat(u' ', pad);
}

// isSigned: %d and %i, the only conversions that show '+' or ' ' for a sign.
void putInteger(WideSink& out, const Spec& spec, uint64_t magnitude, bool negative, bool isSigned, unsigned base,
                bool upper) {
  // A 64-bit value takes at most 22 digits, in octal. They are gathered lowest first and written
  // out backwards.
  char digits[24];
  size_t n = 0;
  const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // A zero precision prints nothing for a zero value, as printf does.
  while (magnitude != 0) {
    digits[n++] = table[magnitude % base];
    magnitude /= base;
  }
  // Without a precision at least one digit is wanted, which is how 0, having no digits after the
  // loop, comes out as "0". For 42 with precision 5, n is 2 and zeros is 3, giving 00042.
  size_t precision = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : 1;
  size_t zeros = precision > n ? precision - n : 0;
  char sign = negative ? '-' : spec.plus && isSigned ? '+' : spec.space && isSigned ? ' ' : '\0';
  const char* prefix = "";
  if (spec.alt && base == 16 && n > 0) prefix = upper ? "0X" : "0x";
  // Octal needs the extra 0 only when no zero already leads the digits.
  if (spec.alt && base == 8 && zeros == 0) prefix = "0";
  size_t prefixLength = (sign ? 1 : 0) + (prefix[0] ? (prefix[1] ? 2 : 1) : 0);
  size_t body = prefixLength + zeros + n;
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > body ? spec.width - body : 0;
  // A precision or '-' switches zero padding off. The zeros go after sign and prefix: %#06x of 255
  // has a body of 4 and a pad of 2, giving 0x00ff.
  bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zeroPad) out.repeat(u' ', pad);
  if (sign) out.put(static_cast<XCHAR>(sign));
  for (const char* p = prefix; *p; ++p) out.put(static_cast<XCHAR>(*p));
  if (zeroPad) out.repeat(u'0', pad);
  out.repeat(u'0', zeros);
  while (n > 0) out.put(static_cast<XCHAR>(digits[--n]));
  if (spec.left) out.repeat(u' ', pad);
}

int64_t signedArgument(Arguments& a, Length length) {
  switch (length) {
    case Length::Long64: return va_arg(a.list, long long);
    case Length::Size: return static_cast<int64_t>(va_arg(a.list, size_t));
    // Variadic arguments narrower than int arrive promoted to int, so they are read as int and
    // then cut: %hhd of 200 gives -56.
    case Length::Short: return static_cast<short>(va_arg(a.list, int));
    case Length::Char: return static_cast<signed char>(va_arg(a.list, int));
    case Length::Int: break;
  }
  return va_arg(a.list, int);
}

uint64_t unsignedArgument(Arguments& a, Length length) {
  switch (length) {
    case Length::Long64: return va_arg(a.list, unsigned long long);
    case Length::Size: return va_arg(a.list, size_t);
    case Length::Short: return static_cast<unsigned short>(va_arg(a.list, unsigned));
    case Length::Char: return static_cast<unsigned char>(va_arg(a.list, unsigned));
    case Length::Int: break;
  }
  return va_arg(a.list, unsigned);
}

int readNumber(const XCHAR*& f) {
  int n = 0;
  while (*f >= u'0' && *f <= u'9') {
    // Digits past the limit are still consumed but no longer added, so n stays below 1000000 and
    // cannot overflow.
    if (n < 100000) n = n * 10 + (*f - u'0');
    ++f;
  }
  return n;
}

int formatWide(XCHAR* dst, size_t size, bool wideStrings, const XCHAR* format, Arguments& a) {
  // A null destination counts as size 0: nothing is stored and the result is 0, not the length
  // that would be needed.
  WideSink out{dst, dst ? size : 0};
  if (format == nullptr) return out.finish();
  for (const XCHAR* f = format; *f;) {
    if (*f != u'%') {
      out.put(*f++);
      continue;
    }
    const XCHAR* start = f++;
    Spec spec;
    for (;; ++f) {
      if (*f == u'-') spec.left = true;
      else if (*f == u'0') spec.zero = true;
      else if (*f == u'+') spec.plus = true;
      else if (*f == u' ') spec.space = true;
      else if (*f == u'#') spec.alt = true;
      else break;
    }
    if (*f == u'*') {
      ++f;
      int w = va_arg(a.list, int);
      if (w < 0) {
        spec.left = true;
        // INT32_MIN has no positive counterpart in an int, so it ends up as no width.
        w = w == INT32_MIN ? 0 : -w;
      }
      spec.width = w;
    } else {
      spec.width = readNumber(f);
    }
    if (*f == u'.') {
      ++f;
      if (*f == u'*') {
        ++f;
        int p = va_arg(a.list, int);
        spec.precision = p < 0 ? -1 : p;
      } else {
        spec.precision = readNumber(f);
      }
    }
    Length length = Length::Int;
    bool wideArg = wideStrings;
    if (*f == u'h') {
      ++f;
      length = Length::Short;
      wideArg = false;
      if (*f == u'h') {
        ++f;
        length = Length::Char;
      }
    } else if (*f == u'l') {
      ++f;
      wideArg = true;
      if (*f == u'l') {
        ++f;
        length = Length::Long64;
      }
    } else if (*f == u'z') {
      ++f;
      length = Length::Size;
    }
    XCHAR conversion = *f;
    if (conversion == 0) {
      // A format cut short after '%' is shown as it stands.
      for (const XCHAR* p = start; p < f; ++p) out.put(*p);
      break;
    }
    ++f;
    switch (conversion) {
      case u'd':
      case u'i': {
        int64_t v = signedArgument(a, length);
        // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
        // magnitude does not fit int64_t.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        putInteger(out, spec, magnitude, v < 0, true, 10, false);
        break;
      }
      case u'u': putInteger(out, spec, unsignedArgument(a, length), false, false, 10, false); break;
      case u'x': putInteger(out, spec, unsignedArgument(a, length), false, false, 16, false); break;
      case u'X': putInteger(out, spec, unsignedArgument(a, length), false, false, 16, true); break;
      case u'o': putInteger(out, spec, unsignedArgument(a, length), false, false, 8, false); break;
      case u'c': {
        XCHAR c = static_cast<XCHAR>(va_arg(a.list, int));
        padded(out, spec, 1, [&] { out.put(c); });
        break;
      }
      case u's':
        if (wideArg) {
          const XCHAR* s = va_arg(a.list, const XCHAR*);
          if (s == nullptr) s = kNull;
          size_t n = wideLength(s, spec.precision);
          padded(out, spec, n, [&] {
            for (size_t i = 0; i < n; ++i) out.put(s[i]);
          });
        } else {
          const char* s = va_arg(a.list, const char*);
          if (s == nullptr) s = "(null)";
          size_t n = narrowLength(s, spec.precision);
          padded(out, spec, n, [&] {
            // Without the cast, a signed char holding 0xE9 would widen to 0xFFE9 instead of
            // 0x00E9.
            for (size_t i = 0; i < n; ++i) out.put(static_cast<unsigned char>(s[i]));
          });
        }
        break;
      case u'%': out.put(u'%'); break;
      default:
        // An unknown conversion consumes no argument and is shown as it stands.
        for (const XCHAR* p = start; p < f; ++p) out.put(*p);
        break;
    }
  }
  return out.finish();
}

}  // namespace

size_t xcslen(const XCHAR* s) {
  if (s == nullptr) return 0;
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// There is no bound: dst must hold xcslen(src) + 1 units.
XCHAR* xcscpy(XCHAR* dst, const XCHAR* src) {
  if (dst == nullptr) return dst;
  size_t i = 0;
  if (src != nullptr) {
    for (; src[i] != 0; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
  return dst;
}

XCHAR* xcsncpy(XCHAR* dst, const XCHAR* src, size_t size) {
  if (dst == nullptr || size == 0) return dst;
  size_t i = 0;
  if (src != nullptr) {
    for (; i + 1 < size && src[i] != 0; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
  return dst;
}

XCHAR* xcsncat(XCHAR* dst, const XCHAR* src, size_t size) {
  if (dst == nullptr || size == 0) return dst;
  size_t used = 0;
  while (used < size && dst[used] != 0) ++used;
  // No terminator was found within size: the last unit becomes one and nothing is appended.
  if (used == size) {
    dst[size - 1] = 0;
    return dst;
  }
  if (src != nullptr) {
    // With size 6, "abc" and "xyz" give "abcxy".
    for (size_t i = 0; used + 1 < size && src[i] != 0; ++i) dst[used++] = src[i];
  }
  dst[used] = 0;
  return dst;
}

int xcscmp(const XCHAR* a, const XCHAR* b) {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // Surrogates (0xD800 to 0xDFFF) sort below the units from 0xE000 up, so the order can differ
  // from that of code points.
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

XCHAR* sxcpy(XCHAR* dst, const char* src) {
  if (dst == nullptr) return dst;
  size_t i = 0;
  if (src != nullptr) {
    for (; src[i] != '\0'; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  }
  dst[i] = 0;
  return dst;
}

int sxprintf(XCHAR* dst, const XCHAR* format, ...) {
  Arguments a;
  va_start(a.list, format);
  int n = formatWide(dst, XCHAR_FORMAT_MAX, false, format, a);
  va_end(a.list);
  return n;
}

int sxsprintf(XCHAR* dst, const XCHAR* format, ...) {
  Arguments a;
  va_start(a.list, format);
  int n = formatWide(dst, XCHAR_FORMAT_MAX, true, format, a);
  va_end(a.list);
  return n;
}

int snxprintf(XCHAR* dst, size_t size, const XCHAR* format, ...) {
  Arguments a;
  va_start(a.list, format);
  // The size is passed on as it is, so with 0 not even a terminator is written.
  int n = formatWide(dst, size, false, format, a);
  va_end(a.list);
  return n;
}

int snxsprintf(XCHAR* dst, size_t size, const XCHAR* format, ...) {
  Arguments a;
  va_start(a.list, format);
  int n = formatWide(dst, size, true, format, a);
  va_end(a.list);
  return n;
}
