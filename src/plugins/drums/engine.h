// The drum sampler's engine: the kit being played, its decoded samples, the
// note table, the settings copied from the parameters, the load status, and
// the voices of the audio thread.
//
// Threads and hand-over. Loader threads parse and decode a kit, then build a
// PlayKit: the kit with everything a hit needs resolved once per load (output
// pair, tom number and choke group of each instrument; for each audio file of
// each sample its decoded buffer, whether it is a main channel and its side),
// together with the round-robin memory and the voice pool sized for that kit.
// PlayKits and note tables are published by atomic pointer exchange; the
// replaced ones go onto a retired list tagged with a publication number. At
// the start of each block the audio thread reads the publication number, then
// the pointers, and acknowledges the number; the main thread frees a retired
// object only once the acknowledgement has reached its tag, so no block and
// no voice can still reach it (voices live inside their PlayKit). While no
// processor runs, activation and destruction free everything retired. This
// engine keeps publication numbers instead of the library's hand-over
// (common/base/hand_over.h) only because its voices and the audio thread hold
// raw pointers into a kit, which the hand-over's return path cannot see.
//
// The audio thread takes no lock: settings are atomics; clearing and
// reseeding the voices are requests that the next block carries out.
#pragma once

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "common/base/jobs.h"
#include "common/formats/audio_file.h"
#include "plugins/drums/kit_files.h"

namespace orvane::drums {

inline constexpr uint32_t kMaxVoices = 128;
inline constexpr uint32_t kOutputPairs = 8;
inline constexpr uint32_t kNoGeneratorSeed = 0x9E3779B9u;
// The humanizer's timing limit: every hit is delayed by it, so that the
// humanizer's offsets never need a hit earlier than its event.
inline constexpr float kTimingLimitMs = 20.0f;

// ---- instrument classes and note table ----

// Output pair (and output port) of each class.
enum InstrumentClass : uint32_t { kKick = 0, kSnare, kHiHat, kTom, kRide, kCrash, kCymbal, kRoom };

InstrumentClass class_of_name(std::string_view name);

struct ClassTables {
  std::map<std::string, uint32_t, std::less<>> instrument_class;  // name → class
  std::map<std::string, uint32_t, std::less<>> tom_index;         // name → tom 0..3
};
ClassTables classify_instruments(const DrumKit& kit);

// MIDI note → instrument index, −1 for none.
struct NoteTable {
  std::array<int32_t, 128> instrument;
};
NoteTable make_note_table(const MidiMap& map, const DrumKit* kit);

// ---- decoded samples ----

struct SampleSlot {
  std::optional<dsp::LoadedAudio> audio;
  std::atomic<bool> ready{false};
};

// One slot per distinct audio path of a kit.
struct SampleStore {
  explicit SampleStore(std::size_t n) : slots(n) {}
  std::vector<SampleSlot> slots;
  std::map<std::string, std::size_t, std::less<>> index;
};

// ---- what a hit needs, resolved per load ----

enum ChannelSide : uint8_t { kLeft = 0, kRight = 1, kCentre = 2 };
ChannelSide channel_side(std::string_view instrument_name, std::string_view channel_name);

struct PlayChannel {
  const float* samples = nullptr;
  uint64_t length = 0;
  bool main = false;
  uint8_t side = kCentre;
};

struct PlaySample {
  float power = 0.0f;
  bool normalized = false;
  uint32_t first_channel = 0;  // into PlayKit::channels
  uint32_t channel_count = 0;  // the audio files that decoded
};

struct PlayInstrument {
  uint32_t out_pair = 0;
  int32_t tom = -1;    // 0..3, or −1
  int32_t group = -1;  // index of its choke group, or −1
  uint32_t first_sample = 0;
  uint32_t sample_count = 0;
};

inline constexpr uint64_t kNoRampdown = UINT64_MAX;

struct DrumVoiceChannel {
  uint64_t rampdown = kNoRampdown;  // samples still to play of a fade
  uint64_t rampdown_total = 0;
  uint64_t position = 0;
  uint64_t start_delay = 0;  // samples before the first output frame, from the block start
  uint32_t out_pair = 0;
  const float* samples = nullptr;
  uint64_t length = 0;
  float gain = 0.0f;
  float pan = 0.0f;
  uint8_t side = kCentre;
};

struct DrumVoice {
  uint32_t instrument = 0;
  uint32_t sample = 0;
  uint64_t position = 0;
  float velocity = 0.0f;
  bool active = false;
  uint32_t channel_count = 0;
  DrumVoiceChannel* channels = nullptr;  // kit-sized storage of its slot
};

struct PlayKit {
  std::shared_ptr<const DrumKit> kit;
  std::shared_ptr<const SampleStore> store;
  std::vector<PlayInstrument> instruments;
  std::vector<PlaySample> samples;
  std::vector<PlayChannel> channels;
  uint32_t max_hit_channels = 0;

  // Audio thread only, from publication on.
  std::vector<int64_t> last_sample;  // per instrument; −1 none
  std::vector<DrumVoiceChannel> channel_storage;
  std::array<DrumVoice, kMaxVoices> voice_slots{};
  std::array<uint8_t, kMaxVoices> order{};  // slots of the pool, in creation order
  std::array<uint8_t, kMaxVoices> free_slots{};
  uint32_t voice_count = 0;
  uint32_t free_count = 0;

  DrumVoice& voice(uint32_t i) { return voice_slots[order[i]]; }
  void clear_voices();
};

// Builds the PlayKit of a kit and its store (main or loader thread).
std::unique_ptr<PlayKit> build_play_kit(std::shared_ptr<const DrumKit> kit, std::shared_ptr<const SampleStore> store);

// ---- the engine ----

struct NoteCommand {
  uint64_t instrument = 0;
  uint32_t time = 0;
  float velocity = 0.0f;
  bool choke = false;
};

// Gaussian values by Box–Muller over a xorshift32 generator, with a cached pair.
struct Jitter {
  uint32_t state = kNoGeneratorSeed;
  bool has_cached = false;
  float cached = 0.0f;
  float next_gaussian();
};
uint32_t xorshift32(uint32_t& state);
float uniform_of(uint32_t x);

// What only the audio thread touches.
struct AudioSide {
  PlayKit* play = nullptr;
  const NoteTable* notes = nullptr;
  Jitter velocity_jitter;
  float velocity_deviation = 0.08f;
  Jitter timing_jitter;
  float timing_amount_ms = 5.0f;
  uint32_t choice_state = kNoGeneratorSeed;
  float previous_velocity = 0.0f;
  uint64_t applied_seed = 0;
  uint64_t seen_reset_requests = 0;
  uint64_t entropy_counter = 0;
};

class DrumEngine;

// Kit loads, MIDI maps, the note table and rate conversions of one engine,
// which owns it. Loads and conversions run as jobs on the loader's own pool; a
// superseded job ends at its next check of the engine's load generation. Each
// lock below guards the fields listed with it. Any thread but the audio
// thread.
class KitLoader {
 public:
  explicit KitLoader(DrumEngine& engine) : engine_(engine) {}
  // Cancels running jobs and joins them.
  ~KitLoader();
  KitLoader(const KitLoader&) = delete;
  KitLoader& operator=(const KitLoader&) = delete;

  // Starts loading the kit file at `path` on a loader job; any load still
  // running is superseded.
  void start(const std::string& path);

  // Reads a MIDI map and installs it, then rebuilds the note table. Nothing
  // changes on failure.
  KitResult<bool> load_midimap(const std::string& path);

  // A copy of the installed MIDI map.
  MidiMap midimap() const;

  // Rebuilds and publishes the note table from the MIDI map and the kit.
  void build_note_table();

  // Records a new host rate and starts converting the loaded samples to it on
  // a loader job (main thread, no block running; returns at once). Until the
  // conversion is published the kit does not play (`loaded` is false), so no
  // block hears it at the old rate. A load in progress starts again at the
  // new rate; a conversion in progress is replaced by one to the new rate.
  void resample(float new_rate);

  // Joins the jobs that have finished (main thread).
  void join_finished();

 private:
  struct FileItem;

  bool current(uint64_t job) const;
  template <typename F>
  bool if_current(uint64_t job, F&& write);
  void end_failed(std::string text);
  void failed(uint64_t job, std::string_view message, const std::string& file, const std::string& reason);
  Result<std::size_t> decode_kit_files(const std::vector<FileItem>& items, SampleStore& store, uint64_t job,
                                       float rate);
  void load_kit_job(const std::string& path, uint64_t job);
  void convert_job(uint64_t job, float rate);
  void start_conversion(float rate);
  template <typename Job>
  void spawn(uint64_t job, Job&& work);
  void cancel_and_join();

  DrumEngine& engine_;

  mutable std::shared_mutex midimap_lock_;
  MidiMap midimap_;

  // A job's check and the write it guards; start.
  std::mutex job_lock_;
  std::string load_path_;
  bool converting_ = false;  // the current job converts the loaded kit to a new rate

  std::mutex jobs_lock_;
  std::vector<JobHandle> jobs_;

  // Where loads and conversions run; a superseded load ends at its next
  // check, so a few threads serve even quick successions of loads. Last
  // member: joined before the fields its jobs reach go.
  JobPool pool_{"drums-loader", 4};
};

class DrumEngine {
 public:
  DrumEngine();
  // Cancels running loads and joins their threads (main thread).
  ~DrumEngine() = default;
  DrumEngine(const DrumEngine&) = delete;
  DrumEngine& operator=(const DrumEngine&) = delete;

  // Settings, written by the parameter synchronisation.
  std::atomic<float> humanize_amount{0.0f};
  std::atomic<float> round_robin_mix{0.7f};
  std::atomic<float> bleed_amount{1.0f};
  std::atomic<uint64_t> voice_limit_max{15};
  std::atomic<float> voice_limit_rampdown{0.5f};
  std::atomic<uint32_t> resample_quality{1};
  std::atomic<bool> normalize_samples{true};
  std::array<std::atomic<float>, 4> tom_pans{};
  std::atomic<uint64_t> random_seed{0};

  // The rate decoded audio is converted to, and the latency it gives.
  std::atomic<float> host_sample_rate{44100.0f};
  std::atomic<uint32_t> latency_samples{882};

  // Load status.
  std::atomic<bool> loaded{false};
  std::atomic<bool> loading{false};
  std::atomic<uint8_t> load_progress{0};
  std::atomic<uint64_t> load_generation{0};
  std::optional<std::string> take_load_error();
  void set_load_error(std::optional<std::string> text);

  // The current kit and store as the main thread and the editor see them.
  std::shared_ptr<const DrumKit> kit() const;
  std::shared_ptr<const SampleStore> samples() const;

  // Requests carried out by the next block: clear every voice, forget the
  // round-robin memory and the velocity carry-over, seed the generators.
  // Any thread, the audio thread included (the host's reset): no allocation,
  // no system call.
  void request_voice_reset(uint64_t seed);

  // Draws new randomness from the operating system (main thread).
  void refresh_entropy();

  // Frees what no block and no voice can reach any more; with `idle` (no
  // processor running) everything retired. Joins finished loader jobs.
  // Main thread.
  void collect_retired(bool idle);

  // Kit loads, MIDI maps and rate conversions.
  KitLoader& loader() { return loader_; }

  // Audio thread, at the start of each block: takes the current PlayKit and
  // note table and carries out pending requests.
  void begin_block();

  // Randomness drawn from the operating system on the main thread, for
  // seeding the generators where the seed is 0.
  uint64_t entropy() const { return entropy_.load(std::memory_order_relaxed); }

  // Called on a loader thread whenever a load ends; set once, before any load.
  void set_notify(std::function<void()> notify) { notify_ = std::move(notify); }

  // Called on a loader or decode thread for each file of the current load
  // that could not be read (the kit file or an audio file): a message
  // ("Kit failed", "Sample failed"), the file and the reason. Set once,
  // before any load.
  using FileFailure = std::function<void(std::string_view message, const std::string& file, const std::string& reason)>;
  void set_file_failure(FileFailure report) { file_failure_ = std::move(report); }

  // True once after something was retired that a later callback can free:
  // the audio thread then asks the host for that main-thread callback.
  bool take_collect_request() { return collect_wanted_.exchange(false, std::memory_order_acq_rel); }

  AudioSide audio;

 private:
  friend class KitLoader;
  struct Retired {
    uint64_t tag;
    std::shared_ptr<void> object;
  };

  // Publication (any thread but the audio thread).
  void publish_play(std::unique_ptr<PlayKit> play);
  void publish_notes(std::unique_ptr<NoteTable> notes);
  void retire(std::shared_ptr<void> object, uint64_t tag);
  // Replace the main thread's view of the kit or the store; the old one is
  // freed by the next main-thread collection.
  void publish_kit(std::shared_ptr<const DrumKit> kit);
  void publish_samples(std::shared_ptr<const SampleStore> store);
  template <typename T>
  void replace_shared(std::shared_ptr<const T>& slot, std::shared_ptr<const T> fresh);
  template <typename T>
  void publish(std::atomic<T*>& pointer, std::shared_ptr<T>& owner, std::unique_ptr<T> fresh);

  std::atomic<PlayKit*> play_{nullptr};
  std::atomic<NoteTable*> notes_{nullptr};
  std::atomic<uint64_t> publications_{0};
  std::atomic<uint64_t> acknowledged_{0};
  std::mutex publish_lock_;  // owners below, the retired list
  std::shared_ptr<PlayKit> play_owner_;
  std::shared_ptr<NoteTable> notes_owner_;
  std::vector<Retired> retired_;
  std::atomic<bool> collect_wanted_{false};
  std::function<void()> notify_;
  FileFailure file_failure_;

  mutable std::mutex kit_lock_;
  std::shared_ptr<const DrumKit> kit_;
  std::shared_ptr<const SampleStore> samples_;

  std::mutex error_lock_;
  std::optional<std::string> load_error_;

  std::atomic<uint64_t> reset_requests_{0};
  std::atomic<uint64_t> reset_seed_{0};
  std::atomic<uint64_t> entropy_{0};

  // Last member: its jobs are joined before anything they reach goes.
  KitLoader loader_{*this};
};

// Plays a note command (audio thread, after begin_block).
void trigger_note(DrumEngine& engine, const NoteCommand& command);

// Adds every sounding voice into its output pair: channel 2c and 2c + 1 of the
// list for pair c; absent (empty) entries are skipped. Audio thread.
void render_voices(DrumEngine& engine, uint32_t frames, std::span<const std::span<float>> channels);

// One sample of a buffer at a position: quality 0 nearest, 1–2 linear, 3 and
// above four-point cubic; outside the buffer 0.
float read_interpolated(std::span<const float> samples, uint32_t quality, double position);

// The start offset of a hit in ms for the timing amount (ms) and velocity.
float timing_offset_ms(Jitter& jitter, float amount_ms, float velocity);

// The sample index of an instrument for velocity v (the round-robin choice).
uint32_t choose_sample(const PlayKit& play, const PlayInstrument& inst, float velocity, int64_t previous,
                       float round_robin_mix, uint32_t& choice_state);

}  // namespace orvane::drums
