/*
 * The constructor builds the TLS context, binds an ephemeral loopback port and starts an acceptor
 * thread that hands each accepted socket to its own worker thread running serve(). A worker does
 * the TLS handshake, reads one request, stores it under mutex_, asks the handler for a reply and
 * writes it with respond(), then closes the connection. mutex_ guards stopping_, open_fds_,
 * workers_ and received_, and stalled workers wait on wake_ until stop(). stop() must run before
 * ctx_ is freed; the destructor calls it first.
 */
#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for the backend request tests. At
// start it makes a CA and a server certificate for 127.0.0.1 (both in
// memory, the CA also written to a PEM file the client is told to trust),
// records every request it receives and answers each one as the test's
// handler says: a status with a body, a stall, a truncated body or nothing.
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace mv::testing {

// One request as read_request() parsed it; a copy of it is kept in received_.
struct ReceivedRequest {
    std::string method;
    // The text between the first and second space of the request line, e.g. "/a" for "GET /a
    // HTTP/1.1".
    std::string target;
    // Header names in lower case; values as sent, without the blanks after
    // the colon.
    std::vector<std::pair<std::string, std::string>> headers;
    // Exactly Content-Length bytes; empty when the request has no Content-Length header.
    std::string body;

    // Every value whose stored name equals `name`, in the order sent; since names are stored
    // lower-cased, a mixed-case `name` such as "Accept" matches nothing.
    std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> values;
        for (const auto& [n, v] : headers)
            if (n == name) values.push_back(v);
        return values;
    }
};

// What a handler returns; Stall and CloseSilently use only `kind`.
struct CannedReply {
    enum class Kind {
        Answer,          // status line, headers, body
        Stall,           // read the request, then send nothing until the server stops
        CloseSilently,   // read the request, then close without a reply
        TruncatedBody,   // announce body.size() + 100 bytes, send body, close
    };
    Kind kind = Kind::Answer;
    // The reason phrase is always "Canned", e.g. "HTTP/1.1 503 Canned".
    int status = 200;
    // An empty string leaves the Content-Type header out.
    std::string content_type = "application/json";
    std::string body;
    // Checked before the length is worked out, so a TruncatedBody reply with this set goes out as
    // a complete chunked body.
    bool chunked = false;  // send the body in chunks without a Content-Length
    // Written verbatim as "name: value" ahead of Connection: close.
    std::vector<std::pair<std::string, std::string>> extra_headers;
};

class TlsTestServer {
public:
    using Handler = std::function<CannedReply(const ReceivedRequest&)>;

    // `stall_handshake`: accept TCP connections but never start TLS.
    explicit TlsTestServer(Handler handler, bool stall_handshake = false)
        : handler_(std::move(handler)), stall_handshake_(stall_handshake) {
        // A client that gives up mid-reply must not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        // Done before the socket exists, so ctx_ is ready before any worker can call SSL_new.
        make_certificates();
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listen_fd_ < 0) throw std::runtime_error("socket");
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname below reads it back.
        addr.sin_port = 0;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 16) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, after port_ is set, so origin() is usable as soon as the constructor
        // returns.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    // stop() joins every worker before ctx_ is freed; the error_code overload keeps a failed
    // removal of the temporary directory from throwing here.
    ~TlsTestServer() {
        stop();
        SSL_CTX_free(ctx_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // A second call returns at once. Order: set the flag, wake waiters in wait_for_stop(), close
    // the listening socket so accept() fails and the acceptor exits, join it so workers_ stops
    // growing, shut down open connections so blocked SSL reads and writes return, then join the
    // workers.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wake_.notify_all();
        ::shutdown(listen_fd_, SHUT_RDWR);
        ::close(listen_fd_);
        if (acceptor_.joinable()) acceptor_.join();
        // Workers are joined outside the lock because each one ends in forget(), which takes
        // mutex_.
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            // Only shutdown here; each fd is closed by its own worker in forget(), so it is not
            // closed twice.
            for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
            workers.swap(workers_);
        }
        for (auto& t : workers) t.join();
    }

    int port() const { return port_; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The file exists until the destructor removes its directory.
    std::string ca_file() const { return ca_file_; }
    // Counts every accepted TCP connection, including those that never complete a handshake; it is
    // never decremented.
    int connections() const { return connections_.load(); }

    // A copy taken under the lock, so it can be read while workers are still appending; only
    // requests read in full appear.
    std::vector<ReceivedRequest> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void accept_loop() {
        for (;;) {
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;  // the listening socket was closed
            std::lock_guard lock(mutex_);
            // A socket accepted after stop() began is closed here, so no worker starts once
            // stopping_ is set.
            if (stopping_) {
                ::close(fd);
                return;
            }
            ++connections_;
            open_fds_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void wait_for_stop() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_; });
    }

    // Removing and closing under one lock keeps stop() from calling shutdown on an fd number that
    // was closed and possibly reused.
    void forget(int fd) {
        std::lock_guard lock(mutex_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
        ::close(fd);
    }

    // SSL_write may send less than asked, so it loops; any error, including a peer that has
    // closed, returns false. Empty data returns true without writing.
    static bool write_all(SSL* ssl, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            int n = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    static std::string lower(std::string s) {
        // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative
        // values.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // Reads one request; false when the client went away first.
    static bool read_request(SSL* ssl, ReceivedRequest& request) {
        std::string data;
        char buf[16384];
        size_t head_end;
        // Reads until the blank line that ends the head; bytes after it already belong to the
        // body.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return false;
            data.append(buf, static_cast<size_t>(n));
        }
        std::string head = data.substr(0, head_end);
        // This may already hold part of the body, all of it, or more than it.
        std::string rest = data.substr(head_end + 4);
        size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        size_t sp1 = request_line.find(' ');
        // With only one space, sp2 is npos and the target runs to the end of the line.
        size_t sp2 = request_line.find(' ', sp1 + 1);
        request.method = request_line.substr(0, sp1);
        request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t content_length = 0;
        // A head without CRLF is only a request line, so no headers are parsed.
        size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            // For a line without a colon, colon + 1 wraps to 0, so both name and value are the
            // whole line (lower-cased for the name, leading blanks dropped for the value).
            size_t colon = line.find(':');
            std::string name = lower(line.substr(0, colon));
            // Only leading blanks are stripped; trailing ones stay in the value.
            size_t value_start = line.find_first_not_of(" \t", colon + 1);
            std::string value = value_start == std::string::npos ? "" : line.substr(value_start);
            // If the header appears twice, the last value wins.
            if (name == "content-length") content_length = std::stoul(value);
            request.headers.emplace_back(name, value);
            pos = end + 2;
        }
        while (rest.size() < content_length) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return false;
            rest.append(buf, static_cast<size_t>(n));
        }
        // Bytes past Content-Length are dropped.
        request.body = rest.substr(0, content_length);
        return true;
    }

    void serve(int fd) {
        // No SSL object is made: the socket stays open and silent until stop(), so the client's
        // handshake never completes.
        if (stall_handshake_) {
            wait_for_stop();
            forget(fd);
            return;
        }
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        ReceivedRequest request;
        // A failed handshake or a client that leaves before the request is complete is neither
        // recorded nor passed to the handler.
        if (SSL_accept(ssl) == 1 && read_request(ssl, request)) {
            {
                std::lock_guard lock(mutex_);
                // Recorded before the handler runs, so a test sees the request even when the reply
                // stalls.
                received_.push_back(request);
            }
            // The handler runs outside the lock and may run on several workers at once.
            respond(ssl, handler_(request));
        }
        // After a Stall the socket has already been shut down by stop(); the result is ignored.
        SSL_shutdown(ssl);
        SSL_free(ssl);
        forget(fd);
    }

    void respond(SSL* ssl, const CannedReply& reply) {
        using Kind = CannedReply::Kind;
        // Only stop() ends this wait; the connection gets no bytes in the meantime.
        if (reply.kind == Kind::Stall) {
            wait_for_stop();
            return;
        }
        // serve() then shuts down TLS and closes, so the client gets no HTTP bytes at all.
        if (reply.kind == Kind::CloseSilently) return;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\n";
        if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
        for (const auto& [n, v] : reply.extra_headers) head += n + ": " + v + "\r\n";
        head += "Connection: close\r\n";
        if (reply.chunked) {
            head += "Transfer-Encoding: chunked\r\n\r\n";
            if (!write_all(ssl, head)) return;
            constexpr size_t kChunk = 16384;
            for (size_t at = 0; at < reply.body.size(); at += kChunk) {
                std::string piece = reply.body.substr(at, kChunk);
                char size_line[32];
                // Chunk sizes are hex: a 20000-byte body is sent as a "4000" chunk and an "e20"
                // chunk.
                std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
                if (!write_all(ssl, size_line + piece + "\r\n")) return;
            }
            // An empty body sends no data chunks, only this terminator.
            write_all(ssl, "0\r\n\r\n");
            return;
        }
        // For TruncatedBody with a 50-byte body, Content-Length says 150, 50 bytes follow, then
        // the connection closes.
        size_t announced = reply.body.size() + (reply.kind == Kind::TruncatedBody ? 100 : 0);
        head += "Content-Length: " + std::to_string(announced) + "\r\n\r\n";
        write_all(ssl, head + reply.body);
    }

    // A CA and a server certificate for 127.0.0.1 signed by it.
    void make_certificates() {
        char tmpl[] = "/tmp/mv-api-test-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        ca_file_ = dir_ + "/ca.pem";

        EVP_PKEY* ca_key = EVP_EC_gen("P-256");
        EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
        X509* ca = X509_new();
        X509* leaf = X509_new();
        // One check covers all four allocations.
        if (!ca_key || !leaf_key || !ca || !leaf) throw std::runtime_error("key generation");

        auto fill = [](X509* cert, EVP_PKEY* key, const char* cn, long serial) {
            // Version value 2 marks an X.509 v3 certificate, needed for the extensions below.
            X509_set_version(cert, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
            // Valid from one hour back to 24 hours ahead.
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
            X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
            X509_set_pubkey(cert, key);
            X509_NAME* name = X509_get_subject_name(cert);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        };
        // The issuer is passed so that authorityKeyIdentifier can copy its subjectKeyIdentifier;
        // each certificate's subject key identifier is therefore added before any authority key
        // identifier that depends on it.
        auto extend = [](X509* cert, X509* issuer, int nid, const char* value) {
            X509V3_CTX v3;
            X509V3_set_ctx_nodb(&v3);
            X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            if (!ext) throw std::runtime_error("certificate extension");
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        };

        fill(ca, ca_key, "Merivolta Test CA", 1);
        X509_set_issuer_name(ca, X509_get_subject_name(ca));
        extend(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
        extend(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
        extend(ca, ca, NID_subject_key_identifier, "hash");
        extend(ca, ca, NID_authority_key_identifier, "keyid:always");
        // Signed after every extension is added, since the signature covers them.
        X509_sign(ca, ca_key, EVP_sha256());

        fill(leaf, leaf_key, "127.0.0.1", 2);
        X509_set_issuer_name(leaf, X509_get_subject_name(ca));
        extend(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
        extend(leaf, ca, NID_key_usage, "critical,digitalSignature");
        extend(leaf, ca, NID_ext_key_usage, "serverAuth");
        // Clients check the IP against this entry, not against the CN.
        extend(leaf, ca, NID_subject_alt_name, "IP:127.0.0.1");
        extend(leaf, ca, NID_subject_key_identifier, "hash");
        extend(leaf, ca, NID_authority_key_identifier, "keyid:always");
        X509_sign(leaf, ca_key, EVP_sha256());

        // Only the CA goes to disk; the leaf and both keys stay in memory.
        FILE* out = std::fopen(ca_file_.c_str(), "w");
        if (!out) throw std::runtime_error("CA file");
        PEM_write_X509(out, ca);
        std::fclose(out);

        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        // The context keeps its own references, so the frees below leave it usable.
        if (SSL_CTX_use_certificate(ctx_, leaf) != 1 || SSL_CTX_use_PrivateKey(ctx_, leaf_key) != 1)
            throw std::runtime_error("server certificate");

        X509_free(ca);
        X509_free(leaf);
        EVP_PKEY_free(ca_key);
        EVP_PKEY_free(leaf_key);
    }

    Handler handler_;
    bool stall_handshake_;
    std::string dir_;
    std::string ca_file_;
    SSL_CTX* ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    // Mutable so that the const received() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // Sockets whose worker has not yet called forget().
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::vector<ReceivedRequest> received_;
    // Atomic so connections() can read it without the lock.
    std::atomic<int> connections_{0};
};

}  // namespace mv::testing
