// The title API as a host reaches it: the built libLettrino.so opened by file
// name and every export found by name.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "lettrino.h"

struct TitleApi {
  void* library = nullptr;
  decltype(&titleSetDocumentScale) setDocumentScale = nullptr;
  decltype(&titleLoadDocument) loadDocument = nullptr;
  decltype(&titleUnloadDocument) unloadDocument = nullptr;
  decltype(&titleCheckDocumentFonts) checkDocumentFonts = nullptr;
  decltype(&titleBoxDimension) boxDimension = nullptr;
  decltype(&titleCreateBoxImage) createBoxImage = nullptr;
  decltype(&titleCreateLineImage) createLineImage = nullptr;
  decltype(&titlePenPosition) penPosition = nullptr;
  decltype(&titleBoundingBox) boundingBox = nullptr;
  decltype(&titleDrawText) drawText = nullptr;
  decltype(&titleDrawBox) drawBox = nullptr;

  bool open() {
    const char* bin = std::getenv("QN_BINARY_DIR");
    std::string path = std::string(bin ? bin : ".") + "/lib/libLettrino.so";
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto find = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
      return fn != nullptr;
    };
    return find(setDocumentScale, "titleSetDocumentScale") && find(loadDocument, "titleLoadDocument") &&
           find(unloadDocument, "titleUnloadDocument") && find(checkDocumentFonts, "titleCheckDocumentFonts") &&
           find(boxDimension, "titleBoxDimension") && find(createBoxImage, "titleCreateBoxImage") &&
           find(createLineImage, "titleCreateLineImage") && find(penPosition, "titlePenPosition") &&
           find(boundingBox, "titleBoundingBox") && find(drawText, "titleDrawText") && find(drawBox, "titleDrawBox");
  }
};

