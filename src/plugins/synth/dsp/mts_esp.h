// Client of an MTS-ESP tuning master.
//
// MTS-ESP is a closed microtuning library, libMTS.so, that a tuning master
// application fills with a tuning table and that clients query by MIDI note.
// It is optional: when the library is not installed, lacks one of the four
// functions we use, or refuses the registration, there is no client and the
// synthesizer keeps its own tuning. Nothing is reported in any of these cases.
//
// Threads: mts_client_new() loads the library and registers, so it runs off
// the audio thread (the synthesizer's processor constructor, on the host's main
// thread). The queries run on the audio thread. The library makes no promise
// about concurrent calls on one client handle, so each query holds the
// client's busy flag for the length of its library calls; the flag is only
// ever tried, never waited for: a query that finds it held (another thread is
// inside the library on this handle) does not call the library and answers as
// if no master were connected, so the caller uses its own tuning for that
// note. Release the last reference off the audio thread: it deregisters and
// may unload the library. Queries neither allocate, wait nor make a system
// call of ours.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>

namespace orvane::dsp {

// The four entry points of libMTS.so we use, in their C forms. The client
// handle is opaque; notes and MIDI channels travel as signed 8-bit characters.
using MtsClientHandle = void*;
using MtsRegisterClientFn = MtsClientHandle (*)();
using MtsDeregisterClientFn = void (*)(MtsClientHandle);
using MtsHasMasterFn = bool (*)(MtsClientHandle);
using MtsNoteToFrequencyFn = double (*)(MtsClientHandle, signed char note, signed char channel);

// Where the library is looked for, in order: the loader's search path, then
// the two usual install directories.
inline constexpr const char* kMtsLibraryPaths[] = {
    "libMTS.so",
    "/usr/local/lib/libMTS.so",
    "/usr/lib/libMTS.so",
};

class MtsEspClient;

// Opens the first of kMtsLibraryPaths that loads, resolves the four entry
// points and registers a client. None when no library loads, an entry point is
// missing or the registration is refused; a library opened on the way is
// closed again. Off the audio thread.
std::shared_ptr<MtsEspClient> mts_client_new();

// The same with the candidate library paths given by the caller (tests point
// it at a stand-in library). Paths without a slash go through the loader's
// search path.
std::shared_ptr<MtsEspClient> mts_client_new(std::span<const char* const> library_paths);

class MtsEspClient {
 public:
  // The MIDI note and channel ranges the library is asked about. Anything
  // outside would wrap when narrowed to a signed character (note 200 would
  // arrive as -56), so such queries never reach the library.
  static constexpr int kMaxNote = 127;
  static constexpr int kMaxChannel = 15;

  // Deregisters the client, then drops this client's hold on the library,
  // which is closed once no other client holds it.
  ~MtsEspClient();

  MtsEspClient(const MtsEspClient&) = delete;
  MtsEspClient& operator=(const MtsEspClient&) = delete;

  // True while a tuning master is connected; false also while another
  // thread is inside the library on this client.
  bool has_master() const noexcept;

  // The master's frequency in hertz for a note (0 to 127) on a MIDI channel
  // (0 to 15), as the library answers it, unchecked. 0.0 without asking the
  // library for a note or channel out of range, and while another thread is
  // inside the library on this client.
  double note_to_frequency(int note, int channel) const noexcept;

  // The voice pitch step under one hold of the busy flag: asks whether a
  // master is connected and only then for the note's frequency. Gives the
  // frequency when it is a positive, finite single-precision value; none (use
  // the synthesizer's own tuning) otherwise, while another thread is inside
  // the library on this client, and for notes outside 0 to 127, which are
  // never passed to the library. `note` is the voice's note, 0 to 255.
  std::optional<float> tuned_frequency(int note, int channel = 0) const noexcept;

 private:
  friend std::shared_ptr<MtsEspClient> mts_client_new(std::span<const char* const>);

  MtsEspClient(std::shared_ptr<void> library, MtsDeregisterClientFn deregister, MtsHasMasterFn has_master,
               MtsNoteToFrequencyFn note_to_frequency, MtsClientHandle client);

  // Holds the busy flag for a scope when it was free; owns() says whether
  // it did. Never waits.
  class TryHold {
   public:
    explicit TryHold(std::atomic_flag& busy) noexcept
        : busy_(busy), owns_(!busy.test_and_set(std::memory_order_acquire)) {}
    ~TryHold() {
      if (owns_) busy_.clear(std::memory_order_release);
    }
    TryHold(const TryHold&) = delete;
    TryHold& operator=(const TryHold&) = delete;
    bool owns() const noexcept { return owns_; }

   private:
    std::atomic_flag& busy_;
    bool owns_;
  };

  double note_to_frequency_held(int note, int channel) const noexcept;

  std::shared_ptr<void> library_;  // dlclose when the last holder lets go
  MtsDeregisterClientFn deregister_;
  MtsHasMasterFn has_master_;
  MtsNoteToFrequencyFn note_to_frequency_;
  MtsClientHandle client_;
  // Set while a thread is inside the library on client_ (clear at start).
  mutable std::atomic_flag busy_;
};

}  // namespace orvane::dsp
