// Trampolines for the C ABI: a callback the host makes must never let a C++
// exception reach it (unwinding through the host's C frames is undefined and
// usually ends the host). guarded<f> is a function with f's signature that
// calls f and, should anything be thrown, answers the failure value of its
// return type: false, 0, NULL, CLAP_PROCESS_ERROR (0), or nothing.
#pragma once

#include <type_traits>

namespace orvane {

template <auto F>
struct Guarded;

template <typename R, typename... Args, R (*F)(Args...)>
struct Guarded<F> {
  static R call(Args... args) noexcept {
    try {
      return F(args...);
    } catch (...) {
      if constexpr (!std::is_void_v<R>) return R{};
    }
  }
};

template <auto F>
inline constexpr auto guarded = &Guarded<F>::call;

}  // namespace orvane
