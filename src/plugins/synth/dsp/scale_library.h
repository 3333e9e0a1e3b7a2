// The user's Scala scale files (.scl) and the scales read from them, chosen by
// the synthesizer's Tuning SCL File parameter (1..63 picks the files in sorted
// order; 0 picks none).
//
// Threads: a ScaleLibrary is built where the processor is built, on the host's
// main thread at activation. Construction lists the directory and reads and
// parses every file a selection can reach, so the audio thread never touches
// the disk: scale_for_file is a lookup that allocates nothing, takes no lock
// and only adds a reference. The library holds every scale it hands out, so a
// reference dropped on the audio thread never frees the scale while the
// library lives; the library is immutable after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "plugins/synth/dsp/tuning.h"

namespace orvane::synth {

class ScaleLibrary {
 public:
  // Selections 1..kMaxSelection reach the first kMaxSelection files.
  static constexpr std::size_t kMaxSelection = 63;

  // No files, no scales.
  ScaleLibrary() = default;

  // Lists the entries of `directory` whose extension is exactly "scl" (by
  // name, whatever the kind of entry; subdirectories are not entered) in byte
  // order of their names, then reads and parses the first kMaxSelection of
  // them. A missing or unreadable directory gives no files. A file that is not
  // a regular file, cannot be read, is not UTF-8 or holds no valid scale gives
  // no scale, and stays so for the life of the library.
  explicit ScaleLibrary(const std::filesystem::path& directory);

  // The library of orvane/scales under the user's configuration directory;
  // empty when there is no configuration directory.
  static ScaleLibrary from_user_config();

  // The listed files, sorted; file k − 1 is selection k.
  const std::vector<std::filesystem::path>& scale_files() const { return files_; }

  // The scale of a selection: none for 0, for a selection past the files or
  // past kMaxSelection, and for a file that did not load. Real-time safe.
  std::shared_ptr<const dsp::TuningScale> scale_for_file(uint8_t selection) const;

 private:
  std::vector<std::filesystem::path> files_;
  // One entry per reachable file (at most kMaxSelection); empty for a failure.
  std::vector<std::shared_ptr<const dsp::TuningScale>> scales_;
};

}  // namespace orvane::synth
