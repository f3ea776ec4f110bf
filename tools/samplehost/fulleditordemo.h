// The sample host's full-mode editing job.
#pragma once
#include <string>

// Runs the generation-3 full editor through titleMain on a new title with a
// scripted session on the headless GUI toolkit: a pasted word made bold on
// the text tab, a second box from the boxes tab, OK. Writes the main panel's
// screen and the saved title, drawn through the title API, as PNGs; 0 on
// success.
int runFullEditorDemo(const std::string& libraryDir);
