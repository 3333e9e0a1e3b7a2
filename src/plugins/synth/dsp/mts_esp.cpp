#include "plugins/synth/dsp/mts_esp.h"

#include <dlfcn.h>

#include <bit>
#include <limits>
#include <utility>

namespace orvane::dsp {

namespace {

// Opens the first candidate that loads. The loader's error text of every
// failed attempt is consumed and dropped: a missing library is the normal case.
std::shared_ptr<void> open_library(std::span<const char* const> paths) {
  for (const char* path : paths) {
    if (path == nullptr) continue;
    if (void* handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL)) {
      return std::shared_ptr<void>(handle, [](void* h) { dlclose(h); });
    }
    dlerror();
  }
  return nullptr;
}

// A function the library exports, or null when it is missing or null.
template <typename Fn>
Fn resolve(void* library, const char* name) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (dlerror() != nullptr || symbol == nullptr) return nullptr;
  return std::bit_cast<Fn>(symbol);
}

bool in_range(int value, int max) { return value >= 0 && value <= max; }

}  // namespace

std::shared_ptr<MtsEspClient> mts_client_new() { return mts_client_new(kMtsLibraryPaths); }

std::shared_ptr<MtsEspClient> mts_client_new(std::span<const char* const> library_paths) {
  std::shared_ptr<void> library = open_library(library_paths);
  if (!library) return nullptr;

  // Resolved in this order; the first missing one ends the attempt, and
  // `library` going out of scope closes the library again.
  auto register_client = resolve<MtsRegisterClientFn>(library.get(), "MTS_RegisterClient");
  if (register_client == nullptr) return nullptr;
  auto deregister = resolve<MtsDeregisterClientFn>(library.get(), "MTS_DeregisterClient");
  if (deregister == nullptr) return nullptr;
  auto has_master = resolve<MtsHasMasterFn>(library.get(), "MTS_HasMaster");
  if (has_master == nullptr) return nullptr;
  auto note_to_frequency = resolve<MtsNoteToFrequencyFn>(library.get(), "MTS_NoteToFrequency");
  if (note_to_frequency == nullptr) return nullptr;

  MtsClientHandle client = register_client();
  if (client == nullptr) return nullptr;

  try {
    return std::shared_ptr<MtsEspClient>(new MtsEspClient(library, deregister, has_master, note_to_frequency, client));
  } catch (...) {
    // Out of memory: leave no registration behind for a client nobody holds.
    deregister(client);
    return nullptr;
  }
}

MtsEspClient::MtsEspClient(std::shared_ptr<void> library, MtsDeregisterClientFn deregister, MtsHasMasterFn has_master,
                           MtsNoteToFrequencyFn note_to_frequency, MtsClientHandle client)
    : library_(std::move(library)),
      deregister_(deregister),
      has_master_(has_master),
      note_to_frequency_(note_to_frequency),
      client_(client) {}

MtsEspClient::~MtsEspClient() {
  // The deregistration must reach the library before our hold on it goes.
  deregister_(client_);
  library_.reset();
}

bool MtsEspClient::has_master() const noexcept {
  const TryHold hold(busy_);
  if (!hold.owns()) return false;
  return has_master_(client_);
}

double MtsEspClient::note_to_frequency(int note, int channel) const noexcept {
  const TryHold hold(busy_);
  if (!hold.owns()) return 0.0;
  return note_to_frequency_held(note, channel);
}

double MtsEspClient::note_to_frequency_held(int note, int channel) const noexcept {
  if (!in_range(note, kMaxNote) || !in_range(channel, kMaxChannel)) return 0.0;
  return note_to_frequency_(client_, static_cast<signed char>(note), static_cast<signed char>(channel));
}

std::optional<float> MtsEspClient::tuned_frequency(int note, int channel) const noexcept {
  // Out-of-range notes take the caller's own tuning without touching the flag.
  if (!in_range(note, kMaxNote) || !in_range(channel, kMaxChannel)) return std::nullopt;
  double hz;
  {
    // Another thread inside the library: this note takes the caller's own
    // tuning rather than waiting on the audio thread.
    const TryHold hold(busy_);
    if (!hold.owns() || !has_master_(client_)) return std::nullopt;
    hz = note_to_frequency_held(note, channel);
  }
  // The answer comes from outside: only a positive value that stays finite as
  // a float is a frequency (this also turns NaN away). Checked before the
  // conversion, which would be undefined beyond the float range.
  if (!(hz > 0.0) || !(hz <= static_cast<double>(std::numeric_limits<float>::max()))) {
    return std::nullopt;
  }
  const auto f = static_cast<float>(hz);
  if (!(f > 0.0f)) return std::nullopt;  // too small to survive the conversion
  return f;
}

}  // namespace orvane::dsp
