// The sample host's editing job.
#pragma once
#include <string>

// Loads the title editor through the operator library and prints its tag
// list, then runs the classic editor itself with a start-up block of its own
// and a scripted session on the headless GUI toolkit, writes the editor's
// screen and the saved title as PNGs; 0 on success.
int runEditorDemo(const std::string& libraryDir);
