// An Xvfb server of a test's own, on the first free display, stopped with the
// object.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/wait.h"

namespace orvane::testsupport {

class Xvfb {
 public:
  explicit Xvfb(const char* screen = "1920x1080x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Asks the server to end, and kills it if it has not within a few seconds:
  // a server that hangs on its way out (seen once in a full run, long after
  // its test had passed) must not hold the test program until ctest's timeout.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto ended = [this] {
      pid_t r;
      while ((r = waitpid(pid_, nullptr, WNOHANG)) < 0 && errno == EINTR) {
      }
      return r != 0;
    };
    if (!eventually(ended, std::chrono::seconds(5))) {
      std::fprintf(stderr, "Xvfb %s (pid %d) still running 5 s after SIGTERM: killed\n", display_.c_str(),
                   static_cast<int>(pid_));
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // ":n", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace orvane::testsupport
