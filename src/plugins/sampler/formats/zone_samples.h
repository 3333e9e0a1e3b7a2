// Zone samples: decoding a zone's file into its stereo sample, converting a
// sample to the host's rate, and running many of them at once on the shared
// decode pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/dsp/resample.h"
#include "common/formats/audio_file.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

// Runs task(0) .. task(count - 1) on the decode pool and the calling thread
// and returns when all are done. A task may itself run_parallel (a container
// slot waits for its samples): the waiting thread takes its own indices. A
// task that throws stops the run, which then throws.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task);

// The file decoded at the file's own rate: a mono file gives a mono sample
// (held once, played on both sides), a stereo one a stereo sample, more than
// two channels are refused; no loop points. Only a regular file is opened,
// without blocking, so a FIFO or device named as a sample fails instead of
// holding a worker. A set `cancel` ends the decoding between packets.
dsp::AudioLoadResult<SampleRef> load_zone_sample(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// The error text of a load stopped by its cancel flag.
inline constexpr std::string_view kLoadCancelled = "load cancelled";

// Whether a load's cancel flag (none: never) is set.
inline bool load_cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

// Decodes one zone file; load_zone_sample unless a caller reads its files
// another way.
using ZoneSampleSource = std::function<dsp::AudioLoadResult<SampleRef>(const std::string& path)>;

// Hooks of load_zone_samples. `decoded` sees each distinct file once, in the
// task that decoded it, with the sample not yet shared (it may add what the
// file says of it, such as its loop); `assigned` sees each zone, one at a
// time, once it holds its file's sample and before any conversion; `failed`
// hears, one call at a time, the index of each zone whose file did not decode
// and the error's text.
struct ZoneLoadHooks {
  std::function<void(const std::string& path, SampleData& sample)> decoded;
  std::function<void(std::size_t index, EngineZone& zone)> assigned;
  std::function<void(std::size_t index, const std::string& error)> failed;
};

// The first file of every zone that names one, decoded on the pool once per
// distinct path (zones naming the same file share its sample), then every
// zone converted to `target_rate` (when above 0) by convert_zones. A file
// that fails leaves its zone a fresh silent placeholder. Each task looks at
// `cancel` before it decodes and converts, and decodes and conversions look
// at it as they go, so a cancel ends the call within one stretch of work.
// Returns false when cancelled: the zones then hold a mix of samples and
// placeholders, fit only to be dropped.
bool load_zone_samples(std::span<EngineZone* const> zones, float target_rate, const std::atomic<bool>* cancel = nullptr,
                       const ZoneSampleSource& source = {}, const ZoneLoadHooks& hooks = {});

// The first loop of a WAV file's "smpl" chunk as (first frame, frame after
// the last), when the file is a RIFF WAVE file holding one with a loop of at
// least one frame. Reads only the chunk headers and that chunk.
std::optional<std::pair<uint64_t, uint64_t>> read_wav_loop(const std::string& path);

// The placeholder of a zone without usable audio: one silent frame at 48 kHz.
SampleRef silent_zone_sample();

// The sample at `target_rate` (high-quality conversion of each channel it
// holds; a mono sample stays mono), peak and RMS measured again, its loop
// points moved by the rate ratio. A rate within float epsilon of the target
// gives an equal copy; a sample rate below 1 Hz counts as the target rate
// (no conversion, only relabelled); a conversion whose result would exceed
// the loader's sample cap, or that `cancel` stops, gives the silent
// placeholder.
SampleRef resample_zone_sample(const SampleData& sample, float target_rate);
// The same, converting as if the data were at `source_rate` (the result is
// still labelled `target_rate`).
// `exact`: the ratio source_rate / target_rate as a fraction, when it is one.
SampleRef resample_zone_sample(const SampleData& sample, float target_rate, double source_rate,
                               const std::atomic<bool>* cancel = nullptr,
                               std::optional<dsp::ExactRatio> exact = std::nullopt);

// Whether the sample's rate differs from a positive target by at least the
// float epsilon.
bool needs_conversion(const SampleData& sample, float target_rate);
bool needs_conversion(float sample_rate, float target_rate);

// A frame position of a sample at `from_rate` moved to `to_rate` (rounded to
// the nearest frame, saturating).
uint64_t scale_frames(uint64_t frames, float from_rate, float to_rate);

// How a zone's main sample goes to a target rate. A looping zone's loop must
// stay a whole number of frames long, or every pass would drift against the
// loop's content and step at the wrap: its ratio is moved to the nearest
// that makes the loop whole (the zone's tuning takes the difference, well
// under a cent for loops of a hundred frames or more), and a continuous loop
// is converted as if it went on past its end (the frames after it never
// play), so its last converted frames lead into its first ones. The
// converted sample depends only on the source sample, `source_rate` and
// `run_on`: zones whose plans agree on those share one conversion.
struct ZoneConversion {
  bool needed = false;
  double source_rate = 0.0;  // the rate the data is converted from
  // The loop's exact ratio when it was made whole (0: the plain ratio).
  double whole_ratio = 0.0;
  uint64_t whole_loop = 0;                              // the loop's converted length then
  std::optional<dsp::ExactRatio> exact;                 // (loop, whole_loop) then
  std::optional<std::pair<uint64_t, uint64_t>> run_on;  // (loop start, loop end) continued past the end
};
ZoneConversion plan_zone_conversion(const EngineZone& zone, float target_rate);
// Buffers a load fills only for a while (frames cut or copied only to be
// converted), handed from one conversion to the next so that each fills
// pages already in memory instead of fresh ones, which the system must
// first clear. Any thread; what it holds goes with it.
class SpareBuffers {
 public:
  // A buffer of any size and contents whose capacity holds `size` frames
  // (empty when none is spare that does).
  std::vector<float> take(std::size_t size);
  void give(std::vector<float> buffer);

 private:
  std::mutex lock_;
  std::vector<std::vector<float>> spare_;
};

// A continuous loop's conversion sees the loop going on for this many
// frames past its end (at least) instead of the frames there.
inline constexpr uint64_t kLoopRunOn = 256;
// The length of a sample of `frames` frames whose loop ending at `le` goes on.
uint64_t run_on_frames(uint64_t frames, uint64_t le);
// The sample's frames from `le` on made to go on with its loop [ls, le)
// (ls < le <= frames), as a conversion of a plan with that run-on sees them:
// a reader whose sample serves only such zones saves the conversion a copy.
void continue_loop_in_place(SampleData& sample, uint64_t ls, uint64_t le);

// The converted sample of a plan; `spare` (when given) lends and takes back
// the buffer of a looped copy.
SampleRef convert_planned(const SampleData& sample, const ZoneConversion& plan, float target_rate,
                          const std::atomic<bool>* cancel = nullptr, SpareBuffers* spare = nullptr);
// The sample of `source` converted, its channels `left` and `right` (empty:
// the silent placeholder), its loop points moved from source_rate.
SampleRef converted_sample(std::vector<float> left, std::vector<float> right, const SampleData& source,
                           double source_rate, float target_rate);

// The same as convert_planned of a mono sample, for one whose frames are
// not held but read through `frames` as the conversion needs them (`sample`
// gives its length, rate and loop points): the same result, without the
// sample's frames ever in memory at its own rate. The plan's ratio must be
// within dsp::kMaxWindowedRatio. The stretches run one after another on the
// calling thread (a reader converts many such samples side by side).
SampleRef convert_planned_frames(const SampleData& sample, const ZoneConversion& plan, float target_rate,
                                 const dsp::FrameSource& frames, const std::atomic<bool>* cancel = nullptr);

// The zone's frame positions (loop, crossfade, offsets, end) and tuning moved
// as the plan converts its sample.
void move_zone_frames(EngineZone& zone, const ZoneConversion& plan, float target_rate);

// The zone's main sample at `target_rate` (nothing when it is already
// there), with its frame positions moved: plan, convert, move.
void convert_zone_sample(EngineZone& zone, float target_rate);

// Every zone's main sample and variants at `target_rate` (above 0), on the
// pool: each distinct conversion (one sample converted under one plan) is
// made once and shared by every zone that needs it; every zone's frames move
// by its own plan. False when `cancel` stopped it (the zones are then fit
// only to be dropped).
bool convert_zones(std::span<EngineZone* const> zones, float target_rate, const std::atomic<bool>* cancel = nullptr,
                   SpareBuffers* spare = nullptr);

}  // namespace orvane::sampler::formats
