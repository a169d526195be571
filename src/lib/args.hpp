#pragma once
// Reading command arguments by key from the request's JSON object. Nothing is
// converted from another JSON type; for an optional argument an absent key
// and a null mean "not given". Errors carry the dispatcher's texts.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mv::args {

// The argument's value or the rejection text for the call.
template <class T>
struct Read {
    std::optional<T> read;
    std::string error;  // empty when the argument was read

    static Read ok(T v) { Read r; r.read = std::move(v); return r; }
    static Read fail(std::string e) { Read r; r.error = std::move(e); return r; }
};

Read<bool> boolean(const nlohmann::json& args, const char* key, const std::string& command);
Read<double> number(const nlohmann::json& args, const char* key, const std::string& command);
Read<std::string> text(const nlohmann::json& args, const char* key, const std::string& command);
Read<std::optional<double>> optional_number(const nlohmann::json& args, const char* key,
                                            const std::string& command);
Read<std::optional<std::string>> optional_text(const nlohmann::json& args, const char* key,
                                               const std::string& command);

// How the JSON reader describes a value it did not expect ("string \"a\"",
// "integer `5`", "null", ...).
std::string describe_unexpected(const nlohmann::json& value);

template <class T>
bool failed(const Read<T>& r) { return !r.read.has_value(); }
template <class T>
const std::string& error(const Read<T>& r) { return r.error; }
template <class T>
const T& value(const Read<T>& r) { return *r.read; }

}  // namespace mv::args
