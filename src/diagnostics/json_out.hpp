#pragma once
// A small compact JSON writer that keeps keys in the order they are written
// and writes numbers the way the inventory records need them: integers
// exactly (u64 beyond 2^53 included) and 32-bit floats in their shortest
// round-trip form with a fraction or exponent part (87.0, 30.1, 1e-7).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv::diagnostics {

class JsonOut {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void null();
    void boolean(bool v);
    void unsigned_integer(std::uint64_t v);
    void signed_integer(std::int64_t v);
    // Not finite: null.
    void float32(float v);
    void string(std::string_view v);

    const std::string& text() const& { return out_; }
    std::string text() && { return std::move(out_); }

private:
    void before_value();
    std::string out_;
    std::vector<bool> first_;  // one per open container: nothing written yet
    bool after_key_ = false;
};

// The shortest decimal text that reads back to the same float, always with
// a fraction or exponent part; "null" for a value that is not finite.
std::string format_f32(float v);

// A JSON string literal, quotes included. Control characters, quote and
// backslash are escaped; everything else (UTF-8 included) passes through.
std::string quote_json_string(std::string_view v);

}  // namespace mv::diagnostics
