#pragma once

// The only command-line options: --help and --version print and exit, before the program takes
// its single-instance lock or opens a window. Everything else on the command line is left to Qt
// (its own options such as -platform) and otherwise ignored, as the settings live in files.
//
// Returns the exit status when the program is to end at once, nothing when it is to run.
#include <optional>

std::optional<int> handleInformationOptions(int argc, char *argv[]);
