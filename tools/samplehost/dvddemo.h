// The sample host's DVD job.
#pragma once
#include <string>

// Authors one disc below a new temporary folder and prints where it is (and
// gives it in discFolder); 0 on success.
int runDvdDemo(const std::string& libraryDir, std::string* discFolder = nullptr);
