#include "plugins/drums/engine.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "common/base/numeric.h"

namespace orvane::drums {

// ---- classes and note table ----

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

}  // namespace

InstrumentClass class_of_name(std::string_view name) {
  const std::string n = lower_ascii(name);
  if (contains(n, "kick") || contains(n, "kdrum")) return kKick;
  if (contains(n, "snare")) return kSnare;
  if (contains(n, "hihat") || contains(n, "hh")) return kHiHat;
  if (contains(n, "tom") || contains(n, "floor")) return kTom;
  if (contains(n, "ride")) return kRide;
  if (contains(n, "crash")) return kCrash;
  if (contains(n, "china") || contains(n, "splash") || contains(n, "bell") || contains(n, "cym")) return kCymbal;
  if (contains(n, "room") || contains(n, "amb")) return kRoom;
  return kKick;
}

ClassTables classify_instruments(const DrumKit& kit) {
  ClassTables t;
  uint32_t toms = 0;
  for (const KitInstrument& inst : kit.instruments) {
    const InstrumentClass c = class_of_name(inst.name);
    t.instrument_class[inst.name] = c;
    if (c == kTom && toms < 4) t.tom_index[inst.name] = toms++;
  }
  return t;
}

NoteTable make_note_table(const MidiMap& map, const DrumKit* kit) {
  NoteTable table;
  table.instrument.fill(-1);
  if (kit == nullptr) return table;
  // Notes 128 to 255 have no place in the table and are passed over.
  for (std::size_t note = 0; note < table.instrument.size(); ++note) {
    if (!map[note]) continue;
    for (std::size_t i = 0; i < kit->instruments.size(); ++i) {
      if (kit->instruments[i].name == *map[note]) {
        table.instrument[note] = static_cast<int32_t>(i);
        break;
      }
    }
  }
  return table;
}

ChannelSide channel_side(std::string_view instrument_name, std::string_view channel_name) {
  const std::string inst = lower_ascii(instrument_name);
  const std::string ch = lower_ascii(channel_name);
  if ((contains(inst, "kick") || contains(inst, "kdrum")) && (contains(ch, "kick") || contains(ch, "kdrum")) &&
      !contains(ch, "amb") && !contains(ch, "oh") && !contains(ch, "room")) {
    return kCentre;
  }
  const std::string up = upper_ascii(channel_name);
  if (channel_name.ends_with('L')) return kLeft;
  if (contains(up, "LEFT")) return kLeft;
  if (channel_name.ends_with('R')) return kRight;
  if (contains(up, "RIGHT")) return kRight;
  return kCentre;
}

// ---- the resolved kit ----

void PlayKit::clear_voices() {
  voice_count = 0;
  free_count = kMaxVoices;
  for (uint32_t i = 0; i < kMaxVoices; ++i) free_slots[i] = static_cast<uint8_t>(kMaxVoices - 1 - i);
  std::fill(last_sample.begin(), last_sample.end(), -1);
}

std::unique_ptr<PlayKit> build_play_kit(std::shared_ptr<const DrumKit> kit, std::shared_ptr<const SampleStore> store) {
  auto play = std::make_unique<PlayKit>();
  const ClassTables tables = classify_instruments(*kit);
  std::map<std::string, int32_t, std::less<>> groups;
  for (const KitInstrument& inst : kit->instruments) {
    PlayInstrument pi;
    // By name, as the tables are keyed: instruments sharing a name share
    // their entries.
    if (auto c = tables.instrument_class.find(inst.name); c != tables.instrument_class.end()) pi.out_pair = c->second;
    if (auto t = tables.tom_index.find(inst.name); t != tables.tom_index.end())
      pi.tom = static_cast<int32_t>(t->second);
    if (!inst.group.empty()) pi.group = groups.emplace(inst.group, static_cast<int32_t>(groups.size())).first->second;
    pi.first_sample = static_cast<uint32_t>(play->samples.size());
    pi.sample_count = static_cast<uint32_t>(inst.samples.size());
    for (const KitSample& s : inst.samples) {
      PlaySample ps;
      ps.power = s.power;
      ps.normalized = s.normalized;
      ps.first_channel = static_cast<uint32_t>(play->channels.size());
      for (const KitAudioFile& a : s.audio_files) {
        // A file that did not decode, or lacks the channel, is left out.
        auto slot = store != nullptr ? store->index.find(a.path) : decltype(store->index.end()){};
        if (store == nullptr || slot == store->index.end()) continue;
        const SampleSlot& ss = store->slots[slot->second];
        if (!ss.ready.load(std::memory_order_acquire) || !ss.audio) continue;
        const auto& indices = ss.audio->channel_indices;
        const auto q = std::find(indices.begin(), indices.end(), a.file_channel);
        if (q == indices.end()) continue;
        const std::vector<float>& buffer = ss.audio->channels[static_cast<std::size_t>(q - indices.begin())];
        PlayChannel pc;
        pc.samples = buffer.data();
        pc.length = buffer.size();
        pc.main = std::any_of(inst.channel_maps.begin(), inst.channel_maps.end(),
                              [&](const KitChannelMap& m) { return m.main && m.input == a.channel; });
        pc.side = channel_side(inst.name, a.channel);
        play->channels.push_back(pc);
        ++ps.channel_count;
      }
      play->max_hit_channels = std::max(play->max_hit_channels, ps.channel_count);
      play->samples.push_back(ps);
    }
    play->instruments.push_back(pi);
  }
  play->kit = std::move(kit);
  play->store = std::move(store);
  play->last_sample.assign(play->instruments.size(), -1);
  play->channel_storage.resize(std::size_t{kMaxVoices} * play->max_hit_channels);
  for (uint32_t i = 0; i < kMaxVoices; ++i)
    play->voice_slots[i].channels = play->channel_storage.data() + std::size_t{i} * play->max_hit_channels;
  play->clear_voices();
  return play;
}

// ---- generators ----

uint32_t xorshift32(uint32_t& state) {
  uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x;
}

float uniform_of(uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 16777216.0f); }

float Jitter::next_gaussian() {
  if (has_cached) {
    has_cached = false;
    return cached;
  }
  const float u1 = uniform_of(xorshift32(state)) * 0.9999f + 0.0001f;
  const float u2 = uniform_of(xorshift32(state));
  const float r = std::sqrt(-2.0f * std::log(u1));
  const float theta = 2.0f * 3.14159265358979f * u2;
  cached = r * std::sin(theta);
  has_cached = true;
  return r * std::cos(theta);
}

namespace {

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint32_t nonzero(uint32_t s) { return s == 0 ? kNoGeneratorSeed : s; }

// Seeding from a value: s, s + 1, s + 2 from its low 32 bits; for 0, three
// values from the operating system's entropy (drawn on the main thread).
void seed_generators(AudioSide& a, uint64_t seed, uint64_t entropy) {
  a.velocity_jitter.has_cached = false;
  a.timing_jitter.has_cached = false;
  if (seed != 0) {
    const auto s = static_cast<uint32_t>(seed);
    a.velocity_jitter.state = nonzero(s);
    a.timing_jitter.state = nonzero(s + 1);
    a.choice_state = nonzero(s + 2);
    return;
  }
  a.velocity_jitter.state = nonzero(static_cast<uint32_t>(splitmix64(entropy + a.entropy_counter++)));
  a.timing_jitter.state = nonzero(static_cast<uint32_t>(splitmix64(entropy + a.entropy_counter++)));
  a.choice_state = nonzero(static_cast<uint32_t>(splitmix64(entropy + a.entropy_counter++)));
}

}  // namespace

// ---- the engine ----

DrumEngine::DrumEngine() { refresh_entropy(); }

std::optional<std::string> DrumEngine::take_load_error() {
  std::lock_guard lock(error_lock_);
  std::optional<std::string> e = std::move(load_error_);
  load_error_.reset();
  return e;
}

void DrumEngine::set_load_error(std::optional<std::string> text) {
  std::lock_guard lock(error_lock_);
  load_error_ = std::move(text);
}

std::shared_ptr<const DrumKit> DrumEngine::kit() const {
  std::lock_guard lock(kit_lock_);
  return kit_;
}

std::shared_ptr<const SampleStore> DrumEngine::samples() const {
  std::lock_guard lock(kit_lock_);
  return samples_;
}

void DrumEngine::refresh_entropy() {
  entropy_.store(std::random_device{}() | (uint64_t{std::random_device{}()} << 32), std::memory_order_relaxed);
}

void DrumEngine::request_voice_reset(uint64_t seed) {
  reset_seed_.store(seed, std::memory_order_relaxed);
  reset_requests_.fetch_add(1, std::memory_order_release);
}

void DrumEngine::retire(std::shared_ptr<void> object, uint64_t tag) {
  if (object == nullptr) return;
  retired_.push_back({tag, std::move(object)});
  collect_wanted_.store(true, std::memory_order_release);
}

template <typename T>
void DrumEngine::publish(std::atomic<T*>& pointer, std::shared_ptr<T>& owner, std::unique_ptr<T> fresh) {
  std::shared_ptr<T> next(std::move(fresh));
  std::lock_guard lock(publish_lock_);
  pointer.exchange(next.get(), std::memory_order_acq_rel);
  // Counted after the exchange: a block that reads this number also reads
  // the new pointer, so its acknowledgement frees the old object.
  const uint64_t tag = publications_.fetch_add(1, std::memory_order_acq_rel) + 1;
  retire(std::move(owner), tag);
  owner = std::move(next);
}

template <typename T>
void DrumEngine::replace_shared(std::shared_ptr<const T>& slot, std::shared_ptr<const T> fresh) {
  std::shared_ptr<const T> old;
  {
    std::lock_guard lock(kit_lock_);
    old = std::exchange(slot, std::move(fresh));
  }
  std::lock_guard lock(publish_lock_);
  retire(std::const_pointer_cast<T>(std::move(old)), 0);
}

void DrumEngine::publish_kit(std::shared_ptr<const DrumKit> kit) { replace_shared(kit_, std::move(kit)); }

void DrumEngine::publish_samples(std::shared_ptr<const SampleStore> store) {
  replace_shared(samples_, std::move(store));
}

void DrumEngine::publish_play(std::unique_ptr<PlayKit> play) { publish(play_, play_owner_, std::move(play)); }

void DrumEngine::publish_notes(std::unique_ptr<NoteTable> notes) { publish(notes_, notes_owner_, std::move(notes)); }

void DrumEngine::collect_retired(bool idle) {
  std::vector<Retired> doomed;
  {
    std::lock_guard lock(publish_lock_);
    const uint64_t ack = acknowledged_.load(std::memory_order_acquire);
    auto keep =
        std::stable_partition(retired_.begin(), retired_.end(), [&](const Retired& r) { return !idle && r.tag > ack; });
    std::move(keep, retired_.end(), std::back_inserter(doomed));
    retired_.erase(keep, retired_.end());
    // What stays waits for a block to pass; that block asks for the next call.
    if (!retired_.empty()) collect_wanted_.store(true, std::memory_order_release);
  }
  doomed.clear();
  loader_.join_finished();
}

void DrumEngine::begin_block() {
  const uint64_t seen = publications_.load(std::memory_order_acquire);
  audio.play = play_.load(std::memory_order_acquire);
  audio.notes = notes_.load(std::memory_order_acquire);
  acknowledged_.store(seen, std::memory_order_release);
  const uint64_t requests = reset_requests_.load(std::memory_order_acquire);
  if (requests != audio.seen_reset_requests) {
    audio.seen_reset_requests = requests;
    if (audio.play != nullptr) audio.play->clear_voices();
    seed_generators(audio, reset_seed_.load(std::memory_order_relaxed), entropy_.load(std::memory_order_relaxed));
    audio.previous_velocity = 0.0f;
  }
}

// ---- triggering ----

float timing_offset_ms(Jitter& jitter, float amount_ms, float velocity) {
  if (amount_ms <= 0.001f) return 0.0f;
  const float g = jitter.next_gaussian();
  return std::clamp(amount_ms * ((velocity - 0.5f) * 0.4f + 0.5f * g), -kTimingLimitMs, kTimingLimitMs);
}

namespace {

struct Candidate {
  uint32_t index;  // within the instrument
  float distance;
};

float distance_key(float d) { return std::isnan(d) ? std::numeric_limits<float>::infinity() : d; }

}  // namespace

uint32_t choose_sample(const PlayKit& play, const PlayInstrument& inst, float v, int64_t previous,
                       float round_robin_mix, uint32_t& choice_state) {
  const uint32_t n = inst.sample_count;
  if (n == 1) return 0;
  const PlaySample* samples = play.samples.data() + inst.first_sample;
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (uint32_t i = 0; i < n; ++i) {
    const float p = samples[i].power;
    if (std::isnan(p)) continue;
    lo = std::min(lo, std::clamp(p, 0.0f, 1.0f));
    hi = std::max(hi, std::clamp(p, 0.0f, 1.0f));
  }
  const float span = hi >= lo ? hi - lo : 0.0f;
  if (span < 0.001f) return previous >= 0 ? static_cast<uint32_t>((previous + 1) % n) : 0;

  const float t = lo + v * span;
  const float w = 0.25f * span;
  std::array<Candidate, 4> c{};
  uint32_t count = 0;
  for (uint32_t i = 0; i < n && count < 4; ++i) {
    const float d = std::fabs(samples[i].power - t);
    if (d < w) c[count++] = {i, d};
  }
  if (count == 0) {
    // The four nearest in the order of a stable sort by distance: kept sorted
    // by insertion, a later sample never passing an equal one.
    for (uint32_t i = 0; i < n; ++i) {
      const Candidate cand{i, std::fabs(samples[i].power - t)};
      uint32_t pos = count;
      while (pos > 0 && distance_key(c[pos - 1].distance) > distance_key(cand.distance)) --pos;
      if (pos >= 4) continue;
      for (uint32_t k = std::min(count, 3u); k > pos; --k) c[k] = c[k - 1];
      c[pos] = cand;
      count = std::min(count + 1, 4u);
    }
  }
  if (count == 1) return c[0].index;

  uint32_t prev_pos = count;
  for (uint32_t k = 0; k < count; ++k)
    if (previous >= 0 && c[k].index == static_cast<uint64_t>(previous)) prev_pos = k;
  const uint32_t successor = prev_pos < count ? (prev_pos + 1) % count : 1;

  const float r = round_robin_mix;
  if (r < 0.01f) {
    uint32_t best = 0;
    for (uint32_t k = 1; k < count; ++k)
      if (distance_key(c[k].distance) < distance_key(c[best].distance)) best = k;
    return c[best].index;
  }
  if (r > 0.99f) return c[successor].index;

  std::array<float, 4> weight{};
  float total = 0.0f;
  for (uint32_t k = 0; k < count; ++k) {
    float wk = 1.0f / (1.0f + 5.0f * c[k].distance);
    if (k == prev_pos) wk *= std::max(0.1f - 0.08f * r, 0.01f);
    if (k == successor) wk *= 1.0f + 1.5f * r;
    weight[k] = wk;
    total += wk;
  }
  const float target = uniform_of(xorshift32(choice_state)) * total;
  float sum = 0.0f;
  for (uint32_t k = 0; k < count; ++k) {
    sum += weight[k];
    if (sum >= target) return c[k].index;
  }
  return c[count - 1].index;
}

namespace {

void start_fade(DrumVoice& v, uint64_t length) {
  for (uint32_t i = 0; i < v.channel_count; ++i) {
    DrumVoiceChannel& ch = v.channels[i];
    if (ch.rampdown == kNoRampdown) {
      ch.rampdown = length;
      ch.rampdown_total = length;
    }
  }
}

void remove_voice(PlayKit& play, uint32_t index) {
  play.free_slots[play.free_count++] = play.order[index];
  for (uint32_t i = index + 1; i < play.voice_count; ++i) play.order[i - 1] = play.order[i];
  --play.voice_count;
}

}  // namespace

void trigger_note(DrumEngine& engine, const NoteCommand& command) {
  AudioSide& a = engine.audio;
  PlayKit* play = a.play;
  if (!engine.loaded.load(std::memory_order_acquire) || play == nullptr) return;

  const float rate = engine.host_sample_rate.load(std::memory_order_relaxed);
  const float humanize = engine.humanize_amount.load(std::memory_order_relaxed);
  const uint64_t seed = engine.random_seed.load(std::memory_order_relaxed);
  if (seed != a.applied_seed) {
    seed_generators(a, seed, engine.entropy());
    a.applied_seed = seed;
  }

  const uint64_t choke_length = std::max<uint64_t>(1, saturating_cast<uint64_t>(0.068f * rate));
  if (command.choke) {
    for (uint32_t i = 0; i < play->voice_count; ++i) {
      DrumVoice& v = play->voice(i);
      if (v.instrument == command.instrument) start_fade(v, choke_length);
    }
    return;
  }
  if (command.instrument >= play->instruments.size()) return;
  const auto instrument = static_cast<uint32_t>(command.instrument);
  const PlayInstrument& inst = play->instruments[instrument];
  const float pan =
      inst.tom >= 0
          ? std::clamp(engine.tom_pans[static_cast<std::size_t>(inst.tom)].load(std::memory_order_relaxed), -1.0f, 1.0f)
          : 0.0f;

  // Velocity humanizer, then the carry-over from the previous hit.
  float v = command.velocity;
  const float h = std::clamp(humanize / 100.0f, 0.0f, 1.0f);
  a.velocity_deviation = h;
  if (h > 0.001f) v = std::clamp(v + h * a.velocity_jitter.next_gaussian(), 0.05f, 1.0f);
  const float v0 = v;
  v = std::clamp(v0 - (1.0f - 0.5f) * 0.25f * a.previous_velocity, 0.0f, 1.0f);
  a.previous_velocity = v0;

  // Every hit waits the reported latency; the humanizer only adds to it.
  uint64_t start = uint64_t{command.time} + engine.latency_samples.load(std::memory_order_relaxed);
  if (humanize > 0.0f) {
    a.timing_amount_ms = std::max(20.0f * humanize / 100.0f, 0.0f);
    const float d = timing_offset_ms(a.timing_jitter, a.timing_amount_ms, v);
    const uint64_t delay = saturating_cast<uint64_t>(std::fabs(d) / 1000.0f * rate);
    start = delay > UINT64_MAX - start ? UINT64_MAX : start + delay;
  }

  if (inst.sample_count == 0) return;
  int64_t& last = play->last_sample[instrument];
  const uint32_t k =
      choose_sample(*play, inst, v, last, engine.round_robin_mix.load(std::memory_order_relaxed), a.choice_state);
  last = k;
  const PlaySample& sample = play->samples[inst.first_sample + k];
  if (sample.channel_count == 0) return;

  const float bleed = engine.bleed_amount.load(std::memory_order_relaxed);
  const bool normalize = engine.normalize_samples.load(std::memory_order_relaxed);

  // Group choke.
  if (inst.group >= 0) {
    for (uint32_t i = 0; i < play->voice_count; ++i) {
      DrumVoice& other = play->voice(i);
      if (other.active && other.instrument != instrument && play->instruments[other.instrument].group == inst.group)
        start_fade(other, choke_length);
    }
  }
  // Per-instrument limit: the oldest voices beyond it fade.
  const uint64_t max_voices = engine.voice_limit_max.load(std::memory_order_relaxed);
  uint64_t same = 0;
  for (uint32_t i = 0; i < play->voice_count; ++i)
    if (play->voice(i).active && play->voice(i).instrument == instrument) ++same;
  if (same >= max_voices) {
    const float seconds = engine.voice_limit_rampdown.load(std::memory_order_relaxed);
    const uint64_t fade = std::max<uint64_t>(1, saturating_cast<uint64_t>(std::max(seconds * rate, 0.0f)));
    uint64_t to_fade = same - max_voices + 1;
    for (uint32_t i = 0; i < play->voice_count && to_fade > 0; ++i) {
      DrumVoice& old = play->voice(i);
      if (!old.active || old.instrument != instrument) continue;
      start_fade(old, fade);
      --to_fade;
    }
  }
  // Pool limit: the voice that has played longest goes, passing over young
  // voices and voices still waiting for their start.
  if (play->voice_count >= kMaxVoices) {
    int64_t best_score = INT64_MIN;
    uint32_t best = 0;
    bool any_active = false;
    for (uint32_t i = 0; i < play->voice_count; ++i) {
      const DrumVoice& cand = play->voice(i);
      if (!cand.active) continue;
      int64_t score = saturating_cast<int64_t>(static_cast<double>(cand.position));
      if (cand.position < 2000) score -= 1000000;
      for (uint32_t c = 0; c < cand.channel_count; ++c) {
        if (cand.channels[c].start_delay > 0) {
          score -= 10000000;
          break;
        }
      }
      if (!any_active || score > best_score) {
        best_score = score;
        best = i;
        any_active = true;
      }
    }
    remove_voice(*play, any_active ? best : 0);
  }

  const uint8_t slot = play->free_slots[--play->free_count];
  DrumVoice& voice = play->voice_slots[slot];
  voice.instrument = instrument;
  voice.sample = k;
  voice.position = 0;
  voice.velocity = v;
  voice.active = true;
  voice.channel_count = sample.channel_count;
  uint32_t centre = 0;
  for (uint32_t i = 0; i < sample.channel_count; ++i) {
    const PlayChannel& pc = play->channels[sample.first_channel + i];
    DrumVoiceChannel& ch = voice.channels[i];
    float gain = pc.main ? 1.0f : bleed;
    if (normalize && sample.normalized) gain *= v;
    ch = DrumVoiceChannel{};
    ch.start_delay = start;
    ch.out_pair = inst.out_pair;
    ch.samples = pc.samples;
    ch.length = pc.length;
    ch.gain = gain;
    ch.pan = pan;
    ch.side = pc.side;
    if (pc.side == kCentre) ++centre;
  }
  if (centre >= 2) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(centre));
    for (uint32_t i = 0; i < voice.channel_count; ++i) voice.channels[i].gain *= scale;
  }
  play->order[play->voice_count++] = slot;
}

// ---- rendering ----

float read_interpolated(std::span<const float> s, uint32_t quality, double position) {
  const uint64_t i = position > 0.0 ? saturating_cast<uint64_t>(position) : 0;
  const uint64_t len = s.size();
  if (i >= len) return 0.0f;
  const auto at = [&](uint64_t k) { return k < len ? s[k] : 0.0f; };
  const auto f = static_cast<float>(position > 0.0 ? position - static_cast<double>(i) : 0.0);
  if (quality == 0) return s[i];
  if (quality <= 2) return s[i] + (at(i + 1) - s[i]) * f;
  const float ym1 = i == 0 ? s[0] : s[i - 1];
  const float y0 = s[i], y1 = at(i + 1), y2 = at(i + 2);
  const float ca = (3.0f * y0 - ym1 - 3.0f * y1 + y2) / 2.0f;
  const float cb = (2.0f * ym1 - 5.0f * y0 + 4.0f * y1 - y2) / 2.0f;
  const float cc = (y1 - ym1) / 2.0f;
  return ((ca * f + cb) * f + cc) * f + y0;
}

namespace {

// (left gain, right gain) of a channel's side at pan q.
void side_gains(uint8_t side, float pan, float& left, float& right) {
  const float q = std::clamp(pan, -1.0f, 1.0f);
  if (side == kLeft) {
    left = q > 0.0f ? 1.0f - q : 1.0f;
    right = q > 0.0f ? q : 0.0f;
  } else if (side == kRight) {
    left = q < 0.0f ? -q : 0.0f;
    right = q < 0.0f ? 1.0f + q : 1.0f;
  } else {
    left = 1.0f - std::max(q, 0.0f);
    right = 1.0f + std::min(q, 0.0f);
  }
}

// out[j] += x[j] × g × side gain. Positions advance in whole samples, so
// every interpolation quality reads the buffer's own samples.
void mix_steady(float* out, const float* x, uint64_t n, float g, float side) {
  for (uint64_t j = 0; j < n; ++j) out[j] += x[j] * g * side;
}

// Both sides of a centre or panned channel in one pass over the buffer.
void mix_steady_pair(float* left, float* right, const float* x, uint64_t n, float g, float lg, float rg) {
  for (uint64_t j = 0; j < n; ++j) {
    const float xg = x[j] * g;
    left[j] += xg * lg;
    right[j] += xg * rg;
  }
}

void mix_fading(float* out, const float* x, uint64_t n, float gain, uint64_t remaining, uint64_t total, float side) {
  const auto t = static_cast<float>(total);
  for (uint64_t j = 0; j < n; ++j) {
    const float g = gain * static_cast<float>(remaining - j) / t;
    out[j] += x[j] * g * side;
  }
}

}  // namespace

void render_voices(DrumEngine& engine, uint32_t frames, std::span<const std::span<float>> channels) {
  PlayKit* play = engine.audio.play;
  if (!engine.loaded.load(std::memory_order_acquire) || play == nullptr) return;
  const uint64_t F = frames;
  auto output = [&](uint64_t index) -> float* {
    if (index >= channels.size() || channels[index].empty()) return nullptr;
    return channels[index].data();
  };

  for (uint32_t vi = 0; vi < play->voice_count; ++vi) {
    DrumVoice& v = play->voice(vi);
    if (!v.active) continue;
    for (uint32_t ci = 0; ci < v.channel_count; ++ci) {
      const DrumVoiceChannel& ch = v.channels[ci];
      if (ch.position >= ch.length) continue;
      float* left = output(2ull * ch.out_pair);
      float* right = output(2ull * ch.out_pair + 1);
      if (left == nullptr && right == nullptr) continue;
      const uint64_t s0 = std::min(ch.start_delay, F);
      uint64_t n = std::min(ch.length - ch.position, F - s0);
      const bool fading = ch.rampdown != kNoRampdown;
      if (fading) n = std::min(n, ch.rampdown);
      float lg = 0.0f, rg = 0.0f;
      side_gains(ch.side, ch.pan, lg, rg);
      const float* x = ch.samples + ch.position;
      // Outputs are at least `frames` long (the caller's block).
      if (!fading && left != nullptr && right != nullptr && lg != 0.0f && rg != 0.0f) {
        mix_steady_pair(left + s0, right + s0, x, n, ch.gain, lg, rg);
        continue;
      }
      if (left != nullptr && lg != 0.0f) {
        if (fading)
          mix_fading(left + s0, x, n, ch.gain, ch.rampdown, ch.rampdown_total, lg);
        else
          mix_steady(left + s0, x, n, ch.gain, lg);
      }
      if (right != nullptr && rg != 0.0f) {
        if (fading)
          mix_fading(right + s0, x, n, ch.gain, ch.rampdown, ch.rampdown_total, rg);
        else
          mix_steady(right + s0, x, n, ch.gain, rg);
      }
    }
  }

  for (uint32_t vi = 0; vi < play->voice_count; ++vi) {
    DrumVoice& v = play->voice(vi);
    if (!v.active) continue;
    bool sounding = false;
    uint64_t position = 0;
    for (uint32_t ci = 0; ci < v.channel_count; ++ci) {
      DrumVoiceChannel& ch = v.channels[ci];
      if (ch.position < ch.length) {
        const uint64_t was = ch.start_delay;
        const uint64_t s0 = std::min(was, F);
        ch.start_delay -= s0;
        if (was <= F) {
          const uint64_t n = std::min(ch.length - ch.position, F - s0);
          if (ch.rampdown != kNoRampdown) {
            if (ch.rampdown <= n) {
              ch.position = ch.length;
              ch.rampdown = kNoRampdown;
            } else {
              ch.rampdown -= n;
              ch.position += n;
            }
          } else {
            ch.position += n;
          }
        }
      }
      if (ch.position < ch.length) sounding = true;
      position = std::max(position, std::min(ch.position, ch.length));
    }
    v.position = position;
    if (!sounding) v.active = false;
  }
  for (uint32_t vi = play->voice_count; vi-- > 0;)
    if (!play->voice(vi).active) remove_voice(*play, vi);
}

}  // namespace orvane::drums
