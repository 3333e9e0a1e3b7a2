#include "plugins/modeler/tone3000/browser_login.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/base/base64.h"
#include "common/base/text.h"
#include "plugins/modeler/tone3000/callback.h"
#include "plugins/modeler/tone3000/endpoints.h"
#include "plugins/modeler/tone3000/http.h"
#include "plugins/modeler/tone3000/loopback.h"
#include "plugins/modeler/tone3000/session.h"

extern char** environ;

namespace orvane::modeler::tone3000 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct BrowserCandidate {
  const char* program;
  const char* first_argument;  // before the URL, or null
};
constexpr std::array<BrowserCandidate, 4> kBrowserCandidates = {{
    {"xdg-open", nullptr},
    {"gio", "open"},
    {"open", nullptr},
    {"firefox", nullptr},
}};

void random_words(std::span<uint32_t> words) {
  const auto bytes = static_cast<int>(words.size_bytes());
  if (RAND_bytes(reinterpret_cast<unsigned char*>(words.data()), bytes) == 1) return;
  // OpenSSL's generator could not be seeded: ask the kernel directly (this
  // blocks only until the kernel's own generator is ready).
  auto* at = reinterpret_cast<unsigned char*>(words.data());
  std::size_t left = words.size_bytes();
  while (left > 0) {
    const ssize_t n = ::getrandom(at, left, 0);
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

// The places execvp would try for a program name, in order.
std::vector<std::string> search_path_candidates(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    std::string_view dir = dirs.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";
    out.push_back(std::string(dir) + "/" + program);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

// Starts the program from PATH with the arguments, inheriting the standard
// streams, and does not wait for it: an intermediate child starts it and
// exits at once, so the launcher is never left as a zombie of the host and
// runs on after the login ends. Gives the system's error number when no
// place on PATH could run it.
int spawn_detached(const char* program, std::vector<const char*> argv) {
  // Everything the children need is prepared here: between fork and exec
  // only async-signal-safe calls are allowed.
  const std::vector<std::string> places = search_path_candidates(program);
  std::vector<const char*> place_texts;
  for (const std::string& p : places) place_texts.push_back(p.c_str());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return error;
  }
  if (middle == 0) {
    ::close(pipe_fds[0]);
    const pid_t child = ::fork();
    if (child == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int error = ENOENT;
      for (const char* place : place_texts) {
        ::execve(place, const_cast<char* const*>(argv.data()), environ);
        // Like execvp: remember a permission failure, go on past a missing
        // file, stop at anything else.
        if (errno == EACCES) {
          error = EACCES;
        } else if (errno != ENOENT && errno != ENOTDIR) {
          error = errno;
          break;
        }
      }
      (void)!::write(pipe_fds[1], &error, sizeof error);
      ::_exit(127);
    }
    if (child < 0) {
      const int error = errno;
      (void)!::write(pipe_fds[1], &error, sizeof error);
    }
    ::_exit(0);
  }

  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // Read to the end: the pipe closes when the program has started (exec)
  // or the child has exited after reporting its error, so that no copy of
  // this process's descriptors (the listener's sockets) outlives the call.
  std::string report;
  char buffer[16];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int error = 0;
  if (report.size() >= sizeof error) std::memcpy(&error, report.data(), sizeof error);
  return error;
}

Result<void> run_login(std::string_view client_id_text) {
  const std::string client_id(trim_unicode_white_space(client_id_text));
  if (client_id.empty()) return make_error("Tone3000 OAuth client_id is empty");

  // Closed when this returns, whatever the outcome.
  Result<CallbackListeners> listeners = open_callback_listeners();
  if (!listeners) return Error{listeners.error()};
  const std::string redirect_uri = "http://localhost:" + std::to_string(listeners->port()) + "/";

  const std::string verifier = random_alphanumeric(64);
  const std::string challenge = pkce_challenge(verifier);
  const std::string state = random_alphanumeric(32);
  const std::string url = authorize_url(oauth_base_url(), client_id, redirect_uri, challenge, state);

  {
    OAuthSessionLock lock;
    Result<OAuthSession> session = load_oauth_session();
    if (!session) return Error{session.error()};
    session->client_id = client_id;
    session->redirect_uri = redirect_uri;
    session->pkce_verifier = verifier;
    session->pkce_state = state;
    if (Result<void> saved = save_oauth_session(*session); !saved) return saved;
  }

  // The trace masks the state in the address.
  oauth_debug_log("authorize_url=" + url);
  if (Result<void> opened = open_in_browser(url); !opened) return opened;
  oauth_debug_log("browser opened");

  Result<std::string> callback = wait_for_callback(*listeners, state);
  if (!callback) {
    oauth_debug_log("callback error: " + callback.error());
    drain_callback_listeners(*listeners);
    return Error{callback.error()};
  }
  oauth_debug_log("callback received: " + *callback);
  drain_callback_listeners(*listeners);
  return complete_oauth_callback_and_save(*callback);
}

}  // namespace

std::string random_alphanumeric(std::size_t count) {
  std::string out;
  out.reserve(count);
  std::array<uint32_t, 64> words{};
  std::size_t used = words.size();
  while (out.size() < count) {
    if (used == words.size()) {
      random_words(words);
      used = 0;
    }
    // The top six bits; 62 and 63 are drawn again so that every character
    // is equally likely.
    const uint32_t index = words[used++] >> 26;
    if (index < kAlphabet.size()) out += kAlphabet[index];
  }
  return out;
}

std::string pkce_challenge(std::string_view verifier) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string text = base64_encode(digest);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  while (text.ends_with('=')) text.pop_back();
  return text;
}

std::string authorize_url(std::string_view base, std::string_view client_id, std::string_view redirect_uri,
                          std::string_view challenge, std::string_view state) {
  return std::string(base) + "/api/v1/oauth/authorize?client_id=" + percent_encoded(client_id) +
         "&redirect_uri=" + percent_encoded(redirect_uri) +
         "&response_type=code&code_challenge=" + percent_encoded(challenge) +
         "&code_challenge_method=S256&state=" + percent_encoded(state);
}

Result<void> open_in_browser(std::string_view url) {
  const std::string url_text(url);
  std::string details;
  for (const BrowserCandidate& candidate : kBrowserCandidates) {
    std::vector<const char*> argv = {candidate.program};
    if (candidate.first_argument != nullptr) argv.push_back(candidate.first_argument);
    argv.push_back(url_text.c_str());
    const int error = spawn_detached(candidate.program, argv);
    if (error == 0) return {};
    if (!details.empty()) details += " | ";
    details += std::string(candidate.program) + " start failed: " + os_error_text(error);
  }
  return make_error("Failed to launch browser automatically. Tried xdg-open/gio/open/firefox. Details: " + details);
}

void oauth_login_job(std::string_view client_id, std::shared_ptr<ModelerShared> shared) {
  Result<void> outcome = run_login(client_id);
  shared->status_text.set(outcome ? std::nullopt : std::optional<std::string>(outcome.error()));
}

void open_settings_page_job(std::shared_ptr<ModelerShared> shared) {
  Result<void> opened = open_in_browser(std::string(kDefaultServiceBase) + "/settings");
  if (!opened) shared->status_text.set(opened.error());
}

}  // namespace orvane::modeler::tone3000
