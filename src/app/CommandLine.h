#pragma once

#include <optional>

// Answers --help and --version (and refuses unknown options) before any window or service starts.
// Returns the exit code when the program should end here, nothing when it should go on.
std::optional<int> answerCommandLine(int argc, char* argv[]);
