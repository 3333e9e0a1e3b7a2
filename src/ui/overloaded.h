// One visitor made of several lambdas, one per alternative of a variant:
//
//   std::visit(ui::overloaded{
//                  [&](const ParamChanged& m) { ... },
//                  [&](const Preset& m) { ... },
//              },
//              message);
//
// Used with std::visit over an editor's message, an alternative that no
// lambda takes does not compile, so a message added to the variant cannot be
// dropped silently by its update.
#pragma once

namespace orvane::ui {

template <typename... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace orvane::ui
