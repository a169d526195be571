// The backend request against a local HTTPS server whose CA is trusted
// through the extra CA file: the path and method gates, the headers that
// reach the server, the reply cap, the UTF-8 clean-up and the failures that
// must answer "NETWORK".
#include "lib/api_request.hpp"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "tests/native/api_tls_server.hpp"

namespace mv {
namespace {

using testing::CannedReply;
using testing::ReceivedRequest;
using testing::TlsTestServer;
using nlohmann::json;

// The diagnostics prefix that many cases build on. It is 24 characters long, which the 200- and
// 201-byte path cases subtract.
const std::string kPrefix = "/api/device/diagnostics/";

// Trusts the test server's CA through the extra CA file. The generous timeouts keep ordinary cases
// from failing on a slow machine; only the stall test lowers them.
api::ClientSettings settings_for(const TlsTestServer& server) {
    api::ClientSettings s;
    s.base_url = server.origin();
    s.extra_ca_file = server.ca_file();
    s.connect_timeout_ms = 5000;
    s.low_speed_time_s = 10;
    return s;
}

// Every request is answered with the same small JSON body.
CannedReply ok_reply(const ReceivedRequest&) {
    CannedReply r;
    r.body = R"({"ok":true})";
    return r;
}

// A request with a deadline far beyond the limits under test, so a hang
// shows up as a failure instead of a stuck test run.
CommandOutcome request_within(const api::ClientSettings& s, const std::string& method,
                              const std::string& path, std::optional<std::string> token,
                              std::optional<std::string> body, TlsTestServer& server) {
    // Runs the request on its own thread so that the test can stop waiting. Capturing by reference
    // holds because call.get() is always reached before this function returns.
    auto call = std::async(std::launch::async, [&] { return api::request(s, method, path, token, body); });
    if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the request did not end within 30 s";
        // Without this, call.get() would block for as long as the request hangs.
        server.stop();  // closes the connection, which ends the request
    }
    return call.get();
}

// ---- Path rule ------------------------------------------------------------

struct PathCase {
    std::string path;
    bool allowed;
};

// Each case is checked twice, against path_allowed and as a real GET, so the gate and the request
// must agree. The boundaries are the trailing slash of the prefix, a total of 200 bytes (24 + 176)
// against 201, and segment characters. Letters, digits, '-' and '_' pass, while empty segments,
// dots, queries, percent escapes, spaces, non-ASCII, tabs and backslashes are refused.
// "/api/health/live" passes only when it matches exactly.
TEST(ApiRequest, PathRule) {
    const PathCase cases[] = {
        {"/api/health/live", true},
        {"/api/health/live/", false},
        {"/api/health", false},
        {"/api/health/live?x=1", false},
        {"/API/health/live", false},
        {kPrefix, true},                                      // 24 characters
        {"/api/device/diagnostics", false},                   // 23, no slash
        {"/api/device/diagnosticsX/a", false},
        {"//api/device/diagnostics/", false},
        {kPrefix + "sessions/AB-12_cd/results", true},
        {kPrefix + "sessions//results", false},
        {kPrefix + "sessions/", true},
        {kPrefix + "/", false},
        {kPrefix + std::string(200 - 24, 'a'), true},         // 200 bytes
        {kPrefix + std::string(201 - 24, 'a'), false},        // 201 bytes
        {kPrefix + "a.b", false},
        {kPrefix + "..", false},
        {kPrefix + "a?b=1", false},
        {kPrefix + "a%2Fb", false},
        {kPrefix + "a b", false},
        {kPrefix + "caf\xC3\xA9", false},                     // a letter with a diacritic
        {kPrefix + "a\tb", false},
        {kPrefix + "a\\b", false},
        {"", false},
    };
    // One server serves every case, so its connection count is a total over all of them.
    TlsTestServer server(ok_reply);
    const auto s = settings_for(server);
    int expected_requests = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(api::path_allowed(c.path), c.allowed) << c.path;
        auto outcome = request_within(s, "GET", c.path, std::nullopt, std::nullopt, server);
        if (c.allowed) {
            ++expected_requests;
            ASSERT_TRUE(outcome.ok) << c.path << ": " << outcome.payload;
            auto received = server.received();
            // Each allowed case must add exactly one received request, with its target unchanged.
            ASSERT_EQ(static_cast<int>(received.size()), expected_requests);
            EXPECT_EQ(received.back().target, c.path);
        } else {
            EXPECT_FALSE(outcome.ok) << c.path;
            // A refused path fails with PATH_NOT_ALLOWED as the payload.
            EXPECT_EQ(outcome.payload, "PATH_NOT_ALLOWED") << c.path;
        }
    }
    // A refused path never opens a connection.
    EXPECT_EQ(server.connections(), expected_requests);
}

// ---- Method, checked after the path -----------------------------------------

struct MethodCase {
    const char* method;
    std::string path;
    const char* rejection;
};

// Method matching is exact and case-sensitive: "get", "Post", "POST " with a trailing space and an
// empty method are all refused. When both the method and the path are bad, the path wins. For
// example, "get" with kPrefix + "a.b" answers PATH_NOT_ALLOWED.
TEST(ApiRequest, MethodIsCheckedAfterThePath) {
    const MethodCase cases[] = {
        {"get", "/api/health/live", "METHOD_NOT_ALLOWED"},
        {"PUT", "/api/health/live", "METHOD_NOT_ALLOWED"},
        {"Post", kPrefix + "x", "METHOD_NOT_ALLOWED"},
        {"POST ", kPrefix + "x", "METHOD_NOT_ALLOWED"},
        {"", kPrefix + "x", "METHOD_NOT_ALLOWED"},
        {"DELETE", kPrefix + "x", "METHOD_NOT_ALLOWED"},
        {"PUT", "/api/health", "PATH_NOT_ALLOWED"},
        {"get", kPrefix + "a.b", "PATH_NOT_ALLOWED"},
        {"GET", "/api/other", "PATH_NOT_ALLOWED"},
    };
    TlsTestServer server(ok_reply);
    const auto s = settings_for(server);
    for (const auto& c : cases) {
        // Called without the deadline wrapper, since no case here may reach the network.
        auto outcome = api::request(s, c.method, c.path, std::string("tok"), std::string("{}"));
        EXPECT_FALSE(outcome.ok) << c.method << " " << c.path;
        EXPECT_EQ(outcome.payload, c.rejection) << c.method << " " << c.path;
        // The command itself applies the same gates before it goes anywhere.
        auto command = commands::api_request(c.method, c.path, std::nullopt, std::nullopt);
        EXPECT_EQ(command.payload, c.rejection) << c.method << " " << c.path;
    }
    // No connection across all cases shows that both gates run before any connection is opened.
    EXPECT_EQ(server.connections(), 0);
}

// ---- Replies ------------------------------------------------------------------

struct ReplyCase {
    const char* name;
    CannedReply reply;
    const char* rejection;     // nullptr: answered
    // The status expected in the answer; unused when rejection is set.
    int status;
    std::string body;          // the expected body text when answered
};

// Builds a reply with an explicit status, body and content type. The chunked flag lets the size
// cap be checked both with and without it.
CannedReply canned(int status, std::string body, std::string type = "application/json",
                   bool chunked = false) {
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    r.chunked = chunked;
    return r;
}

// Any HTTP status, 5xx and 3xx included, is answered with ok and a {status, body} text. Only a
// body over kMaxReplyBytes or a broken exchange is refused. Exactly kMaxReplyBytes passes, and one
// byte more gives RESPONSE_TOO_LARGE whatever the status or framing. In the invalid UTF-8 case,
// "\xFF" and "\xC3(" each turn into one U+FFFD, and the "(" is kept.
TEST(ApiRequest, RepliesAreAnsweredWhateverTheirStatus) {
    const std::string html = "<!doctype html><html><body><h1>Internal Server Error</h1></body></html>";
    const std::string at_limit(api::kMaxReplyBytes, 'x');
    const std::string over_limit(api::kMaxReplyBytes + 1, 'x');
    CannedReply redirect = canned(302, "moved", "text/plain");
    redirect.extra_headers = {{"Location", "https://example.com/elsewhere"}};
    CannedReply truncated = canned(200, "{\"partial\":");
    truncated.kind = CannedReply::Kind::TruncatedBody;
    CannedReply silent;
    silent.kind = CannedReply::Kind::CloseSilently;

    const ReplyCase cases[] = {
        {"json 200", canned(200, R"({"a":1})"), nullptr, 200, R"({"a":1})"},
        {"html 500", canned(500, html, "text/html"), nullptr, 500, html},
        {"json 404", canned(404, R"({"code":"NOT_FOUND"})"), nullptr, 404, R"({"code":"NOT_FOUND"})"},
        {"empty 200", canned(200, "", ""), nullptr, 200, ""},
        {"empty 204", canned(204, "", ""), nullptr, 204, ""},
        {"exactly the cap", canned(200, at_limit), nullptr, 200, at_limit},
        {"exactly the cap, chunked", canned(200, at_limit, "application/json", true), nullptr, 200,
         at_limit},
        {"one byte over", canned(200, over_limit), "RESPONSE_TOO_LARGE", 0, ""},
        {"one byte over, chunked", canned(200, over_limit, "application/json", true),
         "RESPONSE_TOO_LARGE", 0, ""},
        {"one byte over, 500", canned(500, over_limit, "text/html"), "RESPONSE_TOO_LARGE", 0, ""},
        {"invalid UTF-8", canned(200, "ok \xFF end \xC3(", "text/plain"), nullptr, 200,
         "ok \xEF\xBF\xBD end \xEF\xBF\xBD("},
        {"redirect not followed", redirect, nullptr, 302, "moved"},
        {"body cut short", truncated, "NETWORK", 0, ""},
        {"closed without a reply", silent, "NETWORK", 0, ""},
    };
    for (const auto& c : cases) {
        // A new server for each case, so the single received request belongs to that case alone.
        TlsTestServer server([&c](const ReceivedRequest&) { return c.reply; });
        auto outcome = request_within(settings_for(server), "GET", kPrefix + "x", std::nullopt,
                                      std::nullopt, server);
        if (c.rejection) {
            EXPECT_FALSE(outcome.ok) << c.name;
            EXPECT_EQ(outcome.payload, c.rejection) << c.name;
            continue;
        }
        ASSERT_TRUE(outcome.ok) << c.name << ": " << outcome.payload;
        // ordered_json keeps the key order, so begin().key() can check that "status" comes first.
        auto answer = nlohmann::ordered_json::parse(outcome.payload);
        ASSERT_EQ(answer.size(), 2u) << c.name;
        EXPECT_EQ(answer.begin().key(), "status") << c.name;
        EXPECT_EQ(answer["status"], c.status) << c.name;
        EXPECT_EQ(answer["body"].get<std::string>(), c.body) << c.name;
        EXPECT_EQ(server.received().size(), 1u) << c.name;  // a redirect is not followed
    }
}

// The exact answer text, with no spaces: status first, then body. A 500 reply to a POST still
// counts as answered.
TEST(ApiRequest, AnswerTextHasStatusBeforeBody) {
    TlsTestServer server([](const ReceivedRequest&) { return canned(500, "<p>x</p>", "text/html"); });
    auto outcome = api::request(settings_for(server), "POST", kPrefix + "submit", std::nullopt,
                                std::string("{}"));
    ASSERT_TRUE(outcome.ok) << outcome.payload;
    EXPECT_EQ(outcome.payload, R"({"status":500,"body":"<p>x</p>"})");
}

// ---- Headers and body as the server received them ------------------------------

struct HeaderCase {
    const char* name;
    const char* method;
    std::optional<std::string> token;
    std::optional<std::string> body;
    // Every value of the header that the server received: empty means the header was absent, and
    // one element means it was sent exactly once.
    std::vector<std::string> authorization;
    std::vector<std::string> content_type;
};

TEST(ApiRequest, HeadersAndBodyReachTheServer) {
    const std::string json_body = "{\"note\":\"caf\xC3\xA9\",\"lines\":\"a\\r\\nb\"}";
    // The explicit length keeps the embedded NUL: 5 + 2 + 5 + 1 + 3 = 16 bytes.
    const std::string raw_body = std::string("line1\r\nline2\0end", 16);
    const HeaderCase cases[] = {
        {"GET with token", "GET", "tok_ABC-123", std::nullopt, {"Bearer tok_ABC-123"}, {}},
        {"GET without token", "GET", std::nullopt, std::nullopt, {}, {}},
        {"empty token still sends the header", "GET", "", std::nullopt, {"Bearer "}, {}},
        {"POST with JSON body", "POST", "t", json_body, {"Bearer t"}, {"application/json"}},
        {"POST body byte for byte", "POST", std::nullopt, raw_body, {}, {"application/json"}},
        {"POST without body", "POST", "t", std::nullopt, {"Bearer t"}, {}},
        {"GET with body", "GET", std::nullopt, std::string("{}"), {}, {"application/json"}},
    };
    for (const auto& c : cases) {
        TlsTestServer server(ok_reply);
        const std::string path = kPrefix + "sessions/s1/results";
        auto outcome = request_within(settings_for(server), c.method, path, c.token, c.body, server);
        ASSERT_TRUE(outcome.ok) << c.name << ": " << outcome.payload;
        auto received = server.received();
        ASSERT_EQ(received.size(), 1u) << c.name;
        const auto& r = received[0];
        EXPECT_EQ(r.method, c.method) << c.name;
        EXPECT_EQ(r.target, path) << c.name;
        EXPECT_EQ(r.all("user-agent"), std::vector<std::string>{"MerivoltaDiagnosticsDesktop/1.0.9"})
            << c.name;
        EXPECT_EQ(r.all("accept"), std::vector<std::string>{"application/json"}) << c.name;
        EXPECT_EQ(r.all("authorization"), c.authorization) << c.name;
        EXPECT_EQ(r.all("content-type"), c.content_type) << c.name;
        EXPECT_TRUE(r.all("expect").empty()) << c.name;
        EXPECT_EQ(r.all("host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())})
            << c.name;
        // Without a body, the server must receive an empty one.
        EXPECT_EQ(r.body, c.body.value_or("")) << c.name;
    }
}

// ---- Failures before or during the exchange -------------------------------------

TEST(ApiRequest, TokenThatWouldBreakTheHeaderIsNeverSent) {
    // Each token holds a control character: CR, LF, tab, NUL, DEL or ESC.
    const std::string tokens[] = {
        "abc\r\nX-Injected: 1", "abc\n", "abc\r", "a\tb", std::string("a\0b", 3), "a\x7f", "\x1b[0m",
    };
    TlsTestServer server(ok_reply);
    for (const auto& token : tokens) {
        auto outcome = api::request(settings_for(server), "POST", kPrefix + "x", token, std::string("{}"));
        EXPECT_FALSE(outcome.ok);
        // Such a token fails as NETWORK, and the connection count below shows it never left the
        // process.
        EXPECT_EQ(outcome.payload, "NETWORK") << json(token).dump();
        EXPECT_FALSE(api::token_fits_header(token)) << json(token).dump();
    }
    EXPECT_EQ(server.connections(), 0);
    // Letters, digits and . - _ ~ + / = fit in the header.
    EXPECT_TRUE(api::token_fits_header("eyJhbGciOi.J9-_~+/="));
}

// Binding to port 0 lets the system choose a free loopback port, getsockname reads it back, and
// closing the socket leaves nothing listening there.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // nothing listens there now
    return ntohs(addr.sin_port);
}

// A refused connection answers NETWORK, not a separate code.
TEST(ApiRequest, RefusedConnectionAnswersNetwork) {
    api::ClientSettings s;
    s.base_url = "https://127.0.0.1:" + std::to_string(closed_port());
    auto outcome = api::request(s, "GET", "/api/health/live", std::nullopt, std::nullopt);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.payload, "NETWORK");
}

TEST(ApiRequest, UntrustedCertificateAnswersNetwork) {
    // Without the extra CA the server's certificate is unknown: verification
    // stays on and nothing is sent.
    TlsTestServer server(ok_reply);
    // The same server serves both halves; an empty received list shows the request, token
    // included, never reached it.
    auto s = settings_for(server);
    s.extra_ca_file.clear();
    auto outcome = request_within(s, "GET", "/api/health/live", std::string("secret"), std::nullopt, server);
    EXPECT_EQ(outcome.payload, "NETWORK");
    EXPECT_TRUE(server.received().empty());

    // A CA file that cannot be read is a failure too, never a fallback.
    s.extra_ca_file = "/nonexistent/ca.pem";
    outcome = request_within(s, "GET", "/api/health/live", std::nullopt, std::nullopt, server);
    EXPECT_EQ(outcome.payload, "NETWORK");
    EXPECT_TRUE(server.received().empty());
}

// Two stall points: the server never completes the TLS handshake, or it reads the request and
// never answers. The lowered limits must end both well inside the 30 s guard in request_within.
// The received count, 0 or 1, confirms which stage stalled.
TEST(ApiRequest, StalledServerAnswersNetworkWithinTheLimits) {
    struct StallCase {
        const char* name;
        bool stall_handshake;
    };
    const StallCase cases[] = {{"no TLS handshake", true}, {"no reply after the request", false}};
    for (const auto& c : cases) {
        TlsTestServer server(
            [](const ReceivedRequest&) {
                CannedReply r;
                r.kind = CannedReply::Kind::Stall;
                return r;
            },
            c.stall_handshake);
        auto s = settings_for(server);
        s.connect_timeout_ms = 1500;
        s.low_speed_time_s = 2;
        auto outcome = request_within(s, "GET", "/api/health/live", std::nullopt, std::nullopt, server);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.payload, "NETWORK") << c.name;
        EXPECT_EQ(server.received().size(), c.stall_handshake ? 0u : 1u) << c.name;
    }
}

// The built-in origin is HTTPS with no trailing slash. It uses a 15 s connect limit, and a
// transfer slower than 1 byte/s is given up after 60 s.
TEST(ApiRequest, BuiltInSettings) {
    auto s = api::built_in_settings();
    EXPECT_EQ(s.base_url.rfind("https://", 0), 0u);
    EXPECT_NE(s.base_url.back(), '/');
    EXPECT_EQ(s.connect_timeout_ms, 15'000);
    EXPECT_EQ(s.low_speed_time_s, 60);
    EXPECT_EQ(s.low_speed_bytes_per_s, 1);
}

// ---- UTF-8 clean-up ------------------------------------------------------------

struct Utf8Case {
    std::string in;
    std::string out;
};

// Valid sequences and NUL bytes pass through. An invalid run becomes U+FFFD marks: a cut-off valid
// prefix such as "\xE2\x82" gives one mark, while overlong forms, surrogates and code points past
// U+10FFFF give one mark per byte.
TEST(ApiRequest, DecodesUtf8ReplacingInvalidSequences) {
    const std::string R = "\xEF\xBF\xBD";
    const Utf8Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t", "ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\x80", R},
        {"\xC3", R},                               // cut at the end
        {"\xE2\x82" "A", R + "A"},                 // one mark for the valid prefix
        {"\xC0\xAF", R + R},                       // overlong
        {"\xE0\x80\x80", R + R + R},               // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},               // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},       // past U+10FFFF
        {"\xF0\x9F\x98" "x", R + "x"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // Numbers the cases so that a failure names which one.
    int i = 0;
    for (const auto& c : cases) EXPECT_EQ(api::decode_utf8_lossy(c.in), c.out) << "case " << i++;
}

}  // namespace
}  // namespace mv
