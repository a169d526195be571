/*
 * Builds compact JSON text by appending to one string as each call arrives, so callers must make
 * their calls in document order and close every container they open. A stack of flags, one per
 * open container, decides whether a comma goes before the next value. `after_key_` stops the comma
 * between a key and its value. Floats go through `format_f32` and strings through
 * `quote_json_string`.
 */
#include "diagnostics/json_out.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace mv::diagnostics {

// Writes the separator due before any value or key. Right after `key()` nothing is written,
// because the comma already went before the key. Otherwise a comma is written unless this is the
// open container's first entry, and that container is then marked as no longer empty.
void JsonOut::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // With no container open (a top-level value), nothing is written and no state changes.
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

void JsonOut::begin_object() {
    before_value();
    out_ += '{';
    first_.push_back(true);
}

// Writes no separator and pops the flag pushed by the matching `begin_object`, so each call must
// pair with an earlier begin.
void JsonOut::end_object() {
    out_ += '}';
    first_.pop_back();
}

void JsonOut::begin_array() {
    before_value();
    out_ += '[';
    first_.push_back(true);
}

void JsonOut::end_array() {
    out_ += ']';
    first_.pop_back();
}

// The key takes the comma as a member would, and `after_key_` keeps its value from adding another:
// `key("a") 1 key("b") 2` gives `{"a":1,"b":2}`.
void JsonOut::key(std::string_view name) {
    before_value();
    out_ += quote_json_string(name);
    out_ += ':';
    after_key_ = true;
}

void JsonOut::null() {
    before_value();
    out_ += "null";
}

void JsonOut::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}

void JsonOut::unsigned_integer(std::uint64_t v) {
    before_value();
    out_ += std::to_string(v);
}

void JsonOut::signed_integer(std::int64_t v) {
    before_value();
    out_ += std::to_string(v);
}

void JsonOut::float32(float v) {
    before_value();
    out_ += format_f32(v);
}

void JsonOut::string(std::string_view v) {
    before_value();
    out_ += quote_json_string(v);
}

// `to_chars` with no format or precision gives the shortest text that reads back to the same
// float. Plain integral results get ".0" appended (87 → "87.0"); exponent forms are left without a
// fraction.
std::string format_f32(float v) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "null";
    std::string text(buf, end);
    auto e = text.find('e');
    if (e == std::string::npos) {
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // "1e-07" -> "1e-7": drop the exponent's leading zeros.
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    // An exponent made only of zeros becomes "0" rather than an empty string.
    auto nz = exponent.find_first_not_of('0');
    exponent = nz == std::string::npos ? "0" : exponent.substr(nz);
    return mantissa + "e" + sign + exponent;
}

std::string quote_json_string(std::string_view v) {
    std::string out;
    out.reserve(v.size() + 2);
    out += '"';
    for (char ch : v) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace mv::diagnostics
