// The sample host's render job.
#pragma once
#include <string>

// Renders a short sequence of fields through a render session of the motion
// engine, writes the stored frames out as one stream and lets ffprobe read
// it; 0 on success.
int runRenderDemo(const std::string& libraryDir);
