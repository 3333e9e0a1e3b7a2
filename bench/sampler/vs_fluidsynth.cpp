// The sample player beside FluidSynth's library on the same SoundFont preset
// and the same notes, one engine per run (bench/sampler/vs-fluidsynth runs
// them alternately on one pinned core and prints the ratios).
//
// Ours is the real orvane.clap, loaded with dlopen by the small host here: a
// state naming the font and the preset's index is loaded as a DAW restores
// a session, the instance active at 48 kHz with 512-frame blocks. FluidSynth
// runs with reverb and chorus off at the same rate and block.
//
//   vs_fluidsynth presets FONT
//       every preset of the font: index, bank, program, name (file order, the
//       index the sample player's state takes)
//   vs_fluidsynth keys FONT BANK:PROG VOICES
//       the held keys (48, 55, 62, ... up the circle of fifths) that make
//       FluidSynth sound VOICES voices, and how many zones of ours those keys
//       start (the voices the sample player plays)
//   vs_fluidsynth voices ours|fluidsynth FONT BANK:PROG KEYS [--clap PATH] [--seconds S]
//       KEYS (comma-separated) held at velocity 100 after a 0.25 s preroll;
//       prints cpu_per_audio_second: the render calls' thread CPU time over
//       S seconds (10) of audio, and the voices sounding at its end
//   vs_fluidsynth render ours FONT BANK:PROG KEYS OUT --clap PATH [--seconds S]
//       KEYS struck at velocity 100 in the first block and held for S
//       seconds; the main output's channels interleaved as 32-bit floats
//       into the file OUT
//   vs_fluidsynth load ours|fluidsynth FONT BANK:PROG KEY [--clap PATH]
//       ours: the state load until the first block in which KEY sounds (a
//       note-on in every block meanwhile, blocks 1 ms apart as a host's
//       audio thread would leave its loader room); FluidSynth: the whole
//       bank's load, the preset selected and KEY played until it sounds.
//       Prints load_seconds (wall), load_cpu_seconds (the process's CPU
//       time, every thread: ours loads on a pool) and peak_mb (the peak
//       resident size above where it stood before the load).
#include <dlfcn.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clap/clap.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "thread_clock.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr int kVelocity = 100;
constexpr double kPreroll = 0.25;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "vs_fluidsynth: %s\n", text.c_str());
  std::exit(1);
}

// ---- the font's preset list ----

struct PresetEntry {
  std::string name;
  int bank = 0, program = 0;
};

uint32_t le32(const unsigned char* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The "phdr" records of a sound font, the terminal one left out.
std::vector<PresetEntry> read_presets(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0) die("not a RIFF file: " + path);
  unsigned char chunk[12];
  while (in.read(reinterpret_cast<char*>(chunk), 8)) {
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "LIST", 4) == 0) {
      if (!in.read(reinterpret_cast<char*>(chunk + 8), 4)) break;
      if (std::memcmp(chunk + 8, "pdta", 4) != 0) {
        in.seekg(size - 4 + (size & 1), std::ios::cur);
        continue;
      }
      std::vector<unsigned char> body(size - 4);
      if (!in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()))) break;
      for (std::size_t at = 0; at + 8 <= body.size();) {
        const uint32_t sub = le32(&body[at + 4]);
        if (std::memcmp(&body[at], "phdr", 4) == 0) {
          std::vector<PresetEntry> out;
          for (std::size_t r = at + 8; r + 38 <= at + 8 + sub && r + 38 <= body.size(); r += 38) {
            const char* name = reinterpret_cast<const char*>(&body[r]);
            out.push_back(PresetEntry{std::string(name, strnlen(name, 20)), body[r + 22] | body[r + 23] << 8,
                                      body[r + 20] | body[r + 21] << 8});
          }
          if (!out.empty()) out.pop_back();
          return out;
        }
        at += 8 + sub;
      }
      break;
    }
    in.seekg(size + (size & 1), std::ios::cur);
  }
  die("no preset list in " + path);
}

struct PresetId {
  int bank = 0, program = 0;
};

PresetId parse_preset(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) die("a preset is BANK:PROGRAM, not " + text);
  return PresetId{std::atoi(text.substr(0, colon).c_str()), std::atoi(text.substr(colon + 1).c_str())};
}

uint32_t preset_index(const std::string& font, PresetId id) {
  const std::vector<PresetEntry> presets = read_presets(font);
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i].bank == id.bank && presets[i].program == id.program) return static_cast<uint32_t>(i);
  die("no preset " + std::to_string(id.bank) + ":" + std::to_string(id.program) + " in " + font);
}

std::vector<int> parse_keys(const std::string& text) {
  std::vector<int> keys;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) keys.push_back(std::atoi(item.c_str()));
  if (keys.empty()) die("no keys in " + text);
  return keys;
}

// ---- memory ----

uint64_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
  return 0;
}

// The peak resident size starts again from the present one.
void reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

bool sounds(const float* samples, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (std::fabs(samples[i]) > 1e-6f) return true;
  return false;
}

// ---- FluidSynth ----

struct Fluid {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int font = -1;
  std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

  Fluid() {
    // Its warnings (a drum kit's font has no preset for channel 10) would
    // mix with the figures.
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.polyphony", 256);
    synth = new_fluid_synth(settings);
    if (synth == nullptr) die("new_fluid_synth failed");
    block();
  }
  ~Fluid() {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
  void load(const std::string& path, PresetId id) {
    font = fluid_synth_sfload(synth, path.c_str(), 1);
    if (font == FLUID_FAILED) die("FluidSynth could not load " + path);
    if (fluid_synth_program_select(synth, 0, font, id.bank, id.program) != FLUID_OK)
      die("FluidSynth has no preset " + std::to_string(id.bank) + ":" + std::to_string(id.program));
  }
  void note_on(int key) { fluid_synth_noteon(synth, 0, key, kVelocity); }
  void block() { fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1); }
  int voices() { return fluid_synth_get_active_voice_count(synth); }
};

// ---- our host ----

struct Host {
  clap_host_t clap{};
  std::atomic<bool> callback{false};
  std::atomic<int> note_names{0};
  std::thread::id main_thread = std::this_thread::get_id();

  Host() {
    clap.clap_version = CLAP_VERSION;
    clap.host_data = this;
    clap.name = "vs_fluidsynth";
    clap.vendor = "orvane";
    clap.url = "";
    clap.version = "1";
    clap.get_extension = &Host::extension;
    clap.request_restart = [](const clap_host_t*) {};
    clap.request_process = [](const clap_host_t*) {};
    clap.request_callback = [](const clap_host_t* h) { self(h)->callback.store(true); };
  }
  static Host* self(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }

  static const void* extension(const clap_host_t*, const char* id) {
    static const clap_host_note_name_t note_name{[](const clap_host_t* h) { self(h)->note_names.fetch_add(1); }};
    static const clap_host_log_t log{[](const clap_host_t*, clap_log_severity, const char*) {}};
    static const clap_host_state_t state{[](const clap_host_t*) {}};
    static const clap_host_params_t params{[](const clap_host_t*, clap_param_rescan_flags) {},
                                           [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                           [](const clap_host_t*) {}};
    if (std::strcmp(id, CLAP_EXT_NOTE_NAME) == 0) return &note_name;
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &log;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    return nullptr;
  }
};

struct EventList {
  std::vector<clap_event_note_t> notes;
  clap_input_events_t list{
      this, [](const clap_input_events_t* l) { return uint32_t(self(l)->notes.size()); },
      [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* { return &self(l)->notes[i].header; }};
  static EventList* self(const clap_input_events_t* l) { return static_cast<EventList*>(l->ctx); }
  void note_on(int key) {
    clap_event_note_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    e.note_id = -1;
    e.port_index = 0;
    e.channel = 0;
    e.key = static_cast<int16_t>(key);
    e.velocity = kVelocity / 127.0;
    notes.push_back(e);
  }
};

struct Ours {
  Host host;
  void* library = nullptr;
  const clap_plugin_entry_t* entry = nullptr;
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_state_t* state = nullptr;
  std::vector<std::vector<std::vector<float>>> buffers;  // port, channel, frame
  std::vector<std::vector<float*>> pointers;
  std::vector<clap_audio_buffer_t> outputs;
  clap_output_events_t out_events{nullptr,
                                  [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  int64_t steady = 0;

  explicit Ours(const std::string& clap_path) {
    library = ::dlopen(clap_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) die(std::string("dlopen: ") + ::dlerror());
    entry = static_cast<const clap_plugin_entry_t*>(::dlsym(library, "clap_entry"));
    if (entry == nullptr || !entry->init(clap_path.c_str())) die("no usable clap_entry in " + clap_path);
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    plugin = factory == nullptr ? nullptr : factory->create_plugin(factory, &host.clap, "com.orvane.sampler");
    if (plugin == nullptr || !plugin->init(plugin)) die("the sample player did not start");
    state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    const auto* ports =
        static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    if (state == nullptr || ports == nullptr) die("the sample player has no state or audio ports");
    if (!plugin->activate(plugin, kRate, 1, kBlock) || !plugin->start_processing(plugin)) die("activate failed");
    const uint32_t count = ports->count(plugin, false);
    buffers.resize(count);
    pointers.resize(count);
    for (uint32_t p = 0; p < count; ++p) {
      clap_audio_port_info_t info{};
      ports->get(plugin, p, false, &info);
      buffers[p].assign(std::max<uint32_t>(info.channel_count, 1), std::vector<float>(kBlock));
      for (auto& c : buffers[p]) pointers[p].push_back(c.data());
    }
    for (uint32_t p = 0; p < count; ++p)
      outputs.push_back(clap_audio_buffer_t{pointers[p].data(), nullptr, uint32_t(pointers[p].size()), 0, 0});
    pump();
  }
  ~Ours() {
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    // The library stays mapped: its pool's threads may outlive deinit by a
    // moment, and the process ends right after.
  }

  void pump() {
    if (host.callback.exchange(false)) plugin->on_main_thread(plugin);
  }

  void block(const EventList& events) {
    clap_process_t p{};
    p.steady_time = steady;
    p.frames_count = kBlock;
    p.audio_outputs = outputs.data();
    p.audio_outputs_count = static_cast<uint32_t>(outputs.size());
    p.in_events = &events.list;
    p.out_events = &out_events;
    plugin->process(plugin, &p);
    steady += kBlock;
  }

  bool main_sounds() const {
    for (const auto& c : buffers.front())
      if (sounds(c.data(), kBlock)) return true;
    return false;
  }

  void load_state(const std::string& font, uint32_t index) {
    std::string quoted;
    for (char c : font) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    const std::string json = "{\"version\":1,\"params\":[],\"sampler_instrument_path\":\"" + quoted +
                             "\",\"sampler_sf2_preset\":" + std::to_string(index) + "}";
    struct Reader {
      const std::string* text;
      std::size_t at = 0;
    } reader{&json};
    clap_istream_t in{&reader, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                        auto* r = static_cast<Reader*>(s->ctx);
                        const std::size_t n = std::min<std::size_t>(size, r->text->size() - r->at);
                        std::memcpy(buffer, r->text->data() + r->at, n);
                        r->at += n;
                        return static_cast<int64_t>(n);
                      }};
    if (!state->load(plugin, &in)) die("the state did not load");
  }

  // Silence played as a stopped host plays it until the instrument is in.
  void wait_for_instrument() {
    const EventList none;
    const double until = orvane::bench::wall_seconds() + 120.0;
    while (host.note_names.load() == 0) {
      if (orvane::bench::wall_seconds() > until) die("the instrument did not load within 120 s");
      pump();
      block(none);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 4; ++i) {
      pump();
      block(none);
    }
  }
};

// ---- the modes ----

int blocks_of(double seconds) { return static_cast<int>(std::ceil(seconds * kRate / kBlock)); }

void print_cost(double cpu, int blocks) {
  std::printf("cpu_per_audio_second %.6f\n", cpu / (blocks * static_cast<double>(kBlock) / kRate));
}

int run_voices(bool ours, const std::string& font, PresetId id, const std::vector<int>& keys, double seconds,
               const std::string& clap_path) {
  const int timed = blocks_of(seconds);
  if (ours) {
    Ours o(clap_path);
    o.load_state(font, preset_index(font, id));
    o.wait_for_instrument();
    EventList strike, none;
    for (int k : keys) strike.note_on(k);
    o.block(strike);
    for (int b = 1; b < blocks_of(kPreroll); ++b) o.block(none);
    double cpu = 0.0;
    for (int b = 0; b < timed; ++b) {
      const double t0 = orvane::bench::thread_cpu_seconds();
      o.block(none);
      cpu += orvane::bench::thread_cpu_seconds() - t0;
    }
    print_cost(cpu, timed);
    std::printf("sounding %d\n", o.main_sounds() ? 1 : 0);
    return 0;
  }
  Fluid f;
  f.load(font, id);
  for (int k : keys) f.note_on(k);
  for (int b = 0; b < blocks_of(kPreroll); ++b) f.block();
  const int at_start = f.voices();
  double cpu = 0.0;
  for (int b = 0; b < timed; ++b) {
    const double t0 = orvane::bench::thread_cpu_seconds();
    f.block();
    cpu += orvane::bench::thread_cpu_seconds() - t0;
  }
  print_cost(cpu, timed);
  std::printf("voices %d at the start, %d at the end\n", at_start, f.voices());
  return 0;
}

// The main output of KEYS held from the first block on for `seconds`, its
// channels interleaved as 32-bit floats into `out` (renders of two builds of
// the module compared sample for sample show what a change does to the sound).
int run_render(const std::string& font, PresetId id, const std::vector<int>& keys, double seconds,
               const std::string& clap_path, const std::string& out) {
  Ours o(clap_path);
  o.load_state(font, preset_index(font, id));
  o.wait_for_instrument();
  EventList strike, none;
  for (int k : keys) strike.note_on(k);
  FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) die("cannot write " + out);
  std::vector<float> frames;
  for (int b = 0; b < blocks_of(seconds); ++b) {
    o.block(b == 0 ? strike : none);
    const auto& channels = o.buffers.front();
    frames.clear();
    for (std::size_t i = 0; i < kBlock; ++i)
      for (const auto& c : channels) frames.push_back(c[i]);
    std::fwrite(frames.data(), sizeof(float), frames.size(), file);
  }
  std::fclose(file);
  return 0;
}

int run_keys(const std::string& font, PresetId id, int voices) {
  Fluid f;
  f.load(font, id);
  std::vector<int> keys;
  for (int i = 0; f.voices() < voices && i < 36; ++i) {
    keys.push_back(48 + (i * 7) % 36);
    f.note_on(keys.back());
    f.block();
  }
  // The zones of ours those keys start, at velocity 100.
  orvane::sampler::formats::InstrumentCache cache;
  auto loaded = orvane::sampler::formats::load_instrument_file(font, preset_index(font, id), cache, 0.0f);
  if (!loaded) die("the sample player's loader: " + loaded.error());
  int zones = 0;
  for (int k : keys)
    for (const auto& layer : loaded->instrument->layers)
      for (const auto& g : layer.groups)
        for (const auto& z : g.zones)
          if (z.start_note <= k && k <= z.end_note && z.vel_low <= kVelocity && kVelocity <= z.vel_high) ++zones;
  std::string list;
  for (int k : keys) list += (list.empty() ? "" : ",") + std::to_string(k);
  std::printf("keys %s\nvoices %d\nours_voices %d\n", list.c_str(), f.voices(), zones);
  return 0;
}

int run_load(bool ours, const std::string& font, PresetId id, int key, const std::string& clap_path) {
  double wall = 0.0, cpu = 0.0;
  uint64_t base_kb = 0, peak_kb = 0;
  if (ours) {
    const uint32_t index = preset_index(font, id);
    Ours o(clap_path);
    EventList none, strike;
    strike.note_on(key);
    for (int i = 0; i < 4; ++i) o.block(none);
    reset_peak();
    base_kb = status_kb("VmRSS");
    const double w0 = orvane::bench::wall_seconds(), c0 = orvane::bench::process_cpu_seconds();
    o.load_state(font, index);
    for (;;) {
      o.pump();
      o.block(strike);
      if (o.main_sounds()) break;
      if (orvane::bench::wall_seconds() - w0 > 120.0) die("no note within 120 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    wall = orvane::bench::wall_seconds() - w0;
    cpu = orvane::bench::process_cpu_seconds() - c0;
    peak_kb = status_kb("VmHWM");
  } else {
    Fluid f;
    reset_peak();
    base_kb = status_kb("VmRSS");
    const double w0 = orvane::bench::wall_seconds(), c0 = orvane::bench::process_cpu_seconds();
    f.load(font, id);
    f.note_on(key);
    for (int b = 0;; ++b) {
      f.block();
      if (sounds(f.left.data(), kBlock) || sounds(f.right.data(), kBlock)) break;
      if (b > blocks_of(10.0)) die("FluidSynth played nothing");
    }
    wall = orvane::bench::wall_seconds() - w0;
    cpu = orvane::bench::process_cpu_seconds() - c0;
    peak_kb = status_kb("VmHWM");
  }
  std::printf("load_seconds %.4f\nload_cpu_seconds %.4f\npeak_mb %.1f\n", wall, cpu,
              static_cast<double>(peak_kb - std::min(peak_kb, base_kb)) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string clap_path;
  double seconds = 10.0;
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--clap" && i + 1 < args.size()) {
      clap_path = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (args[i] == "--seconds" && i + 1 < args.size()) {
      seconds = std::atof(args[i + 1].c_str());
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  const auto need = [&](std::size_t n) {
    if (args.size() < n) die("usage: see the comment at the top of bench/sampler/vs_fluidsynth.cpp");
  };
  need(2);
  const std::string& mode = args[0];
  if (mode == "presets") {
    const auto presets = read_presets(args[1]);
    for (std::size_t i = 0; i < presets.size(); ++i)
      std::printf("%zu %d:%d %s\n", i, presets[i].bank, presets[i].program, presets[i].name.c_str());
    return 0;
  }
  if (mode == "keys") {
    need(4);
    return run_keys(args[1], parse_preset(args[2]), std::atoi(args[3].c_str()));
  }
  need(5);
  const bool ours = args[1] == "ours";
  if (!ours && args[1] != "fluidsynth") die("the engine is ours or fluidsynth, not " + args[1]);
  if (ours && clap_path.empty()) die("ours needs --clap PATH/TO/orvane.clap");
  if (mode == "voices")
    return run_voices(ours, args[2], parse_preset(args[3]), parse_keys(args[4]), seconds, clap_path);
  if (mode == "load") return run_load(ours, args[2], parse_preset(args[3]), std::atoi(args[4].c_str()), clap_path);
  if (mode == "render") {
    need(6);
    if (!ours) die("render plays ours only");
    return run_render(args[2], parse_preset(args[3]), parse_keys(args[4]), seconds, clap_path, args[5]);
  }
  die("unknown mode " + mode);
}
