// Physical key codes and named logical keys, by their W3C UI Events names.
//
// The platform's window shell translates its key codes into these, and the
// widgets receive the same values: one representation end to end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvane::ui {

// clang-format off
#define ORVANE_KEY_CODES(X)                                                                                    \
  X(Unidentified) X(Escape) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8)     \
  X(Digit9) X(Digit0) X(Minus) X(Equal) X(Backspace) X(Tab) X(KeyQ) X(KeyW) X(KeyE) X(KeyR) X(KeyT) X(KeyY)     \
  X(KeyU) X(KeyI) X(KeyO) X(KeyP) X(BracketLeft) X(BracketRight) X(Enter) X(ControlLeft) X(KeyA) X(KeyS)       \
  X(KeyD) X(KeyF) X(KeyG) X(KeyH) X(KeyJ) X(KeyK) X(KeyL) X(Semicolon) X(Quote) X(Backquote) X(ShiftLeft)      \
  X(Backslash) X(KeyZ) X(KeyX) X(KeyC) X(KeyV) X(KeyB) X(KeyN) X(KeyM) X(Comma) X(Period) X(Slash)             \
  X(ShiftRight) X(NumpadMultiply) X(AltLeft) X(Space) X(CapsLock) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7)    \
  X(F8) X(F9) X(F10) X(NumLock) X(ScrollLock) X(Numpad7) X(Numpad8) X(Numpad9) X(NumpadSubtract) X(Numpad4)    \
  X(Numpad5) X(Numpad6) X(NumpadAdd) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad0) X(NumpadDecimal)              \
  X(IntlBackslash) X(F11) X(F12) X(IntlRo) X(Convert) X(KanaMode) X(NonConvert) X(NumpadEnter) X(ControlRight) \
  X(NumpadDivide) X(PrintScreen) X(AltRight) X(Home) X(ArrowUp) X(PageUp) X(ArrowLeft) X(ArrowRight) X(End)    \
  X(ArrowDown) X(PageDown) X(Insert) X(Delete) X(AudioVolumeMute) X(AudioVolumeDown) X(AudioVolumeUp)          \
  X(NumpadEqual) X(Pause) X(NumpadComma) X(Lang1) X(Lang2) X(IntlYen) X(MetaLeft) X(MetaRight) X(ContextMenu)  \
  X(BrowserStop) X(Again) X(Props) X(Undo) X(Select) X(Copy) X(Open) X(Paste) X(Find) X(Cut) X(Help)           \
  X(LaunchApp2) X(WakeUp) X(LaunchApp1) X(LaunchMail) X(BrowserFavorites) X(BrowserBack) X(BrowserForward)     \
  X(Eject) X(MediaTrackNext) X(MediaPlayPause) X(MediaTrackPrevious) X(MediaStop) X(MediaSelect)               \
  X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)
// clang-format on

// clang-format off
#define ORVANE_NAMED_KEYS(X)                                                                                   \
  X(Unidentified) X(Alt) X(Control) X(Meta) X(Shift) X(Enter) X(LaunchApplication1) X(LaunchApplication2)      \
  X(LaunchMediaPlayer) X(HangulMode) X(HanjaMode) X(Backspace) X(CapsLock) X(ContextMenu) X(Tab) X(Convert)    \
  X(KanaMode) X(NonConvert) X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp) X(ArrowDown)      \
  X(ArrowLeft) X(ArrowRight) X(ArrowUp) X(NumLock) X(Escape) X(PrintScreen) X(ScrollLock) X(Pause)             \
  X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)       \
  X(BrowserStop) X(Eject) X(LaunchMail) X(MediaPlayPause) X(MediaStop) X(MediaTrackNext)                       \
  X(MediaTrackPrevious) X(AudioVolumeDown) X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp) X(Again) X(Copy)      \
  X(Cut) X(Find) X(Open) X(Paste) X(Props) X(Select) X(Undo) X(Clear) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6)      \
  X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)
// clang-format on

#define ORVANE_ENUM_ENTRY(name) name,
enum class Code : uint8_t { ORVANE_KEY_CODES(ORVANE_ENUM_ENTRY) };
enum class NamedKey : uint8_t { ORVANE_NAMED_KEYS(ORVANE_ENUM_ENTRY) };
#undef ORVANE_ENUM_ENTRY

enum class KeyLocation : uint8_t { Standard, Left, Right, Numpad };

// A logical key: one character (its UTF-8 text) or a named key.
using Key = std::variant<std::string, NamedKey>;

std::string_view code_name(Code code);
std::string_view named_key_name(NamedKey key);

}  // namespace orvane::ui
