// mv-replay DIR [--peripheral KIND | --battery | --network]
//
// Runs the real macOS inventory against a recorded machine (DIR holds
// invocations.json, the recorded tool outputs and an optional platform.json)
// and prints the hardware report, or the named command's answer, as JSON on
// one line. See src/diagnostics/macos/testing/replay.hpp for the formats.
#include <iostream>
#include <string>
#include <vector>

#include "diagnostics/macos/testing/replay.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return mv::diagnostics::macos::replay_main(args, std::cout, std::cerr);
}
