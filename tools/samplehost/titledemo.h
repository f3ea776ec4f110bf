// The sample host's title job.
#pragma once
#include <string>

// Loads a stored title by its id through the title API, prints its tree and
// draws its boxes and lines into a frame written as PNG; 0 on success.
int runTitleDemo(const std::string& libraryDir);
