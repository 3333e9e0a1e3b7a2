#include "window/x11/keyboard.h"

#include <array>
#include <cmath>
#include <limits>

namespace orvane::window {

namespace {

struct KeycodeEntry {
  uint8_t keycode;
  Code code;
};

// Keycodes that name a key; every other keycode is Unidentified.
constexpr KeycodeEntry kKeycodes[] = {
    {9, Code::Escape},
    {10, Code::Digit1},
    {11, Code::Digit2},
    {12, Code::Digit3},
    {13, Code::Digit4},
    {14, Code::Digit5},
    {15, Code::Digit6},
    {16, Code::Digit7},
    {17, Code::Digit8},
    {18, Code::Digit9},
    {19, Code::Digit0},
    {20, Code::Minus},
    {21, Code::Equal},
    {22, Code::Backspace},
    {23, Code::Tab},
    {24, Code::KeyQ},
    {25, Code::KeyW},
    {26, Code::KeyE},
    {27, Code::KeyR},
    {28, Code::KeyT},
    {29, Code::KeyY},
    {30, Code::KeyU},
    {31, Code::KeyI},
    {32, Code::KeyO},
    {33, Code::KeyP},
    {34, Code::BracketLeft},
    {35, Code::BracketRight},
    {36, Code::Enter},
    {37, Code::ControlLeft},
    {38, Code::KeyA},
    {39, Code::KeyS},
    {40, Code::KeyD},
    {41, Code::KeyF},
    {42, Code::KeyG},
    {43, Code::KeyH},
    {44, Code::KeyJ},
    {45, Code::KeyK},
    {46, Code::KeyL},
    {47, Code::Semicolon},
    {48, Code::Quote},
    {49, Code::Backquote},
    {50, Code::ShiftLeft},
    {51, Code::Backslash},
    {52, Code::KeyZ},
    {53, Code::KeyX},
    {54, Code::KeyC},
    {55, Code::KeyV},
    {56, Code::KeyB},
    {57, Code::KeyN},
    {58, Code::KeyM},
    {59, Code::Comma},
    {60, Code::Period},
    {61, Code::Slash},
    {62, Code::ShiftRight},
    {63, Code::NumpadMultiply},
    {64, Code::AltLeft},
    {65, Code::Space},
    {66, Code::CapsLock},
    {67, Code::F1},
    {68, Code::F2},
    {69, Code::F3},
    {70, Code::F4},
    {71, Code::F5},
    {72, Code::F6},
    {73, Code::F7},
    {74, Code::F8},
    {75, Code::F9},
    {76, Code::F10},
    {77, Code::NumLock},
    {78, Code::ScrollLock},
    {79, Code::Numpad7},
    {80, Code::Numpad8},
    {81, Code::Numpad9},
    {82, Code::NumpadSubtract},
    {83, Code::Numpad4},
    {84, Code::Numpad5},
    {85, Code::Numpad6},
    {86, Code::NumpadAdd},
    {87, Code::Numpad1},
    {88, Code::Numpad2},
    {89, Code::Numpad3},
    {90, Code::Numpad0},
    {91, Code::NumpadDecimal},
    {94, Code::IntlBackslash},
    {95, Code::F11},
    {96, Code::F12},
    {97, Code::IntlRo},
    {100, Code::Convert},
    {101, Code::KanaMode},
    {102, Code::NonConvert},
    {104, Code::NumpadEnter},
    {105, Code::ControlRight},
    {106, Code::NumpadDivide},
    {107, Code::PrintScreen},
    {108, Code::AltRight},
    {110, Code::Home},
    {111, Code::ArrowUp},
    {112, Code::PageUp},
    {113, Code::ArrowLeft},
    {114, Code::ArrowRight},
    {115, Code::End},
    {116, Code::ArrowDown},
    {117, Code::PageDown},
    {118, Code::Insert},
    {119, Code::Delete},
    {121, Code::AudioVolumeMute},
    {122, Code::AudioVolumeDown},
    {123, Code::AudioVolumeUp},
    {125, Code::NumpadEqual},
    {127, Code::Pause},
    {129, Code::NumpadComma},
    {130, Code::Lang1},
    {131, Code::Lang2},
    {132, Code::IntlYen},
    {133, Code::MetaLeft},
    {134, Code::MetaRight},
    {135, Code::ContextMenu},
    {136, Code::BrowserStop},
    {137, Code::Again},
    {138, Code::Props},
    {139, Code::Undo},
    {140, Code::Select},
    {141, Code::Copy},
    {142, Code::Open},
    {143, Code::Paste},
    {144, Code::Find},
    {145, Code::Cut},
    {146, Code::Help},
    {148, Code::LaunchApp2},
    {151, Code::WakeUp},
    {152, Code::LaunchApp1},
    {163, Code::LaunchMail},
    {164, Code::BrowserFavorites},
    {166, Code::BrowserBack},
    {167, Code::BrowserForward},
    {169, Code::Eject},
    {171, Code::MediaTrackNext},
    {172, Code::MediaPlayPause},
    {173, Code::MediaTrackPrevious},
    {174, Code::MediaStop},
    {179, Code::MediaSelect},
    {180, Code::BrowserHome},
    {181, Code::BrowserRefresh},
    {225, Code::BrowserSearch},
};

constexpr std::array<Code, 256> make_keycode_table() {
  std::array<Code, 256> table{};
  for (Code& c : table) c = Code::Unidentified;
  for (const KeycodeEntry& e : kKeycodes) table[e.keycode] = e.code;
  return table;
}
constexpr std::array<Code, 256> kKeycodeTable = make_keycode_table();

struct CharPair {
  Code code;
  const char* plain;
  const char* shifted;
};

constexpr CharPair kWritingKeys[] = {
    {Code::Backquote, "`", "~"},   {Code::Backslash, "\\", "|"},   {Code::IntlBackslash, "\\", "|"},
    {Code::BracketLeft, "[", "{"}, {Code::BracketRight, "]", "}"}, {Code::Comma, ",", "<"},
    {Code::Digit0, "0", ")"},      {Code::Digit1, "1", "!"},       {Code::Digit2, "2", "@"},
    {Code::Digit3, "3", "#"},      {Code::Digit4, "4", "$"},       {Code::Digit5, "5", "%"},
    {Code::Digit6, "6", "^"},      {Code::Digit7, "7", "&"},       {Code::Digit8, "8", "*"},
    {Code::Digit9, "9", "("},      {Code::Equal, "=", "+"},        {Code::Minus, "-", "_"},
    {Code::Period, ".", ">"},      {Code::Quote, "'", "\""},       {Code::Semicolon, ";", ":"},
    {Code::Slash, "/", "?"},       {Code::KeyA, "a", "A"},         {Code::KeyB, "b", "B"},
    {Code::KeyC, "c", "C"},        {Code::KeyD, "d", "D"},         {Code::KeyE, "e", "E"},
    {Code::KeyF, "f", "F"},        {Code::KeyG, "g", "G"},         {Code::KeyH, "h", "H"},
    {Code::KeyI, "i", "I"},        {Code::KeyJ, "j", "J"},         {Code::KeyK, "k", "K"},
    {Code::KeyL, "l", "L"},        {Code::KeyM, "m", "M"},         {Code::KeyN, "n", "N"},
    {Code::KeyO, "o", "O"},        {Code::KeyP, "p", "P"},         {Code::KeyQ, "q", "Q"},
    {Code::KeyR, "r", "R"},        {Code::KeyS, "s", "S"},         {Code::KeyT, "t", "T"},
    {Code::KeyU, "u", "U"},        {Code::KeyV, "v", "V"},         {Code::KeyW, "w", "W"},
    {Code::KeyX, "x", "X"},        {Code::KeyY, "y", "Y"},         {Code::KeyZ, "z", "Z"},
};

struct FixedChar {
  Code code;
  const char* text;
};
constexpr FixedChar kFixedKeys[] = {
    {Code::IntlRo, "\\"},     {Code::IntlYen, "\xC2\xA5"}, {Code::Space, " "},
    {Code::NumpadAdd, "+"},   {Code::NumpadComma, ","},    {Code::NumpadDivide, "/"},
    {Code::NumpadEqual, "="}, {Code::NumpadMultiply, "*"}, {Code::NumpadSubtract, "-"},
};

struct KeypadKey {
  Code code;
  const char* text;
  NamedKey named;
};
constexpr KeypadKey kKeypadKeys[] = {
    {Code::Numpad0, "0", NamedKey::Insert},       {Code::Numpad1, "1", NamedKey::End},
    {Code::Numpad2, "2", NamedKey::ArrowDown},    {Code::Numpad3, "3", NamedKey::PageDown},
    {Code::Numpad4, "4", NamedKey::ArrowLeft},    {Code::Numpad5, "5", NamedKey::Clear},
    {Code::Numpad6, "6", NamedKey::ArrowRight},   {Code::Numpad7, "7", NamedKey::Home},
    {Code::Numpad8, "8", NamedKey::ArrowUp},      {Code::Numpad9, "9", NamedKey::PageUp},
    {Code::NumpadDecimal, ".", NamedKey::Delete},
};

struct NamedEntry {
  Code code;
  NamedKey key;
};
constexpr NamedEntry kNamedKeys[] = {
    {Code::AltLeft, NamedKey::Alt},
    {Code::AltRight, NamedKey::Alt},
    {Code::ControlLeft, NamedKey::Control},
    {Code::ControlRight, NamedKey::Control},
    {Code::MetaLeft, NamedKey::Meta},
    {Code::MetaRight, NamedKey::Meta},
    {Code::ShiftLeft, NamedKey::Shift},
    {Code::ShiftRight, NamedKey::Shift},
    {Code::NumpadEnter, NamedKey::Enter},
    {Code::LaunchApp1, NamedKey::LaunchApplication1},
    {Code::LaunchApp2, NamedKey::LaunchApplication2},
    {Code::MediaSelect, NamedKey::LaunchMediaPlayer},
    {Code::Lang1, NamedKey::HangulMode},
    {Code::Lang2, NamedKey::HanjaMode},
    {Code::Backspace, NamedKey::Backspace},
    {Code::CapsLock, NamedKey::CapsLock},
    {Code::ContextMenu, NamedKey::ContextMenu},
    {Code::Enter, NamedKey::Enter},
    {Code::Tab, NamedKey::Tab},
    {Code::Convert, NamedKey::Convert},
    {Code::KanaMode, NamedKey::KanaMode},
    {Code::NonConvert, NamedKey::NonConvert},
    {Code::Delete, NamedKey::Delete},
    {Code::End, NamedKey::End},
    {Code::Help, NamedKey::Help},
    {Code::Home, NamedKey::Home},
    {Code::Insert, NamedKey::Insert},
    {Code::PageDown, NamedKey::PageDown},
    {Code::PageUp, NamedKey::PageUp},
    {Code::ArrowDown, NamedKey::ArrowDown},
    {Code::ArrowLeft, NamedKey::ArrowLeft},
    {Code::ArrowRight, NamedKey::ArrowRight},
    {Code::ArrowUp, NamedKey::ArrowUp},
    {Code::NumLock, NamedKey::NumLock},
    {Code::Escape, NamedKey::Escape},
    {Code::PrintScreen, NamedKey::PrintScreen},
    {Code::ScrollLock, NamedKey::ScrollLock},
    {Code::Pause, NamedKey::Pause},
    {Code::BrowserBack, NamedKey::BrowserBack},
    {Code::BrowserFavorites, NamedKey::BrowserFavorites},
    {Code::BrowserForward, NamedKey::BrowserForward},
    {Code::BrowserHome, NamedKey::BrowserHome},
    {Code::BrowserRefresh, NamedKey::BrowserRefresh},
    {Code::BrowserSearch, NamedKey::BrowserSearch},
    {Code::BrowserStop, NamedKey::BrowserStop},
    {Code::Eject, NamedKey::Eject},
    {Code::LaunchMail, NamedKey::LaunchMail},
    {Code::MediaPlayPause, NamedKey::MediaPlayPause},
    {Code::MediaStop, NamedKey::MediaStop},
    {Code::MediaTrackNext, NamedKey::MediaTrackNext},
    {Code::MediaTrackPrevious, NamedKey::MediaTrackPrevious},
    {Code::AudioVolumeDown, NamedKey::AudioVolumeDown},
    {Code::AudioVolumeMute, NamedKey::AudioVolumeMute},
    {Code::AudioVolumeUp, NamedKey::AudioVolumeUp},
    {Code::WakeUp, NamedKey::WakeUp},
    {Code::Again, NamedKey::Again},
    {Code::Copy, NamedKey::Copy},
    {Code::Cut, NamedKey::Cut},
    {Code::Find, NamedKey::Find},
    {Code::Open, NamedKey::Open},
    {Code::Paste, NamedKey::Paste},
    {Code::Props, NamedKey::Props},
    {Code::Select, NamedKey::Select},
    {Code::Undo, NamedKey::Undo},
    {Code::F1, NamedKey::F1},
    {Code::F2, NamedKey::F2},
    {Code::F3, NamedKey::F3},
    {Code::F4, NamedKey::F4},
    {Code::F5, NamedKey::F5},
    {Code::F6, NamedKey::F6},
    {Code::F7, NamedKey::F7},
    {Code::F8, NamedKey::F8},
    {Code::F9, NamedKey::F9},
    {Code::F10, NamedKey::F10},
    {Code::F11, NamedKey::F11},
    {Code::F12, NamedKey::F12},
};

}  // namespace

Code keycode_to_code(uint8_t keycode) { return kKeycodeTable[keycode]; }

Key key_to_char(Code code, Modifiers modifiers) {
  const bool shift = (modifiers & modifier::kShift) != 0;
  const bool num_lock = (modifiers & modifier::kNumLock) != 0;
  for (const CharPair& p : kWritingKeys)
    if (p.code == code) return std::string(shift ? p.shifted : p.plain);
  for (const FixedChar& f : kFixedKeys)
    if (f.code == code) return std::string(f.text);
  for (const KeypadKey& k : kKeypadKeys) {
    if (k.code != code) continue;
    if (shift != num_lock) return std::string(k.text);
    return k.named;
  }
  for (const NamedEntry& n : kNamedKeys)
    if (n.code == code) return n.key;
  return NamedKey::Unidentified;
}

KeyLocation key_location(Code code) {
  switch (code) {
    case Code::AltLeft:
    case Code::ControlLeft:
    case Code::MetaLeft:
    case Code::ShiftLeft: return KeyLocation::Left;
    case Code::AltRight:
    case Code::ControlRight:
    case Code::MetaRight:
    case Code::ShiftRight: return KeyLocation::Right;
    case Code::Numpad0:
    case Code::Numpad1:
    case Code::Numpad2:
    case Code::Numpad3:
    case Code::Numpad4:
    case Code::Numpad5:
    case Code::Numpad6:
    case Code::Numpad7:
    case Code::Numpad8:
    case Code::Numpad9:
    case Code::NumpadAdd:
    case Code::NumpadComma:
    case Code::NumpadDecimal:
    case Code::NumpadDivide:
    case Code::NumpadEnter:
    case Code::NumpadEqual:
    case Code::NumpadMultiply:
    case Code::NumpadSubtract: return KeyLocation::Numpad;
    default: return KeyLocation::Standard;
  }
}

Modifiers modifiers_from_x_state(uint16_t state) {
  Modifiers m = 0;
  if (state & 0x1) m |= modifier::kShift;
  if (state & 0x2) m |= modifier::kCapsLock;
  if (state & 0x4) m |= modifier::kControl;
  if (state & 0x8) m |= modifier::kAlt;
  if (state & 0x10) m |= modifier::kNumLock;
  if (state & 0x40) m |= modifier::kMeta;
  return m;
}

MouseButton mouse_button_from_x(uint8_t button) {
  switch (button) {
    case 1: return {MouseButton::Kind::Left, 0};
    case 2: return {MouseButton::Kind::Middle, 0};
    case 3: return {MouseButton::Kind::Right, 0};
    case 8: return {MouseButton::Kind::Back, 0};
    case 9: return {MouseButton::Kind::Forward, 0};
    default: return {MouseButton::Kind::Other, button};
  }
}

uint32_t physical_length(double logical, double scale) {
  const double v = std::round(logical * scale);  // halves away from zero
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace orvane::window
