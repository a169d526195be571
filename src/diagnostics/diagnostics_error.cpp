/*
 * Maps each error kind to its short code. Only Unsupported appends its detail, so
 * unsupported("gpu") gives "UNSUPPORTED:gpu".
 */
#include "diagnostics/diagnostics_error.hpp"

namespace mv::diagnostics {

std::string error_code(const DiagnosticsError& error) {
    switch (error.kind()) {
        case DiagnosticsError::Kind::NotAllowed: return "NOT_ALLOWED";
        case DiagnosticsError::Kind::Unsupported: return "UNSUPPORTED:" + error.detail();
        case DiagnosticsError::Kind::CommandFailed: return "COMMAND_FAILED";
        case DiagnosticsError::Kind::ParseFailed: return "PARSE_FAILED";
        case DiagnosticsError::Kind::Timeout: return "TIMEOUT";
    }
    // Reached only for a value outside the five enumerators, which falls back to the generic
    // failure code.
    return "COMMAND_FAILED";
}

}  // namespace mv::diagnostics
