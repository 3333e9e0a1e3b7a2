#include "window/runtime/input_event.h"

#include <utility>

namespace orvane::window::input {

namespace {

Button runtime_button(MouseButton b) {
  switch (b.kind) {
    case MouseButton::Kind::Left: return {Button::Kind::Left, 0};
    case MouseButton::Kind::Right: return {Button::Kind::Right, 0};
    case MouseButton::Kind::Middle: return {Button::Kind::Middle, 0};
    case MouseButton::Kind::Back: return {Button::Kind::Other, 6};
    case MouseButton::Kind::Forward: return {Button::Kind::Other, 7};
    case MouseButton::Kind::Other: break;
  }
  return {Button::Kind::Other, b.number};
}

struct Converter {
  std::vector<InputEvent>& out;
  ModifierSet& last;
  bool modifier_keys_only;
  uint64_t id;

  void push(Kind k) { out.push_back(InputEvent{id, std::move(k)}); }
  void note_modifiers(Modifiers m) {
    const ModifierSet now = runtime_modifiers(m);
    if (now == last) return;
    last = now;
    push(ModifiersChanged{now});
  }

  void operator()(MouseEvent&& e) {
    std::visit(
        [&](auto&& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, window::CursorMoved>) {
            note_modifiers(m.modifiers);
            push(CursorMoved{static_cast<float>(m.x), static_cast<float>(m.y)});
          } else if constexpr (std::is_same_v<M, window::ButtonPressed>) {
            note_modifiers(m.modifiers);
            push(ButtonPressed{runtime_button(m.button), m.at});
          } else if constexpr (std::is_same_v<M, window::ButtonReleased>) {
            note_modifiers(m.modifiers);
            push(ButtonReleased{runtime_button(m.button)});
          } else if constexpr (std::is_same_v<M, window::WheelScrolled>) {
            note_modifiers(m.modifiers);
            push(WheelScrolled{m.delta.x, m.delta.y});
          } else if constexpr (std::is_same_v<M, window::CursorEntered>) {
            push(CursorEntered{});
          } else if constexpr (std::is_same_v<M, window::CursorLeft>) {
            push(CursorLeft{});
          } else {
            // A new kind of mouse event must say what it becomes here.
            static_assert(sizeof(M) == 0, "a mouse event the runtime does not convert");
          }
        },
        std::move(e));
  }

  void operator()(KeyboardEvent&& k) {
    note_modifiers(k.modifiers);
    if (modifier_keys_only) return;
    if (k.state == KeyState::Down) {
      std::optional<std::string> text;
      if (const auto* s = std::get_if<std::string>(&k.key)) text = *s;
      push(KeyPressed{k.key, k.key, k.code, k.location, last, std::move(text), k.repeat});
    } else {
      push(KeyReleased{k.key, k.key, k.code, k.location, last});
    }
  }

  void operator()(WindowStateEvent&& s) {
    if (const auto* r = std::get_if<Resized>(&s)) {
      push(WindowResized{static_cast<float>(r->info.logical_width), static_cast<float>(r->info.logical_height)});
    } else if (std::holds_alternative<Exposed>(s)) {
      push(RedrawRequested{});
    } else if (std::holds_alternative<FocusLost>(s)) {
      push(WindowUnfocused{});
    }
  }
};

}  // namespace

ModifierSet runtime_modifiers(Modifiers shell) {
  ModifierSet m = 0;
  if (shell & modifier::kShift) m |= mods::kShift;
  if (shell & modifier::kControl) m |= mods::kControl;
  if (shell & modifier::kAlt) m |= mods::kAlt;
  if (shell & modifier::kMeta) m |= mods::kLogo;
  return m;
}

void convert_window_event(WindowEvent event, std::vector<InputEvent>& out, ModifierSet& last_modifiers,
                          bool modifier_keys_only, uint64_t window_id) {
  std::visit(Converter{out, last_modifiers, modifier_keys_only, window_id}, std::move(event));
}

}  // namespace orvane::window::input
