/*
 * Runs one biometric check through the platform's authentication framework and waits, up to a time
 * limit, for its single answer. evaluate_biometric hands the framework a reply block that owns an
 * OutcomeSender. The block maps the success flag and error code to an outcome string and sends it
 * into a shared OutcomeChannel, on which the caller waits. The channel keeps only the first
 * outcome. When the last copy of the block is destroyed, the sender closes the channel, so the
 * waiter wakes without an answer instead of waiting out the deadline.
 */
#include "diagnostics/macos/fingerprint_authentication.hpp"

namespace mv::diagnostics::macos {

bool OutcomeChannel::send(BiometricOutcome text) {
    {
        std::lock_guard lock(mutex_);
        // Only the first outcome is kept; a later send returns false and changes nothing.
        if (value_) return false;
        value_ = std::move(text);
    }
    // Waiters are notified after the lock is released, so they do not wake only to block on the
    // mutex.
    changed_.notify_all();
    return true;
}

void OutcomeChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::optional<BiometricOutcome> OutcomeChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Wakes on a value, on close or at the deadline. A value already present is returned even
    // after close; a close without a value returns nothing.
    changed_.wait_until(lock, deadline, [this] { return value_.has_value() || closed_; });
    return value_;
}

namespace {

// The sending end: closes the channel when the last copy of the reply
// block that holds it goes away.
class OutcomeSender {
public:
    explicit OutcomeSender(std::shared_ptr<OutcomeChannel> channel) : channel_(std::move(channel)) {}
    ~OutcomeSender() { channel_->close(); }
    OutcomeSender(const OutcomeSender&) = delete;
    OutcomeSender& operator=(const OutcomeSender&) = delete;
    void send(BiometricOutcome text) { channel_->send(std::move(text)); }

private:
    std::shared_ptr<OutcomeChannel> channel_;
};

}  // namespace

// Only "en" selects the English prompt; every other locale gets the other text.
std::string biometric_reason(const std::string& locale) {
    if (locale == "en") return "Merivolta checks the fingerprint sensor";
    return "Merivolta kiểm tra cảm biến vân tay";
}

BiometricOutcome biometric_outcome(bool success,
                                   const std::optional<platform::AuthenticationError>& error) {
    if (success) return "AUTH_SUCCESS";
    // A failure that carries no error object counts as UNAVAILABLE.
    if (!error) return "UNAVAILABLE";
    switch (error->code) {
        case platform::kLAErrorAuthenticationFailed: return "AUTH_FAILED";
        case platform::kLAErrorUserCancel:
        case platform::kLAErrorUserFallback:
        case platform::kLAErrorSystemCancel:
        case platform::kLAErrorAppCancel: return "CANCELLED";
        case platform::kLAErrorBiometryNotEnrolled: return "NOT_ENROLLED";
        case platform::kLAErrorBiometryLockout: return "LOCKED_OUT";
        default: return "UNAVAILABLE";  // -5, -6 and every code outside the table
    }
}

platform::EvaluationReply biometric_reply_block(const std::shared_ptr<OutcomeChannel>& channel) {
    // The sender sits in a shared_ptr captured by the block, so every copy of the block shares it
    // and the channel closes only when the last copy goes.
    auto sender = std::make_shared<OutcomeSender>(channel);
    return [sender](bool success, std::optional<platform::AuthenticationError> error) {
        sender->send(biometric_outcome(success, error));
    };
}

Result<BiometricOutcome> evaluate_biometric(const platform::BiometricEvaluation& framework,
                                            const std::string& reason,
                                            std::chrono::milliseconds limit) {
    auto context = framework.create_context();
    auto channel = std::make_shared<OutcomeChannel>();
    context->evaluate_policy(platform::kLAPolicyDeviceOwnerAuthenticationWithBiometrics, reason,
                             biometric_reply_block(channel));
    // steady_clock does not advance while the computer sleeps.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto outcome = channel->receive_until(deadline);
    context.reset();
    // An empty result covers both a passed deadline and a channel closed without an outcome; both
    // are reported as a timeout.
    if (!outcome) return DiagnosticsError::timeout();
    return *outcome;
}

}  // namespace mv::diagnostics::macos
