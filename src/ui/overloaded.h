// Builds one visitor from several lambdas, for std::visit over a message
// variant: each message type needs its own overload, so a message added to
// the variant without a handler does not compile.
#pragma once

namespace orvane::ui {

template <typename... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace orvane::ui
