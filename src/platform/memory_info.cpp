/*
 * Turns the text of /proc/meminfo into byte counts. read_memory_figures loads the whole file and
 * passes it to parse_meminfo, which splits it into lines and tries each line against the two keys
 * through kilobytes_after.
 */
#include "platform/memory_info.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace mv::platform {
namespace {

// The kB value of one "Key:   12345 kB" line, or 0.
std::uint64_t kilobytes_after(std::string_view line, std::string_view key) {
    // The key includes its colon, and the unit must be exactly one space followed by "kB". So
    // "MemTotal:  2048 kB" gives 2048 * 1024 = 2097152, while "12 MB" gives 0.
    if (line.substr(0, key.size()) != key) return 0;
    std::string_view rest = line.substr(key.size());
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    rest = rest.substr(start);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc{} || end == rest.data()) return 0;
    std::string_view unit(end, rest.data() + rest.size() - end);
    if (unit != " kB") return 0;
    // A value whose byte count would overflow 64 bits reads as 0.
    if (value > UINT64_MAX / 1024) return 0;
    return value * 1024;
}

}  // namespace

MemoryFigures parse_meminfo(std::string_view text) {
    MemoryFigures figures;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A zero result leaves the figure unchanged. A later nonzero line for the same key
        // replaces an earlier one.
        if (auto v = kilobytes_after(line, "MemTotal:")) figures.totalBytes = v;
        if (auto v = kilobytes_after(line, "MemAvailable:")) figures.availableBytes = v;
    }
    return figures;
}

MemoryFigures read_memory_figures() {
    std::ifstream in("/proc/meminfo");
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_meminfo(text);
}

}  // namespace mv::platform
