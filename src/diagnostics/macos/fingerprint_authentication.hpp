#pragma once
// The fingerprint authentication: asks the system to authenticate the owner
// with biometrics, showing a short reason in the page's language, waits a
// limited time for the answer and turns it into one outcome text.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/platform_diagnostics.hpp"
#include "platform/biometric_evaluation.hpp"

namespace mv::diagnostics::macos {

// How long the owner has to answer the system's prompt.
inline constexpr std::chrono::milliseconds kBiometricAnswerLimit{60'000};

// The text the system shows in its prompt: English only for exactly "en".
std::string biometric_reason(const std::string& locale);

// The outcome text of one system reply: "AUTH_SUCCESS", "AUTH_FAILED",
// "CANCELLED", "UNAVAILABLE", "NOT_ENROLLED" or "LOCKED_OUT".
BiometricOutcome biometric_outcome(bool success,
                                   const std::optional<platform::AuthenticationError>& error);

// A one-shot channel carrying the outcome from the system's reply to the
// waiting worker. Shared by both ends; the text stays until the last owner
// lets go, so a text nobody waits for any more is simply dropped.
class OutcomeChannel {
public:
    // False when a text was already sent.
    bool send(BiometricOutcome text);
    // The sending side is gone.
    void close();
    // The text, or nothing when the deadline passed, or the channel closed
    // empty, first.
    std::optional<BiometricOutcome> receive_until(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<BiometricOutcome> value_;
    bool closed_ = false;
};

// The reply block handed to the system: maps its answer to an outcome and
// sends it over the channel. A text the worker no longer waits for is
// dropped; a second call is ignored. When every copy of the block is gone
// without having sent, the channel closes.
platform::EvaluationReply biometric_reply_block(const std::shared_ptr<OutcomeChannel>& channel);

// Creates a context, asks for policy 1 with `reason` and waits until
// `limit` after the call. No answer by then, or a reply block dropped
// without an answer, gives the Timeout error; a late answer is discarded.
Result<BiometricOutcome> evaluate_biometric(const platform::BiometricEvaluation& framework,
                                            const std::string& reason,
                                            std::chrono::milliseconds limit = kBiometricAnswerLimit);

}  // namespace mv::diagnostics::macos
