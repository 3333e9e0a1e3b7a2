// Zone samples: decoding a zone's file into its stereo sample, converting a
// sample to the host's rate, and running many of them at once on the shared
// decode pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>

#include "common/formats/audio_file.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

// Runs task(0) .. task(count - 1) on the decode pool and the calling thread
// and returns when all are done. A task may itself run_parallel (a container
// slot waits for its samples): the waiting thread takes its own indices. A
// task that throws stops the run, which then throws.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task);

// The file decoded into a stereo sample at the file's own rate (mono doubled,
// more than two channels refused), no loop points. Only a regular file is
// opened, without blocking, so a FIFO or device named as a sample fails
// instead of holding a worker.
dsp::AudioLoadResult<SampleRef> load_zone_sample(const std::string& path);

// The error text of a load stopped by its cancel flag.
inline constexpr std::string_view kLoadCancelled = "load cancelled";

// Whether a load's cancel flag (none: never) is set.
inline bool load_cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

// Decodes one zone file; load_zone_sample unless a caller reads its files
// another way.
using ZoneSampleSource = std::function<dsp::AudioLoadResult<SampleRef>(const std::string& path)>;

// The first file of every zone that names one decoded on the pool, one task per zone, and
// converted to `target_rate` (when above 0) in the same task; a file that
// fails leaves its zone a fresh silent placeholder. Each task looks at
// `cancel` before it decodes and before it converts, so a cancel ends the
// call once the decodes already running are done, however many zones are
// left. Returns false when some zone was skipped for a cancel: the zones then
// hold a mix of decoded samples and placeholders, fit only to be dropped.
//
// `decoded` (when set) sees each zone in its task once its file decoded, before
// the conversion; `failed` (when set) hears, one call at a time, the index of
// each zone whose file did not decode and the error's text.
struct ZoneLoadHooks {
  std::function<void(std::size_t index, EngineZone& zone)> decoded;
  std::function<void(std::size_t index, const std::string& error)> failed;
};
bool load_zone_samples(std::span<EngineZone* const> zones, float target_rate,
                       const std::atomic<bool>* cancel = nullptr, const ZoneSampleSource& source = load_zone_sample,
                       const ZoneLoadHooks& hooks = {});

// The first loop of a WAV file's "smpl" chunk as (first frame, frame after
// the last), when the file is a RIFF WAVE file holding one with a loop of at
// least one frame. Reads only the chunk headers and that chunk.
std::optional<std::pair<uint64_t, uint64_t>> read_wav_loop(const std::string& path);

// The placeholder of a zone without usable audio: one silent frame at 48 kHz.
SampleRef silent_zone_sample();

// The sample at `target_rate` (high-quality conversion of both channels),
// peak and RMS measured again, its loop points moved by the rate ratio. A
// rate within float epsilon of the target gives an equal copy; a sample rate
// below 1 Hz counts as the target rate (no conversion, only relabelled); a
// conversion whose result would exceed the loader's sample cap gives the
// silent placeholder.
SampleRef resample_zone_sample(const SampleData& sample, float target_rate);
// The same, converting as if the data were at `source_rate` (the result is
// still labelled `target_rate`).
SampleRef resample_zone_sample(const SampleData& sample, float target_rate, double source_rate);

// Whether the sample's rate differs from a positive target by at least the
// float epsilon.
bool needs_conversion(const SampleData& sample, float target_rate);

// A frame position of a sample at `from_rate` moved to `to_rate` (rounded to
// the nearest frame, saturating).
uint64_t scale_frames(uint64_t frames, float from_rate, float to_rate);

// The zone's main sample at `target_rate` (nothing when it is already
// there), with the zone's frame positions (loop, crossfade, offsets, end)
// moved by the same ratio: they count frames of that sample. A looping
// zone's loop must stay a whole number of frames long, or every pass would
// drift against the loop's content and step at the wrap: its ratio is moved
// to the nearest that makes the loop whole, and the zone's tuning takes the
// difference (well under a cent for loops of a hundred frames or more).
void convert_zone_sample(EngineZone& zone, float target_rate);

}  // namespace orvane::sampler::formats
