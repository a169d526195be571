/*
 * Produces the per-launch invoke key. fill_random draws 16 bytes from the kernel's getrandom, and
 * z85_encode turns each big-endian 4-byte group into 5 alphabet characters, giving 20 characters.
 * new_invoke_key chains the two and yields nothing if the random source fails.
 */
#include "lib/invoke_key.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/random.h>

namespace mv {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    // An empty span passes this check and encodes to an empty string.
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Bytes are combined most significant first. The digits are then written from position 4
        // down to 0, so the highest base-85 digit comes first.
        std::uint32_t value = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                              (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
        char group[5];
        for (int d = 4; d >= 0; --d) {
            group[d] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

bool fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        std::size_t want = std::min<std::size_t>(256, out.size() - filled);
        // getrandom may return fewer bytes than asked, so the loop resumes at `filled`. Each
        // request is capped at 256 bytes.
        ssize_t got = getrandom(out.data() + filled, want, 0);
        if (got < 0) {
            // A signal interrupted the call; retry the same request.
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> new_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (!fill_random(bytes)) return std::nullopt;
    return z85_encode(bytes);
}

}  // namespace mv
