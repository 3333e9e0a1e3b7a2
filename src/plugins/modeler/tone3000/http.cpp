#include "plugins/modeler/tone3000/http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/base/json.h"
#include "common/base/text.h"
#include "plugins/modeler/tone3000/endpoints.h"

namespace orvane::modeler::tone3000 {

namespace {

constexpr std::string_view kUserAgent = "User-Agent: orvane-modeler/0.1";
constexpr long kConnectSeconds = 10;
constexpr int kMaxRedirects = 10;
constexpr off_t kLogRotateBytes = off_t{1} << 20;
// How much of a refused token request's reply its failure text carries.
constexpr std::size_t kRefusalTextBytes = 2048;

// The flag a ThreadCancelScope bound on this thread, if any.
thread_local const net::CancelFlag* t_cancel = nullptr;

net::HttpsOptions exchange_options(uint64_t max_body_bytes, long stall_seconds) {
  net::HttpsOptions o;
  if (std::optional<std::string> ca = env_text("ORVANE_CA_FILE")) o.ca_file = std::move(*ca);
  o.connect_timeout_s = kConnectSeconds;
  o.low_speed_bytes = 1;
  o.low_speed_time_s = stall_seconds > 0 ? stall_seconds : kStallSeconds;
  // A reply that drips (a few bytes a second) ends too: each stall period
  // must bring 64 KiB, or the rest of a smaller reply.
  o.progress_window_s = o.low_speed_time_s;
  o.max_body_bytes = max_body_bytes;
  return o;
}

// The outcome of one request followed through its redirects.
struct Reply {
  long status = 0;
  std::vector<uint8_t> body;
};

// What went wrong, with the stage that picks the failure text.
struct Failure {
  enum Kind { Request, Body } kind;
  std::string text;
};

// Sends the request to url and follows redirects by hand. The credential
// headers go on a hop only while every hop so far stayed on the service's
// origins; POST keeps its method and body on every hop, and follows only
// redirects that stay on those origins (the form carries secrets).
Result<Reply, Failure> exchange(std::string_view method, std::string_view url, const std::vector<std::string>& base,
                                const std::vector<std::string>& credential, std::string_view body,
                                const GetLimits& limits) {
  const net::HttpsOptions options = exchange_options(limits.max_body_bytes, limits.stall_seconds);
  std::string current(url);
  bool with_credential = !credential.empty();
  for (int hop = 0;; ++hop) {
    if (hop > kMaxRedirects) return Failure{Failure::Request, "too many redirects (more than 10)"};
    const bool trusted = credential_allowed(current);
    if (hop > 0 && method == "POST" && !trusted)
      return Failure{Failure::Request, "redirect to '" + current + "' outside the service not followed"};
    with_credential = with_credential && trusted;
    net::HttpsRequest request{method, current, base, body};
    if (with_credential) request.headers.insert(request.headers.end(), credential.begin(), credential.end());
    Reply reply;
    Result<net::HttpsHop, net::HttpsError> hop_result = net::https_exchange(
        request, options,
        [&reply](std::span<const uint8_t> bytes) -> std::optional<std::string> {
          reply.body.insert(reply.body.end(), bytes.begin(), bytes.end());
          return std::nullopt;
        },
        limits.cancel != nullptr ? limits.cancel : t_cancel);
    if (!hop_result) {
      const net::HttpsError& e = hop_result.error();
      return Failure{e.stage == net::HttpsStage::Body ? Failure::Body : Failure::Request, e.message};
    }
    reply.status = hop_result->status;
    if (reply.status >= 300 && reply.status < 400 && !hop_result->redirect_url.empty()) {
      const std::string& next = hop_result->redirect_url;
      if (net::has_url_scheme(next, "http://"))
        return Failure{Failure::Request, "redirect from https to http refused ('" + next + "')"};
      current = next;
      continue;
    }
    return reply;
  }
}

// The failure text of an exchange that failed or was answered with an error
// status (a rate limit noted in the debug log first); none for a success.
// `what` is "" for the GET and " OAuth" for the token request.
std::optional<std::string> failure_text(const Result<Reply, Failure>& reply, std::string_view what,
                                        const std::string& address) {
  const std::string service = "Tone3000" + std::string(what);
  if (!reply) {
    if (reply.error().kind == Failure::Body)
      return "Failed to read " + service + " response body from '" + address + "': " + reply.error().text;
    return service + " request failed for '" + address + "': " + reply.error().text;
  }
  if (reply->status == 429) {
    oauth_debug_log("RATE LIMIT on " + address);
    return "Tone3000 rate limit hit";
  }
  if (reply->status >= 400)
    return service + " request failed for '" + address + "': status code " + std::to_string(reply->status);
  return std::nullopt;
}

std::vector<std::string> credential_headers(const std::optional<std::string>& credential) {
  if (!credential) return {};
  return {"Authorization: Bearer " + *credential, "X-API-Key: " + *credential};
}

// A refused token request's reply as one line of text.
std::string refusal_text(const std::vector<uint8_t>& body) {
  std::string text = to_valid_utf8(
      std::string_view(reinterpret_cast<const char*>(body.data()), std::min(body.size(), kRefusalTextBytes)));
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Makes every missing directory of dir with 0700; existing ones are left as
// they are.
void make_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

ThreadCancelScope::ThreadCancelScope(const net::CancelFlag* flag) : previous_(t_cancel) { t_cancel = flag; }
ThreadCancelScope::~ThreadCancelScope() { t_cancel = previous_; }

bool thread_cancel_raised() { return t_cancel != nullptr && t_cancel->cancelled(); }

bool credential_allowed(std::string_view url) {
  const std::optional<std::string> origin = net::https_origin(url);
  if (!origin) return false;
  const std::array<std::optional<std::string>, 4> service = {
      net::https_origin(api_base_url()),
      net::https_origin(oauth_base_url()),
      "https://" + std::string(kWebHost) + ":443",
      "https://" + std::string(kApiHost) + ":443",
  };
  return std::find(service.begin(), service.end(), origin) != service.end();
}

std::string token_endpoint_url() { return oauth_base_url() + "/api/v1/oauth/token"; }

Result<std::vector<uint8_t>> authenticated_get(std::string_view url, const std::optional<std::string>& credential) {
  return authenticated_get(url, credential, GetLimits{});
}

Result<std::vector<uint8_t>> authenticated_get(std::string_view url, const std::optional<std::string>& credential,
                                               const GetLimits& limits) {
  const std::string address(url);
  Result<Reply, Failure> reply =
      exchange("GET", url, {std::string(kUserAgent)}, credential_headers(credential), {}, limits);
  if (std::optional<std::string> failure = failure_text(reply, "", address)) return make_error(std::move(*failure));
  return std::move(reply->body);
}

std::string encode_form(const FormFields& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto encode = [](std::string& out, std::string_view text) {
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::string_view("!()*-._~").find(ch) != std::string_view::npos) {
        out += ch;
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

Result<json::Value> parse_json_reply(std::string_view body) {
  if (body.size() > kJsonReplyCap) {
    return make_error("reply too large to read as JSON: " + std::to_string(body.size()) + " bytes, more than " +
                      std::to_string(kJsonReplyCap));
  }
  return json::parse(body);
}

Result<json::Value> parse_json_reply(const std::vector<uint8_t>& body) {
  return parse_json_reply(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

Result<OAuthTokenResponse> parse_token_response(std::string_view body) {
  Result<json::Value> value = parse_json_reply(body);
  if (!value) return Error{value.error()};
  static constexpr std::string_view kFields[] = {"access_token", "refresh_token", "expires_in"};
  OAuthTokenResponse r;
  Result<std::vector<bool>> seen = json::read_record(*value, kFields, 3, "struct OAuthTokenResponse",
                                                     [&r](std::size_t i, const json::Value& v) -> Result<bool> {
                                                       if (i == 0) {
                                                         Result<std::string> t = json::as_string(v, "a string");
                                                         if (!t) return Error{t.error()};
                                                         r.access_token = std::move(*t);
                                                       } else if (v.type == json::Type::Null) {
                                                         return true;
                                                       } else if (i == 1) {
                                                         Result<std::string> t = json::as_string(v, "a string");
                                                         if (!t) return Error{t.error()};
                                                         r.refresh_token = std::move(*t);
                                                       } else {
                                                         Result<uint64_t> n = json::as_u64(v, "u64");
                                                         if (!n) return Error{n.error()};
                                                         r.expires_in = *n;
                                                       }
                                                       return true;
                                                     });
  if (!seen) return Error{seen.error()};
  if (!(*seen)[0]) return json::missing_field("access_token", value->pos);
  return r;
}

Result<OAuthTokenResponse> request_oauth_token(const FormFields& fields) {
  return request_oauth_token(fields, GetLimits{});
}

Result<OAuthTokenResponse> request_oauth_token(const FormFields& fields, const GetLimits& given) {
  GetLimits limits = given;
  limits.max_body_bytes = kJsonReplyCap;
  const std::string endpoint = token_endpoint_url();
  const std::string body = encode_form(fields);
  Result<Reply, Failure> reply = exchange(
      "POST", endpoint, {std::string(kUserAgent), "Content-Type: application/x-www-form-urlencoded"}, {}, body, limits);
  // A refusal's reply (an OAuth error and its description) follows its status.
  if (std::optional<std::string> failure = failure_text(reply, " OAuth", endpoint))
    return make_error(reply && reply->status >= 400 && reply->status != 429
                          ? *failure + ": " + refusal_text(reply->body)
                          : std::move(*failure));
  Result<OAuthTokenResponse> token =
      parse_token_response(std::string_view(reinterpret_cast<const char*>(reply->body.data()), reply->body.size()));
  if (!token) return make_error("Tone3000 OAuth response is not valid JSON: " + token.error());
  return token;
}

std::string mask_oauth_secrets(std::string_view message) {
  static constexpr std::string_view kSecrets[] = {"state", "code", "code_verifier", "access_token", "refresh_token"};
  std::string out;
  std::size_t i = 0;
  while (i < message.size()) {
    // A name starts where the previous character cannot belong to it.
    const bool boundary = i == 0 || !name_char(message[i - 1]);
    bool masked = false;
    if (boundary) {
      for (std::string_view name : kSecrets) {
        if (message.substr(i, name.size()) != name) continue;
        std::size_t j = i + name.size();
        if (j < message.size() && name_char(message[j])) continue;
        std::size_t value = std::string_view::npos;
        bool quoted = false;
        if (j < message.size() && message[j] == '=') {
          value = j + 1;
        } else if (j < message.size() && message[j] == '"') {
          // "name": "value" (a JSON member)
          std::size_t k = j + 1;
          while (k < message.size() && message[k] == ' ') ++k;
          if (k < message.size() && message[k] == ':') {
            ++k;
            while (k < message.size() && message[k] == ' ') ++k;
            if (k < message.size() && message[k] == '"') {
              value = k + 1;
              quoted = true;
            }
          }
        }
        if (value == std::string_view::npos) continue;
        std::size_t end = value;
        if (quoted) {
          while (end < message.size() && message[end] != '"') end += message[end] == '\\' ? 2 : 1;
          end = std::min(end, message.size());
        } else {
          while (end < message.size() &&
                 std::string_view("&# \t\r\n\"'<>;,").find(message[end]) == std::string_view::npos)
            ++end;
        }
        out.append(message.substr(i, value - i));
        out += "***";
        i = end;
        masked = true;
        break;
      }
    }
    if (!masked) out += message[i++];
  }
  return out;
}

std::optional<std::string> oauth_debug_log_path() {
  std::optional<std::string> home = env_text("HOME");
  if (!home) return std::nullopt;
  return (std::filesystem::path(*home) / ".config" / "orvane-modeler" / "oauth-debug.log").string();
}

bool oauth_debug_log_enabled() {
  const char* value = std::getenv("ORVANE_MODELER_DEBUG_LOG");
  if (value == nullptr) return false;
  const std::string_view v(value);
  return v == "1" || v == "true" || v == "TRUE" || v == "True";
}

void oauth_debug_log(std::string_view message) {
  if (!oauth_debug_log_enabled()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  const std::string line = std::to_string(seconds) + "  " + mask_oauth_secrets(message) + "\n";
  const std::optional<std::string> path = oauth_debug_log_path();
  if (!path) return;
  const std::filesystem::path file(*path);
  make_private_dirs(file.parent_path());
  const auto open_log = [&file] {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  };
  int fd = open_log();
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    // A file left readable by others by an older build is narrowed.
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    if (st.st_size >= kLogRotateBytes) {
      ::close(fd);
      const std::string previous = *path + ".1";
      ::rename(file.c_str(), previous.c_str());
      fd = open_log();
      if (fd < 0) return;
    }
  }
  // One appending write per line keeps concurrent writers' lines whole.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace orvane::modeler::tone3000
