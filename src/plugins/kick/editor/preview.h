// The kick editor's waveform preview: the checked sources of the active
// instrument (each layer's two oscillators and its noise), rendered with the
// engine's own oscillators and noise generator over the instrument's length,
// summed by layer and resampled to 2048 values for the envelope canvas.
//
// A render is up to nine sources of up to 192,000 samples, so the editor keeps
// the last one with the key it was rendered for and renders again only when
// the key moves: the kit generation and instrument index (which name the
// instrument copy), the parameter values the render reads, and the checked
// sources. Values the render does not read (a disabled layer's, an unchecked
// source's) are left out of the key, so dragging them renders nothing.
//
// Not for the audio thread: rendering allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/framework/param_store.h"
#include "plugins/kick/dsp/engine.h"

namespace orvane::kick {

// [layer][source]: source 0 the first oscillator, 1 the second, 2 the noise.
using PreviewSources = std::array<std::array<bool, 3>, 3>;

inline constexpr size_t kPreviewMaxSamples = 192000;
inline constexpr size_t kPreviewValues = 2048;

// The parameter values a preview uses, as it uses them. Besides frequency
// and level, an oscillator's waveform, start phase, filter and waveshaper
// and the noise's type and filter shape what is drawn; they are applied to
// the render's copy of the instrument, whose own fields may lag behind the
// values the editor or the host set since the kit was last built.
struct PreviewParams {
  struct Layer {
    bool enabled = false;
    float amp = 0.0f;
    // Per oscillator its ten rows (waveform, frequency, amp, phase, FM, filter
    // type, cutoff, Q, distortion type, drive); the FM row stays zero, as
    // the preview renders each oscillator unmodulated.
    std::array<std::array<double, 10>, 2> osc{};
    // The six noise rows (type, amp, density, filter type, cutoff, Q).
    std::array<double, 6> noise{};

    bool operator==(const Layer&) const = default;
  };
  float length_ms = 0.0f;
  std::array<Layer, 3> layers{};

  bool operator==(const PreviewParams&) const = default;
};

// The values of instrument `instrument`'s rows that a preview of `sources`
// reads; the others stay zero.
PreviewParams read_preview_params(const ParamStore& params, size_t instrument, const PreviewSources& sources);

// Samples per source for the instrument's length at its oscillators' rate
// (2 to 192,000), or 0 when there is no preview: length not positive or no
// source checked.
size_t kick_preview_samples(const KickInstrument& inst, const PreviewParams& params, const PreviewSources& sources);

// The 2048 preview values of `inst` (left unchanged: sources are copied),
// or none when there is no preview.
std::optional<std::vector<float>> kick_preview_render(const KickInstrument& inst, const PreviewParams& params,
                                                      const PreviewSources& sources);

struct PreviewKey {
  uint64_t kit_generation = 0;
  size_t instrument = 0;
  PreviewParams params;
  PreviewSources sources{};

  bool operator==(const PreviewKey&) const = default;
};

// The key of the preview of instrument `instrument` of the kit at
// `kit_generation` (read under the kit lock with the instrument's copy).
PreviewKey kick_preview_key(uint64_t kit_generation, size_t instrument, const ParamStore& params,
                            const PreviewSources& sources);

// The last finished preview and its key.
class KickPreviewCache {
 public:
  using Preview = std::optional<std::vector<float>>;

  // Whether the stored preview was rendered for `key`.
  bool holds(const PreviewKey& key) const { return key_ && *key_ == key; }
  void store(const PreviewKey& key, Preview preview);
  // The preview for `key`: the stored one, or rendered from `inst` and stored.
  const Preview& get(const PreviewKey& key, const KickInstrument& inst);
  // The last finished preview, whatever its key.
  const Preview& preview() const { return preview_; }
  // Renders done by get, for the editor's accounting.
  uint64_t renders() const { return renders_; }

 private:
  std::optional<PreviewKey> key_;
  Preview preview_;
  uint64_t renders_ = 0;
};

// A finished render: the request it answers and its preview.
struct PreviewResult {
  uint64_t serial = 0;
  PreviewKey key;
  KickPreviewCache::Preview preview;
};

// A render to run off the window thread: it owns its instrument copy and
// touches nothing else, so any worker may run it.
using PreviewJob = std::function<PreviewResult()>;

// Keeps renders off the window thread and at most one at a time: the editor
// asks for the preview of every key it shows; a key already shown or being
// rendered starts nothing, a new key starts a job when none runs, else waits
// in place of any older waiting key (the newest request wins). Meanwhile the
// canvas shows the last finished preview. Window thread only; the jobs run
// elsewhere and come back through `finished`.
class KickPreviewScheduler {
 public:
  // A job to start for `key`, or none.
  std::optional<PreviewJob> request(const PreviewKey& key, KickInstrument inst);
  // The same with a copy the caller keeps too (renders only read it).
  std::optional<PreviewJob> request(const PreviewKey& key, std::shared_ptr<const KickInstrument> inst);
  // Takes a finished job's result (one that answers no running job, say of
  // an earlier window, is dropped) and returns the waiting job to start.
  std::optional<PreviewJob> finished(PreviewResult result);
  // The last finished preview.
  const KickPreviewCache::Preview& preview() const { return shown_.preview(); }
  bool rendering() const { return running_.has_value(); }

 private:
  PreviewJob start(const PreviewKey& key, std::shared_ptr<const KickInstrument> inst);

  KickPreviewCache shown_;
  std::optional<PreviewKey> running_;
  uint64_t running_serial_ = 0;
  uint64_t next_serial_ = 0;
  std::optional<PreviewKey> waiting_key_;
  std::shared_ptr<const KickInstrument> waiting_inst_;
};

}  // namespace orvane::kick
