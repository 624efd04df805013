// The command-line modes that run without a window or an instrument:
// --help, --version and --export (earlier curves to CSV, PNG, SVG or PDF).
#pragma once

#include <optional>

namespace quirel {

// Handles argv when it asks for one of these modes and returns the exit
// status; std::nullopt when the program should start as usual. Must be
// called before any QApplication exists.
std::optional<int> Command_Line(int argc, char** argv);

}  // namespace quirel
