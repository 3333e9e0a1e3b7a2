// Zone samples: decoding a zone's file into its stereo sample, converting a
// sample to the host's rate, and the parallel pool both run on.
//
// The pool is oneTBB's: tasks of a task group run on its workers, and a
// thread that waits for a group (also a worker waiting for tasks it started,
// as a container slot waits for its samples) runs pending tasks meanwhile.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/dsp/audio_file.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

// Runs task(0) .. task(count - 1) on the pool and returns when all are done.
// Tasks must not throw.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task);

// The file decoded into a stereo sample at the file's own rate (mono doubled,
// more than two channels refused), no loop points. Only a regular file is
// opened, without blocking, so a FIFO or device named as a sample fails
// instead of holding a worker.
dsp::AudioLoadResult<SampleRef> load_zone_sample(const std::string& path);

// The placeholder of a zone without usable audio: one silent frame at 48 kHz.
SampleRef silent_zone_sample();

// The sample at `target_rate` (high-quality conversion of both channels),
// peak and RMS measured again, its loop points moved by the rate ratio. A
// rate within float epsilon of the target gives an equal copy; a sample rate
// below 1 Hz counts as the target rate (no conversion, only relabelled); a
// conversion whose result would exceed the loader's sample cap gives the
// silent placeholder.
SampleRef resample_zone_sample(const SampleData& sample, float target_rate);

// Whether the sample's rate differs from a positive target by at least the
// float epsilon.
bool needs_conversion(const SampleData& sample, float target_rate);

// A frame position of a sample at `from_rate` moved to `to_rate` (rounded to
// the nearest frame, saturating).
uint64_t scale_frames(uint64_t frames, float from_rate, float to_rate);

// The zone's main sample at `target_rate` (nothing when it is already
// there), with the zone's frame positions (loop, crossfade, offsets, end)
// moved by the same ratio: they count frames of that sample.
void convert_zone_sample(EngineZone& zone, float target_rate);

}  // namespace orvane::sampler::formats
