// The sample host's lite-mode editing job.
#pragma once
#include <string>

// Loads the title editor as an operator through the operator library and sends
// it the gadget command, which opens the lite editor on title id 0; a
// scripted session on the headless GUI toolkit types a line, sizes it, centres
// it and leaves with OK. Writes the lite panel's screen and the saved title,
// drawn through the title API, as PNGs; 0 on success.
int runLiteEditorDemo(const std::string& libraryDir);
