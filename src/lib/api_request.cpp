#include "lib/api_request.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "build_settings.hpp"
#include "lib/commands.hpp"

namespace mv::api {
namespace {

constexpr std::string_view kHealthPath = "/api/health/live";
constexpr std::string_view kDiagnosticsPrefix = "/api/device/diagnostics/";
constexpr std::size_t kMaxPathBytes = 200;

bool path_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '/' || c == '-' || c == '_';
}

// libcurl's process-wide set-up, done once before the first client.
CURLcode global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The reply body, capped while it streams in.
struct BodySink {
    std::string bytes;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t len = size * count;
    if (sink->bytes.size() + len > kMaxReplyBytes) {
        sink->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->bytes.append(data, len);
    return len;
}

// Adds the extra CA file's certificates to the store libcurl has already
// filled with the system's roots.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
    const auto* file = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!store || X509_STORE_load_file(store, file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

std::string user_agent() { return std::string("MerivoltaDiagnosticsDesktop/") + build::kVersion; }

// A new client for one call: libcurl's defaults (proxy variables from the
// environment, certificate and host verification) with TLS 1.2 or later,
// HTTP/2 where the server offers it, HTTPS only, no redirects, no verbose
// output and the time bounds above. Answers libcurl's error when a setting is
// refused.
CURLcode configure_client(CURL* curl, const ClientSettings& settings, BodySink& sink) {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_VERBOSE, 0L);
    set(CURLOPT_USERAGENT, user_agent().c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Following a redirect could carry the bearer token to another host; a
    // 3xx reply is answered like any other status.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    set(CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_bytes_per_s);
    set(CURLOPT_LOW_SPEED_TIME, settings.low_speed_time_s);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    if (!settings.extra_ca_file.empty()) {
        // The store gets an extra certificate, so it must not be shared
        // through libcurl's CA cache.
        set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
        set(CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
        set(CURLOPT_SSL_CTX_DATA,
            static_cast<void*>(const_cast<std::string*>(&settings.extra_ca_file)));
    }
    return rc;
}

CommandOutcome network() { return CommandOutcome::reject("NETWORK"); }

}  // namespace

ClientSettings built_in_settings() {
    ClientSettings settings;
    settings.base_url = build::kApiBaseUrl;
#ifdef MV_TEST_CA_FILE
    settings.extra_ca_file = MV_TEST_CA_FILE;
#endif
    return settings;
}

bool path_allowed(std::string_view path) {
    bool shape = path == kHealthPath ||
                 (path.starts_with(kDiagnosticsPrefix) && path.size() <= kMaxPathBytes &&
                  path.find("//") == std::string_view::npos);
    if (!shape) return false;
    for (char c : path)
        if (!path_char(c)) return false;
    return true;
}

bool token_fits_header(std::string_view token) {
    for (unsigned char c : token)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in
        // (which rules out overlong forms, surrogates and values past U+10FFFF).
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 3;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 4;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            out.append(kReplacement);
            ++i;
            continue;
        }
        // Take as many bytes as form a valid prefix; a break replaces that
        // prefix with one U+FFFD and decoding resumes at the breaking byte.
        size_t len = 1;
        while (len < need && i + len < n) {
            const unsigned char c = at(i + len);
            const unsigned char min = len == 1 ? lo : 0x80;
            const unsigned char max = len == 1 ? hi : 0xBF;
            if (c < min || c > max) break;
            ++len;
        }
        if (len == need) {
            out.append(bytes.substr(i, len));
        } else {
            out.append(kReplacement);
        }
        i += len;
    }
    return out;
}

CommandOutcome request(const ClientSettings& settings, const std::string& method,
                       const std::string& path, const std::optional<std::string>& token,
                       const std::optional<std::string>& body) {
    // 1. Nothing else is looked at before the path.
    if (!path_allowed(path)) return CommandOutcome::reject("PATH_NOT_ALLOWED");

    // 2. A new client for this call.
    if (CURLcode rc = global_init(); rc != CURLE_OK)
        return CommandOutcome::reject(curl_easy_strerror(rc));
    Easy curl(curl_easy_init());
    if (!curl) return CommandOutcome::reject("the HTTPS client could not be created");
    BodySink sink;
    if (CURLcode rc = configure_client(curl.get(), settings, sink); rc != CURLE_OK)
        return CommandOutcome::reject(curl_easy_strerror(rc));

    // 3. The address: the origin followed directly by the checked path.
    const std::string url = settings.base_url + path;
    if (curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str()) != CURLE_OK) return network();

    // 4. Method, exactly as given.
    const bool post = method == "POST";
    if (!post && method != "GET") return CommandOutcome::reject("METHOD_NOT_ALLOWED");

    // 5. Headers and body. A token that could break the header line is never
    // sent.
    if (token && !token_fits_header(*token)) return network();
    Slist headers;
    auto add = [&](const std::string& line) {
        curl_slist* head = curl_slist_append(headers.get(), line.c_str());
        if (!head) return false;  // the list is left as it was
        (void)headers.release();
        headers.reset(head);
        return true;
    };
    bool built = add("Accept: application/json");
    // Over HTTP/2 the header compressor never indexes "authorization", so
    // the token stays out of the shared compression table; verbose output,
    // which would print it, is never switched on.
    if (token) built = built && add("Authorization: Bearer " + *token);
    // Without a body libcurl would label an empty POST as a form; a header
    // with nothing after the colon removes its own.
    built = built && add(body ? "Content-Type: application/json" : "Content-Type:");
    built = built && add("Expect:");
    if (!built) return network();

    CURL* c = curl.get();
    CURLcode rc = curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (post) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else {
        if (rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (body || post) {
        static const char kEmpty[] = "";
        const char* data = body ? body->data() : kEmpty;
        const curl_off_t size = body ? static_cast<curl_off_t>(body->size()) : 0;
        if (rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, size);
        if (rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_POSTFIELDS, data);
        // A GET that carries a body stays a GET.
        if (!post && rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
    }
    if (rc != CURLE_OK) return network();

    // 6-7. Send, then read the body under its cap.
    rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (sink.too_large) return CommandOutcome::reject("RESPONSE_TOO_LARGE");
        return network();
    }
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
        return network();

    // 8. Any status is an answer; judging it is the page's work.
    nlohmann::ordered_json answer;
    answer["status"] = status;
    answer["body"] = decode_utf8_lossy(sink.bytes);
    return CommandOutcome::answer(answer.dump());
}

}  // namespace mv::api

namespace mv::commands {

CommandOutcome api_request(const std::string& method, const std::string& path,
                           const std::optional<std::string>& token,
                           const std::optional<std::string>& body) {
    return api::request(api::built_in_settings(), method, path, token, body);
}

}  // namespace mv::commands
