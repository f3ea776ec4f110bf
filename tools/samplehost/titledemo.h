// The sample host's title job.
#pragma once
#include <cstdint>
#include <string>

#include "opbridgecommon.h"

// Loads a stored title by its id through the title API, prints its tree and
// draws its boxes and lines into a frame written as PNG; 0 on success.
int runTitleDemo(const std::string& libraryDir);
// Loads the stored title of that id through the title API, prints its tree
// and writes its frame as PNG; 0 on success.
int drawStoredTitle(const std::string& libraryDir, uint32_t titleId, const std::string& png);
// Writes a YUVA image (Y in bits 31-24, alpha in 7-0) as an RGBA PNG over black.
bool writeYuvaPng(const OpImage* image, const std::string& path);
