// Runs a call that may open FIFOs, so that a call which blocks on one fails the
// test instead of hanging it: the call runs on a thread of its own; when it has
// not returned after a generous wait the test fails, and the FIFOs are opened
// for writing until the call returns.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvane::testing {

template <typename F>
auto call_or_fail_when_blocked(F&& call, std::vector<std::filesystem::path> fifos, const std::string& what) {
  auto running = std::async(std::launch::async, std::forward<F>(call));
  if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << what << ": blocked on a FIFO";
    while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      for (const auto& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  return running.get();
}

}  // namespace orvane::testing
