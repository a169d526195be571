#pragma once
// The per-launch invoke key: 16 random bytes written as 20 Z85 characters.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mv {

inline constexpr const char* kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Z85 text of `bytes`; the length must be a multiple of 4 (else nothing).
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Fills `out` from the operating system's random source in requests of at
// most 256 bytes; false when the source refuses.
bool fill_random(std::span<std::uint8_t> out);

// A fresh key; nothing when the random source refuses.
std::optional<std::string> new_invoke_key();

}  // namespace mv
