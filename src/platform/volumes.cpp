/*
 * Finds the volumes that hold given paths by parsing a mount table, matching mount points to paths
 * component by component, and asking statvfs for the sizes of only the mounts that are chosen.
 * parse_mount_table splits lines into fields and undoes octal escapes. list_volumes_holding ranks
 * the mounts that lead each path and keeps the first whose space can be read, caching every
 * answer. read_volume_space runs statvfs on a detached thread and gives up after a time limit.
 * volume_holding applies the same longest-match rule to a list already built.
 */
#include "platform/volumes.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace mv::platform {
namespace {

// Undoes the mount table's octal escapes (\040 for a blank, \011 for a tab,
// \012 for a newline, \134 for a backslash).
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        auto octal = [](char d) { return d >= '0' && d <= '7'; };
        if (c == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            // Three octal digits give at most 0777, which is 511; for example \040 is 0*64 + 4*8 +
            // 0 = 32, a blank. A value of 256 or more is kept as literal text.
            int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (v < 256) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// Splits on runs of blanks and tabs; leading, trailing or repeated separators give no empty
// fields.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The path's components, without empty ones ("/a//b/" gives a, b).
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t next = path.find('/', i);
        if (next == std::string_view::npos) next = path.size();
        if (next > i) parts.push_back(path.substr(i, next - i));
        i = next + 1;
    }
    return parts;
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline and is still parsed; the loop ends once nothing
        // remains.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        auto fields = fields_of(line);
        // Blank lines give no fields and are skipped here along with short ones.
        if (fields.size() < 3) continue;
        entries.push_back({unescape(fields[0]), unescape(fields[1]), unescape(fields[2])});
    }
    return entries;
}

std::optional<VolumeSpace> read_volume_space(const std::string& mountPoint, const StatvfsFunction& statvfs,
                                             std::chrono::milliseconds limit) {
    // Shared with the helper, which may outlive this call.
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        std::optional<VolumeSpace> space;
    };
    auto answer = std::make_shared<Answer>();
    try {
        // The thread copies the mount point and the statvfs function and shares only the Answer,
        // so after a timeout it no longer depends on the caller's arguments.
        std::thread([answer, mountPoint, statvfs] {
            struct statvfs st {};
            std::optional<VolumeSpace> space;
            if (statvfs(mountPoint.c_str(), &st) == 0) {
                // Block counts are in units of f_frsize, with f_bsize used when that is zero; for
                // example 1000 blocks of 4096 bytes give 4096000 total bytes.
                std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
                space = VolumeSpace{static_cast<std::uint64_t>(st.f_blocks) * unit,
                                    static_cast<std::uint64_t>(st.f_bavail) * unit};
            }
            std::lock_guard lock(answer->mutex);
            answer->space = space;
            answer->answered = true;
            answer->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no helper, no answer: asking here could hang
    }
    std::unique_lock lock(answer->mutex);
    // The predicate covers an answer that arrived before the wait began and spurious wakeups. On a
    // timeout the helper keeps running with its own reference to the Answer.
    if (!answer->done.wait_for(lock, limit, [&] { return answer->answered; })) return std::nullopt;
    return answer->space;
}

std::optional<VolumeSpace> read_volume_space(const std::string& mountPoint) {
    return read_volume_space(mountPoint, ::statvfs, kVolumeSpaceLimit);
}

std::optional<std::vector<VolumeInfo>> list_volumes_holding(const std::vector<std::string>& paths,
                                                            const std::string& mountTablePath,
                                                            const VolumeSpaceReader& space) {
    std::ifstream in(mountTablePath);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    const auto table = parse_mount_table(text);

    // Each mount is examined at most once, whichever paths it leads.
    std::map<std::size_t, std::optional<VolumeSpace>> examined;
    // A null reader makes every mount unreadable. The cached entry stays where it is, since
    // std::map nodes do not move, so the returned reference stays valid while more mounts are
    // added.
    auto space_of = [&](std::size_t i) -> const std::optional<VolumeSpace>& {
        auto it = examined.find(i);
        if (it == examined.end())
            it = examined.emplace(i, space ? space(table[i].mountPoint) : std::nullopt).first;
        return it->second;
    };
    std::set<std::size_t> chosen;
    for (const auto& path : paths) {
        // The mounts that lead the path, best first: the longest mount
        // point, of equally long ones the later in the table.
        std::vector<std::size_t> leading;
        for (std::size_t i = 0; i < table.size(); ++i)
            if (mount_point_leads(table[i].mountPoint, path)) leading.push_back(i);
        // For example, two mounts at /private/var in table rows 3 and 5 are equally long, so row 5
        // is tried first.
        std::sort(leading.begin(), leading.end(), [&](std::size_t a, std::size_t b) {
            const auto la = table[a].mountPoint.size(), lb = table[b].mountPoint.size();
            return la != lb ? la > lb : a > b;
        });
        // The first mount whose space can be read wins; an unreadable one falls through to a
        // shorter mount that leads the path, down to "/" if it is in the table.
        for (std::size_t i : leading) {
            if (space_of(i)) {
                chosen.insert(i);
                break;
            }
        }
    }
    std::vector<VolumeInfo> volumes;
    // std::set gives ascending table indices, and only mounts whose space was read were chosen, so
    // each cached entry dereferenced here holds a value.
    for (std::size_t i : chosen) {  // in mount order
        const auto& sizes = *examined.at(i);
        volumes.push_back({table[i].mountPoint, table[i].device, table[i].fileSystem, sizes.totalBytes,
                           sizes.availableBytes});
    }
    return volumes;
}

std::optional<std::vector<VolumeInfo>> list_volumes_holding(const std::vector<std::string>& paths) {
    return list_volumes_holding(paths, "/proc/self/mounts",
                                [](const std::string& mountPoint) { return read_volume_space(mountPoint); });
}

bool mount_point_leads(std::string_view mountPoint, std::string_view path) {
    auto mount = components(mountPoint);
    auto target = components(path);
    // A mount point with more components than the path cannot lead it; "/" has no components at
    // all.
    if (mount.size() > target.size()) return false;
    for (std::size_t i = 0; i < mount.size(); ++i)
        if (mount[i] != target[i]) return false;
    // A relative mount point never leads an absolute path, nor the reverse.
    bool mountAbsolute = !mountPoint.empty() && mountPoint.front() == '/';
    bool pathAbsolute = !path.empty() && path.front() == '/';
    return mountAbsolute == pathAbsolute;
}

std::optional<VolumeInfo> volume_holding(const std::vector<VolumeInfo>& volumes,
                                         std::string_view path) {
    const VolumeInfo* best = nullptr;
    for (const auto& v : volumes) {
        if (!mount_point_leads(v.mountPoint, path)) continue;
        // Using >= lets the later of two equally long mount points win, the same tie-break as
        // list_volumes_holding.
        if (!best || v.mountPoint.size() >= best->mountPoint.size()) best = &v;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace mv::platform
