// The login's loopback listener: which requests end the wait, what each
// connection is answered, connections whose request line comes late, the
// port choice and the drain after the wait.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "login_home.h"
#include "login_sockets.h"
#include "plugins/modeler/tone3000/loopback.h"

namespace orvane::modeler::tone3000 {
namespace {

using namespace std::chrono_literals;

class ListenerTest : public LoginHomeTest {
 protected:
  LoginPortsLock ports_lock_;
};

const std::string kCompletion(kCompletionReply);
const std::string kNotFound(kNotFoundReply);

struct RequestCase {
  const char* name;
  std::string request;  // sent whole on a fresh connection
  const std::string& reply;
  bool ipv6 = false;
};

TEST_F(ListenerTest, AnswersEveryRequestAndEndsOnlyOnThisAttemptsCallback) {
  Result<CallbackListeners> listeners = open_callback_listeners();
  ASSERT_TRUE(listeners) << listeners.error();
  const uint16_t port = listeners->port();
  auto wait = std::async(std::launch::async, [&] { return wait_for_callback(*listeners, "ours", 60s); });

  std::vector<RequestCase> cases = {
      {"icon request", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", kNotFound},
      {"root without query", "GET / HTTP/1.1\r\n\r\n", kCompletion},
      {"stray callback of another login", "GET /?code=x&state=y HTTP/1.1\r\n\r\n", kNotFound},
      {"callback without state", "GET /?code=x HTTP/1.1\r\n\r\n", kNotFound},
      {"empty query", "GET /? HTTP/1.1\r\n\r\n", kNotFound},
      {"POST", "POST /?code=c&state=ours HTTP/1.1\r\n\r\n", kNotFound},
      {"lower-case method", "get /?code=c&state=ours HTTP/1.1\r\n\r\n", kNotFound},
      {"other path", "GET /cb?code=c&state=ours HTTP/1.1\r\n\r\n", kNotFound},
      {"not UTF-8", "GET /?code=c&state=ours\xff HTTP/1.1\r\n\r\n", kNotFound},
      {"state that only starts like ours", "GET /?code=c&state=ours2 HTTP/1.1\r\n\r\n", kNotFound},
      {"closed without a request", "", kNotFound},
  };
  if (listeners->has_ipv6()) cases.push_back({"stray over IPv6", "GET /?state=no HTTP/1.1\r\n\r\n", kNotFound, true});
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connect_loopback(port, c.ipv6);
    ASSERT_GE(fd, 0);
    send_text(fd, c.request);
    if (c.request.empty()) ::shutdown(fd, SHUT_WR);
    const std::string reply = read_reply(fd);
    ::close(fd);
    if (!c.request.empty()) {
      EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(wait.wait_for(0s), std::future_status::timeout) << "the wait ended on " << c.name;
  }

  // This attempt's callback, with a bare LF and a second "?" that ends the
  // query, over IPv6 when there is a listener for it.
  const int fd = connect_loopback(port, listeners->has_ipv6());
  ASSERT_GE(fd, 0);
  send_text(fd, "GET /?code=c%2F1&state=ours?b=2 HTTP/1.1\n\n");
  EXPECT_EQ(read_reply(fd), kCompletion);
  ::close(fd);
  Result<std::string> got = wait.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "?code=c%2F1&state=ours");
}

// A browser may open a connection and send its request line on it only
// later, while another connection sits idle or a stray request comes in:
// none of them may cost the callback.
TEST_F(ListenerTest, LateRequestLineIsWaitedForWhileOtherConnectionsAreServed) {
  Result<CallbackListeners> listeners = open_callback_listeners();
  ASSERT_TRUE(listeners) << listeners.error();
  const uint16_t port = listeners->port();
  auto wait = std::async(std::launch::async, [&] { return wait_for_callback(*listeners, "ours", 60s); });

  const int idle = connect_loopback(port);
  const int late = connect_loopback(port);
  ASSERT_GE(idle, 0);
  ASSERT_GE(late, 0);
  send_text(late, "GET /?code=c");  // the first bytes only
  const int stray = connect_loopback(port);
  ASSERT_GE(stray, 0);
  send_text(stray, "GET /?code=x&state=y HTTP/1.1\r\n\r\n");
  EXPECT_EQ(read_reply(stray), kNotFound);
  ::close(stray);

  std::this_thread::sleep_for(300ms);
  send_text(late, "&state=ours HTTP/1.1\r\n\r\n");
  EXPECT_EQ(read_reply(late), kCompletion);
  ::close(late);
  Result<std::string> got = wait.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "?code=c&state=ours");

  // The idle connection held nothing up; the drain gives it, and a
  // connection after the wait, the completion page.
  EXPECT_TRUE(nothing_received_yet(idle));
  auto drain = std::async(std::launch::async, [&] { drain_callback_listeners(*listeners, 2s); });
  const int after = connect_loopback(port);
  ASSERT_GE(after, 0);
  EXPECT_EQ(read_reply(after), kCompletion);
  EXPECT_EQ(read_reply(idle), kCompletion);
  ::close(after);
  ::close(idle);
  drain.get();
}

TEST_F(ListenerTest, WaitTimesOutAndTheDrainStillAnswers) {
  Result<CallbackListeners> listeners = open_callback_listeners();
  ASSERT_TRUE(listeners) << listeners.error();
  Result<std::string> got = wait_for_callback(*listeners, "ours", 50ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Timed out waiting for Tone3000 OAuth callback");

  auto drain = std::async(std::launch::async, [&] { drain_callback_listeners(*listeners, 2s); });
  const int fd = connect_loopback(listeners->port());
  ASSERT_GE(fd, 0);
  send_text(fd, "GET /favicon.ico HTTP/1.1\r\n\r\n");
  EXPECT_EQ(read_reply(fd), kCompletion);
  ::close(fd);
  drain.get();
}

// Each attempt takes the lowest free port of the five; with all five taken
// the next attempt fails and holds nothing. Closing the listeners frees the
// port again.
TEST_F(ListenerTest, AttemptsTakeTheNextFreePortUntilAllFiveAreTaken) {
  std::vector<CallbackListeners> held;
  std::optional<std::string> failure;
  for (int i = 0; i < 6 && !failure; ++i) {
    Result<CallbackListeners> l = open_callback_listeners();
    if (!l) {
      failure = l.error();
      break;
    }
    EXPECT_GE(l->port(), kFirstCallbackPort);
    EXPECT_LE(l->port(), kLastCallbackPort);
    if (!held.empty()) {
      EXPECT_GT(l->port(), held.back().port());
    }
    held.push_back(std::move(*l));
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "Failed to start local OAuth callback listener on ports 8765-8769");
  ASSERT_FALSE(held.empty());
  const uint16_t first = held.front().port();
  held.erase(held.begin());
  Result<CallbackListeners> again = open_callback_listeners();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->port(), first);
}

}  // namespace
}  // namespace orvane::modeler::tone3000
