#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace orvane::test {

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("tls server: ") + what); }

// A fresh P-256 key and a self-signed certificate for localhost, valid for a
// day, both installed in ctx; the certificate is also written to ca_file.
void make_certificate(SSL_CTX* ctx, const std::filesystem::path& ca_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail("key generation");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (ext == nullptr) fail("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(cert, key, EVP_sha256()) == 0) fail("certificate signature");
  if (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) fail("certificate install");
  FILE* f = std::fopen(ca_file.c_str(), "w");
  if (f == nullptr) fail("certificate file");
  PEM_write_X509(f, cert);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

bool write_all(SSL* ssl, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& dir) : ca_file_(dir / "server-ca.pem") {
  // A client that hangs up mid-answer (a cancelled download) must not end
  // the test program: writes to its socket then fail with EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) fail("context");
  ctx_ = ctx;
  make_certificate(ctx, ca_file_);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  if (::listen(listen_fd_, 16) != 0) fail("listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsServer::~TlsServer() {
  stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsServer::base_url() const { return "https://localhost:" + std::to_string(port_); }

void TlsServer::set_route(const std::string& path, TlsRoute route) {
  std::lock_guard lock(lock_);
  routes_[path] = std::move(route);
}

void TlsServer::set_handler(std::function<TlsRoute(const TlsRequest&)> handler) {
  std::lock_guard lock(lock_);
  handler_ = std::move(handler);
}

std::vector<TlsRequest> TlsServer::requests() const {
  std::lock_guard lock(lock_);
  return log_;
}

std::optional<std::string> TlsRequest::header(std::string_view name) const {
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = lower(name);
  std::size_t at = 0;
  while (at < headers.size()) {
    std::size_t end = headers.find("\r\n", at);
    if (end == std::string::npos) end = headers.size();
    const std::string_view line(headers.data() + at, end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && lower(line.substr(0, colon)) == wanted) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    at = end + 2;
  }
  return std::nullopt;
}

void TlsServer::stop() {
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& w : workers_)
    if (w.joinable()) w.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

void TlsServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void TlsServer::serve(int fd) {
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t start = request.find(' ');
    const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    if (end != std::string::npos) {
      TlsRequest seen;
      seen.method = request.substr(0, start);
      seen.target = request.substr(start + 1, end - start - 1);
      const std::size_t head_start = request.find("\r\n");
      const std::size_t head_end = request.find("\r\n\r\n");
      if (head_start != std::string::npos && head_end != std::string::npos && head_end > head_start)
        seen.headers = request.substr(head_start + 2, head_end - head_start - 2);
      if (head_end != std::string::npos) seen.body = request.substr(head_end + 4);
      if (std::optional<std::string> length = seen.header("Content-Length")) {
        const std::size_t want = std::stoul(*length);
        while (seen.body.size() < want) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          seen.body.append(buffer, static_cast<std::size_t>(n));
        }
      }
      const std::string path = seen.target;
      TlsRoute route;
      std::function<TlsRoute(const TlsRequest&)> handler;
      bool routed = false;
      {
        std::lock_guard lock(lock_);
        log_.push_back(seen);
        const auto it = routes_.find(path);
        if (it != routes_.end()) {
          route = it->second;
          routed = true;
        } else {
          handler = handler_;
        }
      }
      requests_.fetch_add(1);
      if (!routed) {
        if (handler) {
          route = handler(seen);
        } else {
          route.status = 404;
          route.body = "not found";
        }
      }
      if (!route.location.empty() && route.status == 200) route.status = 302;
      std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + reason_of(route.status) + "\r\n";
      if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
      if (!route.omit_length)
        head += "Content-Length: " + std::to_string(route.declared_length.value_or(route.body.size())) + "\r\n";
      head += "Connection: close\r\n\r\n";
      if (write_all(ssl, head)) {
        if (route.drip_interval) {
          for (std::size_t i = 0; i < route.body.size() && !stopping_.load(); ++i) {
            if (!write_all(ssl, route.body.substr(i, 1))) break;
            for (auto waited = std::chrono::milliseconds(0); waited < *route.drip_interval && !stopping_.load();
                 waited += std::chrono::milliseconds(10))
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        } else if (route.stall_after) {
          write_all(ssl, route.body.substr(0, *route.stall_after));
          while (!stopping_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
          write_all(ssl, route.body);
          SSL_shutdown(ssl);
        }
      }
    }
  }
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace orvane::test
