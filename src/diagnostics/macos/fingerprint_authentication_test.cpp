/*
 * Tests the biometric prompt at three levels: the plain mapping from a system reply to an outcome
 * text, the full evaluate_biometric round trip against a scripted system that replies, holds or
 * drops its reply block, and the reply block and channel on their own. One shared reply table
 * drives both the mapping test and the round trip, so a change to the mapping has to keep both in
 * step. The timing tests use a short limit where the wait must run out and a long one where it
 * must end early, and check the elapsed time against each.
 */
#include "diagnostics/macos/fingerprint_authentication.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "diagnostics/macos/macos_diagnostics.hpp"
#include "diagnostics/macos/testing/recorded_tool_runner.hpp"

namespace mv::diagnostics::macos {
namespace {

using platform::AuthenticationError;
using platform::ScriptedBiometricEvaluation;
using namespace std::chrono_literals;
using Mode = ScriptedBiometricEvaluation::Mode;

// One row of the reply table: the system's success flag, an optional error code and the outcome
// text every path must produce for it.
struct OutcomeCase {
    bool success;
    std::optional<long> code;  // nothing: no error object
    const char* outcome;
};

// An absent code means the reply carries no error object at all, which is a different case from a
// code of 0.
std::optional<AuthenticationError> error_of(std::optional<long> code) {
    if (!code) return std::nullopt;
    return AuthenticationError{*code};
}

// Rows such as 0, 3, -10, -1004 and the failure without an error object all expect UNAVAILABLE, so
// codes not named here must keep falling through to it.
const OutcomeCase kOutcomes[] = {
    {true, std::nullopt, "AUTH_SUCCESS"},
    {true, -2, "AUTH_SUCCESS"},  // success wins over a stray error object
    {false, -1, "AUTH_FAILED"},
    {false, -2, "CANCELLED"},    // owner pressed Cancel
    {false, -3, "CANCELLED"},    // owner chose the password fallback
    {false, -4, "CANCELLED"},
    {false, -9, "CANCELLED"},
    {false, -5, "UNAVAILABLE"},
    {false, -6, "UNAVAILABLE"},
    {false, -7, "NOT_ENROLLED"},
    {false, -8, "LOCKED_OUT"},
    {false, -10, "UNAVAILABLE"},
    {false, -1004, "UNAVAILABLE"},
    {false, 0, "UNAVAILABLE"},
    {false, 3, "UNAVAILABLE"},
    {false, std::nullopt, "UNAVAILABLE"},  // a failure without an error object
};

TEST(FingerprintAuthentication, OutcomeOfEachReply) {
    for (const auto& c : kOutcomes) {
        SCOPED_TRACE(c.code ? std::to_string(*c.code) : "no error");
        EXPECT_EQ(biometric_outcome(c.success, error_of(c.code)), c.outcome);
    }
}

TEST(FingerprintAuthentication, EachReplyThroughTheSystemPrompt) {
    for (const auto& c : kOutcomes) {
        SCOPED_TRACE(c.code ? std::to_string(*c.code) : "no error");
        // The scripted system answers with this row after 20 ms on its own thread; the 10 s limit
        // leaves a wide margin, so the reply decides the result and the deadline does not.
        ScriptedBiometricEvaluation system({Mode::Reply, c.success, error_of(c.code), 20ms});
        auto outcome = evaluate_biometric(system, "reason", 10s);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(*outcome, c.outcome);
        // The reply came from the system's own thread, not the waiting one.
        ASSERT_TRUE(system.reply_thread().has_value());
        EXPECT_NE(*system.reply_thread(), std::this_thread::get_id());
        // Exactly one context is released per evaluation, whatever the reply carried.
        EXPECT_EQ(system.contexts_released(), 1);
    }
}

TEST(FingerprintAuthentication, AsksForBiometricsWithTheGivenReason) {
    ScriptedBiometricEvaluation system({Mode::Reply, true, std::nullopt, 0ms});
    // Uses the default limit; the scripted system replies at once, so the wait stays short.
    ASSERT_TRUE(evaluate_biometric(system, "Merivolta checks the fingerprint sensor").ok());
    const auto requests = system.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].policy, 1);
    EXPECT_EQ(requests[0].reason, "Merivolta checks the fingerprint sensor");
}

struct ReasonCase {
    const char* locale;
    const char* reason;
};

// Only the exact string "en" selects English; other cases, region suffixes, surrounding spaces,
// other languages and the empty string all give the Vietnamese text.
TEST(FingerprintAuthentication, ReasonInThePageLanguage) {
    const char* en = "Merivolta checks the fingerprint sensor";
    const char* vi = "Merivolta kiểm tra cảm biến vân tay";
    const ReasonCase cases[] = {
        {"en", en}, {"EN", vi}, {"en-US", vi}, {"vi", vi}, {"", vi}, {" en", vi}, {"en ", vi}, {"fr", vi},
    };
    for (const auto& c : cases) EXPECT_EQ(biometric_reason(c.locale), c.reason) << '"' << c.locale << '"';
}

TEST(FingerprintAuthentication, NoAnswerInTimeIsATimeoutAndTheLateAnswerIsDropped) {
    // Hold keeps the reply block without calling it, so the wait has to run the full 80 ms.
    ScriptedBiometricEvaluation system({Mode::Hold, true, std::nullopt, 0ms});
    const auto start = std::chrono::steady_clock::now();
    auto outcome = evaluate_biometric(system, "reason", 80ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(error_code(outcome.error()), "TIMEOUT");
    // The context is released even though no answer came.
    EXPECT_EQ(system.contexts_released(), 1);
    // The owner answers after all: nobody waits, nothing breaks.
    EXPECT_EQ(system.deliver_held(), 1);
}

TEST(FingerprintAuthentication, AReplyDroppedUnansweredEndsTheWaitAsATimeout) {
    // Drop lets every copy of the reply block go uncalled, which closes the channel; the result is
    // still TIMEOUT, but it arrives well before the 30 s limit.
    ScriptedBiometricEvaluation system({Mode::Drop, true, std::nullopt, 0ms});
    const auto start = std::chrono::steady_clock::now();
    auto outcome = evaluate_biometric(system, "reason", 30s);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(error_code(outcome.error()), "TIMEOUT");
    // The closed channel ends the wait; it does not run to the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(FingerprintAuthentication, ReplyBlockSendsTheFirstAnswerOnly) {
    auto channel = std::make_shared<OutcomeChannel>();
    {
        auto reply = biometric_reply_block(channel);
        auto copy = reply;  // the system may copy the block
        // The copy's call sends LOCKED_OUT first; the later success through the original is
        // ignored because the channel already holds a text.
        copy(false, AuthenticationError{-8});
        reply(true, std::nullopt);  // a second call changes nothing
    }
    // The text can still be received after both block copies are gone, because the test still owns
    // the channel.
    EXPECT_EQ(channel->receive_until(std::chrono::steady_clock::now() + 1s), "LOCKED_OUT");
}

TEST(FingerprintAuthentication, ReplyBlockClosesTheChannelWhenDroppedUncalled) {
    auto channel = std::make_shared<OutcomeChannel>();
    auto reply = biometric_reply_block(channel);
    auto copy = reply;
    // Dropping one copy does not close the channel; it closes only when the last copy goes.
    reply = nullptr;
    // One copy still held: the channel is open and the wait runs out.
    EXPECT_EQ(channel->receive_until(std::chrono::steady_clock::now() + 20ms), std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    // Releasing the last uncalled copy closes the channel, which wakes the 30 s wait at once.
    copy = nullptr;
    EXPECT_EQ(channel->receive_until(start + 30s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(FingerprintAuthentication, ThisMachineHasNoBiometry) {
    // Runs against the host's real framework and passes only where that framework reports no
    // usable biometrics.
    auto outcome = evaluate_biometric(platform::system_biometric_evaluation(), "reason", 10s);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "UNAVAILABLE");
}

TEST(FingerprintAuthentication, IsThePlatformOperation) {
    RecordedToolRunner runner;
    // Reaches the same evaluation through the PlatformDiagnostics interface of MacosDiagnostics,
    // with the scripted system plugged into its frameworks.
    ScriptedBiometricEvaluation system({Mode::Reply, false, AuthenticationError{-7}, 0ms});
    Frameworks frameworks;
    frameworks.biometric_evaluation = &system;
    const MacosDiagnostics diagnostics(runner, frameworks);
    const PlatformDiagnostics& platform = diagnostics;
    auto outcome = platform.evaluate_biometric(biometric_reason("vi"));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "NOT_ENROLLED");
    ASSERT_EQ(system.requests().size(), 1u);
    EXPECT_EQ(system.requests()[0].reason, "Merivolta kiểm tra cảm biến vân tay");
    EXPECT_TRUE(runner.calls().empty());  // no tool is run
}

// Pins the one-minute product limit, so any change to the default fails here.
TEST(FingerprintAuthentication, ProductLimit) { EXPECT_EQ(kBiometricAnswerLimit, 60s); }

}  // namespace
}  // namespace mv::diagnostics::macos
