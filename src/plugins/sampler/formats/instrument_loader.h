// Loading an instrument file of any supported kind (SFZ, SF2, XML container
// of SFZ slots) into the sample player's instrument, its samples converted to
// the host's rate, through a cache of loaded instruments.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "plugins/sampler/formats/sfz_preprocess.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

struct Sf2PresetInfo {
  std::string name;
  uint16_t bank = 0;
  uint16_t preset = 0;
};

struct LoadedInstrument {
  std::optional<uint32_t> sf2_preset;  // the preset taken (sound fonts only)
  std::string name;
  std::vector<Sf2PresetInfo> sf2_presets;  // every preset of a sound font, in file order
  std::shared_ptr<const SamplerInstrument> instrument;
  uint64_t sample_count = 0;  // distinct sample records before conversion
  uint64_t zone_count = 0;
};

// When and how large a file was last written, as its metadata tells: a
// rewrite within the same second still differs in nanoseconds or size.
struct FileStamp {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// What a cached load is keyed by: the path as given, the file's stamp (all
// zero when unreadable), the preset asked for (not the one taken) and the
// target rate, bit for bit.
struct InstrumentCacheKey {
  std::filesystem::path path;
  FileStamp stamp;
  std::optional<uint32_t> requested_preset;
  float sample_rate = 0.0f;
  bool operator==(const InstrumentCacheKey& other) const;
};

// The key of a load of `path` as the file stands now.
InstrumentCacheKey instrument_cache_key(const std::filesystem::path& path, std::optional<uint32_t> preset,
                                        float sample_rate);

// Loaded instruments by key, within a bound on their samples' bytes. The
// lock is held only to look up and to store, never while a file is read.
class InstrumentCache {
 public:
  static constexpr uint64_t kDefaultByteBound = uint64_t{1} << 30;
  explicit InstrumentCache(uint64_t byte_bound = kDefaultByteBound) : byte_bound_(byte_bound) {}

  std::optional<LoadedInstrument> get(const InstrumentCacheKey& key) const;
  // Replaces the entry of an equal key or adds one. Entries of the same path
  // with another stamp go (the file changed since), then the least recently
  // used others while the samples of all exceed the bound; the new entry
  // stays even when it alone exceeds it.
  void put(const InstrumentCacheKey& key, const LoadedInstrument& value);
  std::size_t size() const;
  // The bytes of the samples the entries hold, each entry's distinct
  // samples counted.
  uint64_t bytes() const;

 private:
  struct Entry {
    InstrumentCacheKey key;
    LoadedInstrument value;
    uint64_t bytes = 0;
    mutable uint64_t last_use = 0;
  };
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  mutable uint64_t clock_ = 0;
  uint64_t byte_bound_;
};

// The file's stamp; nothing when its metadata cannot be read.
std::optional<FileStamp> instrument_file_stamp(const std::filesystem::path& path);

// Loads `path` by its extension ("sfz", "sf2", "ariax", all small or all
// capitals). target_rate > 0 converts every sample to that rate (loop points,
// offsets and crossfades of the zones move with it); 0 or less keeps them.
// A set `cancel` is looked at all along (reading, decoding, converting,
// building) and ends the load within a stretch of work with the error "load
// cancelled", nothing cached.
Result<LoadedInstrument> load_instrument_file(const std::filesystem::path& path, std::optional<uint32_t> sf2_preset,
                                              InstrumentCache& cache, float target_rate,
                                              const std::atomic<bool>* cancel = nullptr);

// The SFZ file read and parsed; samples at their files' rates, or converted
// to target_rate when it is above 0. A set `cancel` stops the decoding
// between samples (parse_sfz).
Result<SamplerInstrument, SfzError> load_sfz_file(const std::filesystem::path& path, float target_rate = 0.0f,
                                                  const std::atomic<bool>* cancel = nullptr);

// A copy of `accumulated` (given one default layer when it has none) with
// every group of every layer of `second` appended to its first layer, each
// group and zone renamed to a name the result does not use yet ("Imported"
// and "Imported Zone" for empty names, then " 2", " 3", ...).
SamplerInstrument merge_instruments(const SamplerInstrument& accumulated, const SamplerInstrument& second);

// Every sample of the instrument at `target_rate`, on the pool, each
// distinct conversion made once and shared (convert_zones); each zone's frame
// positions (loop, offsets, end, crossfade) move by its sample's ratio.
// False when `cancel` stopped it.
bool convert_instrument_samples(SamplerInstrument& instrument, float target_rate,
                                const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane::sampler::formats
