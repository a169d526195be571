#pragma once
// The one error type of the hardware inventory and the device tests. It never
// crosses into the page as a structure: `error_code` reduces it to the short
// upper-case text that report sections and command rejections carry.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mv::diagnostics {

class DiagnosticsError {
public:
    // Declared in this order on purpose; it is the order of the code table.
    enum class Kind { NotAllowed, Unsupported, CommandFailed, ParseFailed, Timeout };

    static DiagnosticsError not_allowed() { return {Kind::NotAllowed, {}}; }
    static DiagnosticsError unsupported(std::string what) { return {Kind::Unsupported, std::move(what)}; }
    static DiagnosticsError command_failed(std::string why) { return {Kind::CommandFailed, std::move(why)}; }
    static DiagnosticsError parse_failed(std::string why) { return {Kind::ParseFailed, std::move(why)}; }
    static DiagnosticsError timeout() { return {Kind::Timeout, {}}; }

    Kind kind() const { return kind_; }
    // For diagnosis only; of these texts only the one of `Unsupported` ever
    // leaves the native side (inside its code).
    const std::string& detail() const { return detail_; }

    bool operator==(const DiagnosticsError&) const = default;

private:
    DiagnosticsError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

// "NOT_ALLOWED", "UNSUPPORTED:<text>", "COMMAND_FAILED", "PARSE_FAILED",
// "TIMEOUT". The carried text of the other cases is never part of the code.
std::string error_code(const DiagnosticsError& error);

// A record or the error that kept it from being read. Operations hand this
// back instead of throwing across a boundary.
template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(DiagnosticsError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const DiagnosticsError& error() const { return std::get<1>(state_); }

    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }

    // The value, or nothing when this holds an error.
    std::optional<T> ok_value() const& {
        if (ok()) return value();
        return std::nullopt;
    }

private:
    std::variant<T, DiagnosticsError> state_;
};

}  // namespace mv::diagnostics
