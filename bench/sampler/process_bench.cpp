// Cost of the sample player's process body per block at 48 kHz, 512-frame
// blocks, 32 held voices on one 10 s stereo sample played at its own pitch
// (each voice streams 48000 frames × 2 channels × 4 bytes per second, 12 MB/s
// for the 32), as a fraction of real time:
//   - BM_SamplerDefault: the default parameters (no filter, no route);
//   - BM_SamplerHeavy: both voice filters on (low-pass 2 kHz with filter-
//     envelope and key tracking, band-pass 800 Hz with drive) and six global
//     routes (LFO1..LFO4, velocity and the amp envelope onto level, cutoff,
//     resonance and pan), the LFOs at a non-zero amount.
//
// Baselines in the same run (BM_BaselineDefault, BM_BaselineHeavy): a plain
// loop stepping, for 32 voices, the same shared units a voice holds — its six
// envelopes (the filter envelope only in the heavy one) and six LFOs, a
// linear stereo read, the equal-power pan and the add into the bus; the heavy
// one also runs two driven state-variable filters per channel. The target is
// the process body within 1.5 times its baseline.
//
// BM_SamplerEditsArriving is BM_SamplerDefault while another thread, acting
// as the editor and the main thread, stores new zone edits every 5 ms (each
// builds and hands over a new instrument, which the next block takes) and
// frees what the audio side retired: its mean against BM_SamplerDefault's
// shows what taking instruments costs, its worst block the block that takes
// one (targets: mean within 1.1 times, worst under 2 times an ordinary block).
//
// BM_SamplerInstrumentsArriving/publishing:1 is BM_SamplerDefault's patch
// while another thread, acting as the editor and the main thread, loads one
// of two 16-zone SFZ files every 5 ms through the instance's load worker
// (parsed once each, then from the instance's cache; each load publishes a
// new instrument, which the next block takes, and the held voices play on),
// stores a zone edit on the new instrument and frees what the audio side
// retired; /publishing:0 is the same rig idle. Block times are CPU times
// (swap_measure.h). Targets: rt_fraction within 1.1 times the idle run's;
// swap_rt_fraction (the blocks that took an instrument) under 2 times the
// idle run's rt_fraction, their worst read beside the idle run's
// p99_rt_fraction (the tail a shared machine gives any block); allocs and
// frees 0. Run it under taskset with two CPUs or more: the measuring thread
// then has the first to itself, as a host's audio thread has, and the
// loading threads share the others.
//
// Counters of the other cases (block_measure.h, on the benchmark's own
// thread, as fractions of real time: time per block over its duration):
// rt_fraction and worst_rt_fraction (the slowest block) by the wall clock,
// cpu_rt_fraction the mean by the thread's CPU time, the figure to compare on
// a shared machine; allocs (on the measuring thread, must be 0).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "block_measure.h"
#include "edit_while_playing.h"
#include "event_list.h"
#include "plugins/sampler/formats/fixtures.h"
#include "plugins/sampler/load_worker.h"
#include "swap_measure.h"
#include "common/dsp/envelope.h"
#include "common/dsp/filters/filter_svf_drive.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/processor.h"

namespace {

using namespace orvane::sampler;
namespace dsp = orvane::dsp;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 512;
constexpr int kVoices = 32;
constexpr uint64_t kSampleFrames = 48000 * 10;

SampleRef test_sample() {
  std::vector<float> l(kSampleFrames), r(kSampleFrames);
  for (uint64_t i = 0; i < kSampleFrames; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    l[i] = 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t);
    r[i] = 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 331.0f * t);
  }
  return make_sample(std::move(l), std::move(r), 48000.0f);
}

using NoteList = orvane::bench::EventList<clap_event_note_t>;

void set(SamplerSharedState& s, uint16_t id, double v) { s.params.store_raw(id, v); }

struct Rig {
  std::shared_ptr<SamplerSharedState> shared = std::make_shared<SamplerSharedState>();
  std::unique_ptr<SamplerProcessor> proc;
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
  float* l_channel[1] = {left.data()};
  float* r_channel[1] = {right.data()};
  std::array<clap_audio_buffer_t, 2> outputs{clap_audio_buffer_t{l_channel, nullptr, 1, 0, 0},
                                             clap_audio_buffer_t{r_channel, nullptr, 1, 0, 0}};
  NoteList none;
  clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

  explicit Rig(bool heavy) {
    SamplerInstrument inst = default_instrument();
    InstrumentGroup g;
    g.zones.push_back(new_engine_zone("bench", test_sample(), 60, 0, 127, 0, 127, {}));
    inst.layers.front().groups.push_back(std::move(g));
    sampler_install_instrument(*shared, std::move(inst), {}, {});
    if (heavy) {
      using namespace param;
      set(*shared, kFilter1 + 7, 1.0);
      set(*shared, kFilter1Cutoff, 2000.0);
      set(*shared, kFilter1EgAmount, 0.5);
      set(*shared, kFilter1 + 5, 0.5);  // key tracking
      set(*shared, kFilter2 + 7, 1.0);
      set(*shared, kFilter2, 2.0);  // band-pass
      set(*shared, kFilter2 + 2, 800.0);
      set(*shared, kFilter2 + 6, 0.4);  // drive
      set(*shared, kFilter2 + 1, 1.0);  // mild drive
      for (int k = 0; k < 6; ++k) set(*shared, static_cast<uint16_t>(kLfo1Rate + kLfoStride * k + 1), 0.3);
      const std::array<std::array<double, 3>, 6> routes = {
          {{7, 1, 0.3}, {8, 3, 0.5}, {9, 5, 0.4}, {10, 4, 0.2}, {1, 1, -0.2}, {13, 3, 0.3}}};
      for (int m = 0; m < 6; ++m)
        for (int f = 0; f < 3; ++f) set(*shared, static_cast<uint16_t>(kMod1Source + 3 * m + f), routes[m][f]);
    }
    shared->change_counter.fetch_add(1);
    proc = sampler_new_processor(*shared, kRate, kFrames);
    NoteList strike;
    for (int k = 0; k < kVoices; ++k) {
      clap_event_note_t ev{};
      ev.header = {sizeof(clap_event_note_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
      ev.note_id = -1;
      ev.key = 60;
      ev.channel = 0;
      ev.velocity = 0.9;
      strike.events.push_back(ev);
    }
    block(strike);
  }

  void block(const NoteList& events) {
    clap_process_t p{};
    p.frames_count = kFrames;
    p.audio_outputs = outputs.data();
    p.audio_outputs_count = 2;
    p.in_events = &events.list;
    p.out_events = &out;
    sampler_process(*proc, *shared, orvane::clap::Process(&p));
  }
};

void run(benchmark::State& state, bool heavy) {
  Rig rig(heavy);
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, kFrames, kRate, [&] {
    rig.block(rig.none);
    benchmark::DoNotOptimize(rig.left.data());
  });
  int sounding = 0;
  for (const SamplerVoice& v : rig.proc->engine.voices) sounding += v.active ? 1 : 0;
  state.counters["voices"] = sounding;
}

void BM_SamplerEditsArriving(benchmark::State& state) {
  Rig rig(false);
  const uint64_t zone = rig.shared->built.settled()->layers.front().groups.front().zones.front().zone_id;
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (uint64_t n = 1; !stop.load(); ++n) {
      sampler_set_zone_edits(*rig.shared, zone, {{EditKind::GainDb, 0, 1000 * n, -1.0f}});
      collect_retired_instruments(*rig.shared);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, kFrames, kRate, [&] {
    rig.block(rig.none);
    benchmark::DoNotOptimize(rig.left.data());
  });
  stop.store(true);
  editor.join();
}

// Two instrument files of 16 zones, each zone on a 1 s stereo file at the
// host's rate.
struct InstrumentFiles {
  orvane::sampler::fixtures::TempDir dir;
  std::string first, second;
  InstrumentFiles() {
    using namespace orvane::sampler::fixtures;
    std::string a, b;
    for (int z = 0; z < 16; ++z) {
      std::vector<int16_t> frames(48000 * 2);
      for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(8000.0 * std::sin(0.01 * static_cast<double>((z + 1) * i)));
      const std::string name = "z" + std::to_string(z) + ".wav";
      write_file(dir / name, wav16(frames, 2, 48000));
      const std::string key = std::to_string(40 + z);
      a += "<region> sample=" + name + " key=" + key + "\n";
      b += "<region> sample=" + name + " key=" + key + " volume=-3\n";
    }
    write_file(dir / "first.sfz", a);
    write_file(dir / "second.sfz", b);
    first = (dir / "first.sfz").string();
    second = (dir / "second.sfz").string();
  }
};

void BM_SamplerInstrumentsArriving(benchmark::State& state) {
  orvane::bench::pin_measuring_thread();
  InstrumentFiles files;
  Rig rig(false);
  std::function<void(const std::atomic<bool>&)> publish;
  if (state.range(0) != 0) {
    publish = [&](const std::atomic<bool>& stop) {
      for (uint64_t n = 0; !stop.load(); ++n) {
        load_instrument(*rig.shared, n % 2 == 0 ? files.first : files.second);
        join_worker(*rig.shared);
        const auto zones = rig.shared->zone_list();
        if (!zones->empty())
          sampler_set_zone_edits(*rig.shared, zones->front().zone_id, {{EditKind::GainDb, 0, 1000 + n, -1.0f}});
        collect_retired_instruments(*rig.shared);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
  }
  orvane::bench::measure_sampler_while_editing(state, rig, kFrames, kRate, publish);
  join_worker(*rig.shared);
  float peak = 0.0f;
  for (float x : rig.left) peak = std::max(peak, std::fabs(x));
  state.counters["last_block_peak"] = peak;
}

// The baseline voice: the shared units in a plain loop.
struct BaseVoice {
  std::array<dsp::EnvelopeGenerator, 6> envs;
  std::array<dsp::Lfo, 6> lfos;
  std::array<dsp::SvfDriveFilter, 4> filters;
  double position = 0.0;
};

void baseline(benchmark::State& state, bool heavy) {
  const SampleRef sample = test_sample();
  std::vector<BaseVoice> voices(kVoices);
  for (BaseVoice& v : voices) {
    for (dsp::EnvelopeGenerator& e : v.envs) {
      e = dsp::EnvelopeGenerator(48000.0f);
      dsp::EnvelopeParams p;
      p.attack = 0.01f;
      p.decay = 0.2f;
      p.release = 0.3f;
      e.set_params(p);
      dsp::envelope_note_on(e);
    }
    for (dsp::Lfo& l : v.lfos) {
      l = dsp::lfo_new(48000.0f);
      l.amount = 0.3f;
      dsp::lfo_reset(l);
    }
    // Per channel as the heavy voice has them: a low-pass, then a driven band-pass.
    for (std::size_t f = 0; f < v.filters.size(); ++f) {
      const bool second = f % 2 == 1;
      v.filters[f] = dsp::svf_drive_new(48000.0f, second ? 800.0f : 2000.0f,
                                        second ? dsp::FilterTypeCode::Bp24 : dsp::FilterTypeCode::Lp24);
      if (second) {
        v.filters[f].drive = 0.4f;
        v.filters[f].subtype = dsp::FilterSubtype::MildDrive;
      }
      dsp::svf_drive_reset(v.filters[f]);
    }
  }
  std::vector<float> left(kFrames), right(kFrames);
  const std::size_t envs = heavy ? 6 : 5;
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, kFrames, kRate, [&] {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    for (BaseVoice& v : voices) {
      const float angle = std::numbers::pi_v<float> / 4.0f;
      const float gl = std::cos(angle), gr = std::sin(angle);
      for (uint32_t i = 0; i < kFrames; ++i) {
        float level = 1.0f;
        for (std::size_t e = 0; e < envs; ++e) level *= dsp::envelope_step(v.envs[e]);
        float lfo = 0.0f;
        for (dsp::Lfo& l : v.lfos) lfo += dsp::lfo_process(l);
        const auto at = static_cast<uint64_t>(v.position);
        const float frac = static_cast<float>(v.position - static_cast<double>(at));
        const uint64_t next = std::min<uint64_t>(at + 1, sample->frames - 1);
        float l = sample->left[at] + (sample->left[next] - sample->left[at]) * frac;
        float r = sample->right[at] + (sample->right[next] - sample->right[at]) * frac;
        v.position = std::fmod(v.position + 1.0, static_cast<double>(sample->frames - 1));
        l *= level * (1.0f + 0.1f * lfo);
        r *= level * (1.0f + 0.1f * lfo);
        if (heavy) {
          l = dsp::svf_drive_process(v.filters[1], dsp::svf_drive_process(v.filters[0], l));
          r = dsp::svf_drive_process(v.filters[3], dsp::svf_drive_process(v.filters[2], r));
        }
        left[i] += l * gl;
        right[i] += r * gr;
      }
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  });
}

void BM_SamplerDefault(benchmark::State& state) { run(state, false); }
void BM_SamplerHeavy(benchmark::State& state) { run(state, true); }
void BM_BaselineDefault(benchmark::State& state) { baseline(state, false); }
void BM_BaselineHeavy(benchmark::State& state) { baseline(state, true); }

BENCHMARK(BM_BaselineDefault);
BENCHMARK(BM_SamplerDefault);
BENCHMARK(BM_BaselineHeavy);
BENCHMARK(BM_SamplerHeavy);
BENCHMARK(BM_SamplerEditsArriving);
BENCHMARK(BM_SamplerInstrumentsArriving)->ArgName("publishing")->Arg(0)->Arg(1)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
