#pragma once
// The system's memory figures: installed memory and the memory the system
// could hand out right now without swapping. On macOS these come from the
// hardware memory size and the virtual-memory statistics; here from
// /proc/meminfo.
#include <cstdint>
#include <functional>
#include <string_view>

namespace mv::platform {

struct MemoryFigures {
    std::uint64_t totalBytes = 0;      // 0 when it could not be read
    std::uint64_t availableBytes = 0;  // 0 when it could not be read
};

// Reads the figures of this machine.
MemoryFigures read_memory_figures();

// Reads the figures from the text of /proc/meminfo ("MemTotal:" and
// "MemAvailable:", in kB). A missing or malformed line leaves its figure 0.
MemoryFigures parse_meminfo(std::string_view text);

// Where the tests and the memory test take their figures from.
using MemoryFiguresSource = std::function<MemoryFigures()>;

}  // namespace mv::platform
