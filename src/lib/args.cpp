/*
 * Reads typed command arguments out of the request's JSON and builds the dispatcher's rejection
 * texts. Each reader looks the key up with find, checks the JSON type, and returns either the
 * value or an error built by invalid. Wrong-type errors describe the value actually found through
 * describe_unexpected, which writes floats with float_text.
 */
#include "lib/args.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mv::args {
namespace {

using json = nlohmann::json;

// Every rejection shares this prefix: key "x" of command "foo" gives "invalid args `x` for command
// `foo`: " followed by the reason.
std::string invalid(const char* key, const std::string& command, const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

std::string missing(const char* key, const std::string& command) {
    // The key and command name appear twice, once in the prefix and again in the reason, as the
    // authenticate_biometric test texts show.
    return invalid(key, command, "command " + command + " missing required key " + key);
}

std::string wrong_type(const char* key, const std::string& command, const json& found,
                       const char* expected) {
    return invalid(key, command,
                   "invalid type: " + describe_unexpected(found) + ", expected " + expected);
}

// An args value that is not an object (an array, null, a number) has no keys, so every reader
// reports the key as missing rather than as a wrong type.
const json* find(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::string float_text(double v) {
    // Shortest text that reads back to the same value, with a fraction.
    char buf[64];
    // Tries 1 to 17 significant digits and stops at the first text that reads back to the same
    // double. 17 digits always suffice, so the loop ends with an exact text at worst.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string s(buf);
    // 1.0 prints as "1" at precision 1 and becomes "1.0". "1e+20" keeps its exponent. "inf" and
    // "nan" contain 'n' and stay as written.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string describe_unexpected(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        // The string is re-quoted as JSON, so "a" is described as string "a" in quotes, with any
        // escapes the JSON writer adds.
        case json::value_t::string: return "string " + json(value.get<std::string>()).dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

Read<bool> boolean(const json& args, const char* key, const std::string& command) {
    const json* v = find(args, key);
    if (!v) return {std::nullopt, missing(key, command)};
    if (!v->is_boolean()) return {std::nullopt, wrong_type(key, command, *v, "a boolean")};
    return {v->get<bool>(), {}};
}

Read<double> number(const json& args, const char* key, const std::string& command) {
    const json* v = find(args, key);
    if (!v) return {std::nullopt, missing(key, command)};
    // Any JSON number passes, integers included, and is read as double, so 5 gives 5.0. "f64" is
    // the expected-type word the error text uses.
    if (!v->is_number()) return {std::nullopt, wrong_type(key, command, *v, "f64")};
    return {v->get<double>(), {}};
}

Read<std::string> text(const json& args, const char* key, const std::string& command) {
    const json* v = find(args, key);
    if (!v) return {std::nullopt, missing(key, command)};
    if (!v->is_string()) return {std::nullopt, wrong_type(key, command, *v, "a string")};
    return {v->get<std::string>(), {}};
}

Read<std::optional<double>> optional_number(const json& args, const char* key,
                                            const std::string& command) {
    const json* v = find(args, key);
    // Absent and null both give an empty inner optional. That still counts as success, because
    // failed only tests the outer optional.
    if (!v || v->is_null()) return {std::optional<double>{}, {}};
    if (!v->is_number()) return {std::nullopt, wrong_type(key, command, *v, "f64")};
    return {std::optional<double>{v->get<double>()}, {}};
}

Read<std::optional<std::string>> optional_text(const json& args, const char* key,
                                               const std::string& command) {
    const json* v = find(args, key);
    if (!v || v->is_null()) return {std::optional<std::string>{}, {}};
    if (!v->is_string()) return {std::nullopt, wrong_type(key, command, *v, "a string")};
    return {std::optional<std::string>{v->get<std::string>()}, {}};
}

}  // namespace mv::args
