#include "plugins/sampler/formats/instrument_loader.h"

#include <sys/stat.h>

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/base/utf8.h"
#include "plugins/sampler/formats/sf2_reader.h"
#include "plugins/sampler/formats/sfz_reader.h"
#include "plugins/sampler/formats/sfz_values.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace orvane::sampler::formats {

namespace {

namespace fs = std::filesystem;

fs::path parent_or_dot(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

std::string free_name(const std::string& wanted, const std::unordered_set<std::string>& taken) {
  if (!taken.contains(wanted)) return wanted;
  for (uint64_t n = 2;; ++n) {
    std::string candidate = wanted + " " + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

// ---- the XML container ----

struct ContainerSlot {
  std::string name;
  fs::path path;
  uint16_t output = 0;
};

// The attributes of a start tag as written (entity references kept).
std::vector<std::pair<std::string, std::string>> raw_attributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 1;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < tag.size() && !space(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
  while (i < tag.size()) {
    while (i < tag.size() && space(tag[i])) ++i;
    const std::size_t name_start = i;
    while (i < tag.size() && !space(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/') ++i;
    if (i == name_start) break;
    std::string name(tag.substr(name_start, i - name_start));
    while (i < tag.size() && space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') break;
    ++i;
    while (i < tag.size() && space(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) break;
    const char quote = tag[i++];
    const std::size_t close = tag.find(quote, i);
    if (close == std::string_view::npos) break;
    out.emplace_back(std::move(name), std::string(tag.substr(i, close - i)));
    i = close + 1;
  }
  return out;
}

std::optional<int32_t> parse_decimal_i32(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct ContainerWalker {
  XML_Parser parser = nullptr;
  std::string_view text;
  fs::path dir;
  std::optional<ContainerSlot> pending;
  std::vector<ContainerSlot> slots;
  std::string error;

  std::string_view current_tag() const {
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    const int count = XML_GetCurrentByteCount(parser);
    if (at < 0 || count <= 0 || static_cast<std::size_t>(at) + static_cast<std::size_t>(count) > text.size()) return {};
    return text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto* self = static_cast<ContainerWalker*>(data);
    const std::string_view n(name);
    const std::string_view tag = self->current_tag();
    if (n == "Slot" || n == "slot") {
      for (const auto& [attr, value] : raw_attributes(tag)) {
        if (attr == "name") {
          self->pending = ContainerSlot{value, {}, 0};
          break;
        }
      }
    } else if ((n == "Main" || n == "main") && self->pending && tag.ends_with("/>")) {
      std::optional<int32_t> id, value;
      for (const auto& [attr, v] : raw_attributes(tag)) {
        if (attr == "id" && !id) id = parse_decimal_i32(v);
        if (attr == "value" && !value) value = parse_decimal_i32(v);
      }
      if (id && value && *value == 1) self->pending->output = static_cast<uint16_t>(std::clamp(*id, 0, 1023));
    }
  }

  static void on_end(void* data, const XML_Char* name) {
    auto* self = static_cast<ContainerWalker*>(data);
    const std::string_view n(name);
    if ((n != "Slot" && n != "slot") || !self->pending) return;
    // A self-closing slot has no end tag of its own in the text.
    if (self->current_tag().empty()) {
      self->pending.reset();
      return;
    }
    ContainerSlot slot = std::move(*self->pending);
    self->pending.reset();
    slot.path = (self->dir / slot.name).replace_extension("sfz");
    std::error_code ec;
    if (fs::exists(slot.path, ec)) self->slots.push_back(std::move(slot));
  }

  // A document declaring entities could expand a few bytes into gigabytes.
  static void on_entity_decl(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* self = static_cast<ContainerWalker*>(data);
    if (self->error.empty()) self->error = std::string("entity declarations are not supported (") + name + ")";
    XML_StopParser(self->parser, XML_FALSE);
  }
};

// The bytes of the distinct samples an instrument plays.
uint64_t sample_bytes(const SamplerInstrument& instrument) {
  std::unordered_set<const SampleData*> seen;
  uint64_t total = 0;
  const auto count = [&](const SampleRef& s) {
    if (s && seen.insert(s.get()).second) total += (s->left.size() + s->right.size()) * sizeof(float);
  };
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones) {
        count(z.sample);
        for (const SampleRef& v : z.variants) count(v);
      }
  return total;
}

Result<SamplerInstrument> load_container(const fs::path& path, InstrumentCache& cache, float target_rate,
                                         const std::atomic<bool>* cancel) {
  Result<std::string> bytes = read_regular_file(path, kMaxExpandedBytes);
  if (!bytes) return make_error("read .ariax: " + bytes.error());
  if (!is_valid_utf8(*bytes)) return make_error("read .ariax: stream did not contain valid UTF-8");
  std::string_view text = *bytes;
  ContainerWalker walker;
  walker.dir = parent_or_dot(path);
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) return make_error("parse .ariax: out of memory");
  walker.parser = parser;
  walker.text = text;
  XML_SetUserData(parser, &walker);
  XML_SetElementHandler(parser, &ContainerWalker::on_start, &ContainerWalker::on_end);
  XML_SetEntityDeclHandler(parser, &ContainerWalker::on_entity_decl);
  const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  std::string message = walker.error;
  if (message.empty() && status != XML_STATUS_OK) {
    message = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
              std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
  }
  XML_ParserFree(parser);
  if (!message.empty()) return make_error("parse .ariax: " + message);
  if (walker.slots.empty()) return make_error("No SFZ slots found in .ariax");

  std::vector<std::optional<SamplerInstrument>> loaded(walker.slots.size());
  run_parallel(walker.slots.size(), [&](std::size_t i) {
    if (load_cancelled(cancel)) return;
    auto result = load_instrument_file(walker.slots[i].path, std::nullopt, cache, target_rate, cancel);
    if (!result) return;
    SamplerInstrument copy = clone_instrument(*result->instrument);
    for (InstrumentLayer& layer : copy.layers)
      for (InstrumentGroup& g : layer.groups) {
        g.output = walker.slots[i].output;
        for (EngineZone& z : g.zones) z.output = walker.slots[i].output;
      }
    loaded[i] = std::move(copy);
  });
  SamplerInstrument merged = default_instrument();
  bool any = false;
  for (auto& slot : loaded) {
    if (!slot) continue;
    merged = merge_instruments(merged, *slot);
    any = true;
  }
  if (!any) return make_error("Failed to load any SFZ slot from .ariax");
  return merged;
}

uint64_t count_samples(const SamplerInstrument& instrument, uint64_t* zones) {
  std::unordered_set<const SampleData*> seen;
  uint64_t zone_count = 0;
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones) {
        ++zone_count;
        if (z.sample) seen.insert(z.sample.get());
        for (const SampleRef& v : z.variants)
          if (v) seen.insert(v.get());
      }
  *zones = zone_count;
  return seen.size();
}

}  // namespace

bool InstrumentCacheKey::operator==(const InstrumentCacheKey& other) const {
  uint32_t a = 0, b = 0;
  std::memcpy(&a, &sample_rate, sizeof a);
  std::memcpy(&b, &other.sample_rate, sizeof b);
  return path == other.path && stamp == other.stamp && requested_preset == other.requested_preset && a == b;
}

InstrumentCacheKey instrument_cache_key(const fs::path& path, std::optional<uint32_t> preset, float sample_rate) {
  return InstrumentCacheKey{path, instrument_file_stamp(path).value_or(FileStamp{}), preset, sample_rate};
}

std::optional<LoadedInstrument> InstrumentCache::get(const InstrumentCacheKey& key) const {
  std::lock_guard guard(lock_);
  for (const Entry& e : entries_) {
    if (e.key == key) {
      e.last_use = ++clock_;
      return e.value;
    }
  }
  return std::nullopt;
}

void InstrumentCache::put(const InstrumentCacheKey& key, const LoadedInstrument& value) {
  const uint64_t bytes = value.instrument ? sample_bytes(*value.instrument) : 0;
  std::lock_guard guard(lock_);
  std::erase_if(entries_, [&](const Entry& e) {
    return e.key == key || (e.key.path == key.path && !(e.key.stamp == key.stamp));
  });
  entries_.push_back(Entry{key, value, bytes, ++clock_});
  uint64_t total = 0;
  for (const Entry& e : entries_) total += e.bytes;
  while (total > byte_bound_ && entries_.size() > 1) {
    auto oldest = std::min_element(entries_.begin(), entries_.end() - 1,
                                   [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
    total -= oldest->bytes;
    entries_.erase(oldest);
  }
}

std::size_t InstrumentCache::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

uint64_t InstrumentCache::bytes() const {
  std::lock_guard guard(lock_);
  uint64_t total = 0;
  for (const Entry& e : entries_) total += e.bytes;
  return total;
}

std::optional<FileStamp> instrument_file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
                   static_cast<uint64_t>(st.st_size)};
}

Result<SamplerInstrument, SfzError> load_sfz_file(const fs::path& path, float target_rate,
                                                  const std::atomic<bool>* cancel) {
  // The text can expand no further than this, so a longer file could never load.
  Result<std::string> bytes = read_regular_file(path, kMaxExpandedBytes);
  if (!bytes) return SfzError{"Failed to read SFZ file: " + bytes.error(), 0, 0};
  // Bytes that are not UTF-8 are read as CP-1252 text (parse_sfz).
  return parse_sfz(*bytes, parent_or_dot(path), path, target_rate, cancel);
}

SamplerInstrument merge_instruments(const SamplerInstrument& accumulated, const SamplerInstrument& second) {
  SamplerInstrument result = clone_instrument(accumulated);
  if (result.layers.empty()) result.layers.emplace_back();
  std::unordered_set<std::string> group_names;
  std::unordered_set<std::string> zone_names;
  for (const InstrumentLayer& layer : result.layers)
    for (const InstrumentGroup& g : layer.groups) {
      group_names.insert(g.name);
      for (const EngineZone& z : g.zones) zone_names.insert(z.name);
    }
  InstrumentLayer& target = result.layers.front();
  for (const InstrumentLayer& layer : second.layers)
    for (const InstrumentGroup& g : layer.groups) {
      InstrumentGroup copy = g;
      copy.name = free_name(g.name.empty() ? "Imported" : g.name, group_names);
      group_names.insert(copy.name);
      for (EngineZone& z : copy.zones) {
        z.name = free_name(z.name.empty() ? "Imported Zone" : z.name, zone_names);
        zone_names.insert(z.name);
      }
      target.groups.push_back(std::move(copy));
    }
  result.sample_files += second.sample_files;
  result.failed_samples.insert(result.failed_samples.end(), second.failed_samples.begin(), second.failed_samples.end());
  return result;
}

bool convert_instrument_samples(SamplerInstrument& instrument, float target_rate, const std::atomic<bool>* cancel) {
  if (!(target_rate > 0.0f)) return true;
  std::vector<EngineZone*> zones;
  for (InstrumentLayer& layer : instrument.layers)
    for (InstrumentGroup& g : layer.groups)
      for (EngineZone& z : g.zones) zones.push_back(&z);
  return convert_zones(zones, target_rate, cancel);
}

Result<LoadedInstrument> load_instrument_file(const fs::path& path, std::optional<uint32_t> sf2_preset,
                                              InstrumentCache& cache, float target_rate,
                                              const std::atomic<bool>* cancel) {
  const InstrumentCacheKey key = instrument_cache_key(path, sf2_preset, target_rate);
  if (auto hit = cache.get(key)) return std::move(*hit);
  if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));

  LoadedInstrument loaded;
  SamplerInstrument instrument;
  // The path goes to the file system as the bytes it is; a directory whose
  // name is not UTF-8 still names itself. Sound fonts with compressed
  // samples ("sf3") go to the SoundFont reader, which refuses them with a
  // message that says so.
  InstrumentKind kind = instrument_kind(path.native());
  const std::string extension = path.extension().string();
  if (kind == InstrumentKind::Unrecognised && (extension == ".sf3" || extension == ".SF3")) kind = InstrumentKind::Sf2;
  switch (kind) {
    case InstrumentKind::Sfz: {
      auto parsed = load_sfz_file(path, target_rate, cancel);
      if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
      if (!parsed) {
        const SfzError& e = parsed.error();
        return make_error("SFZ error at " + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message);
      }
      instrument = std::move(*parsed);
      loaded.name = instrument.name.empty() ? sfz_text(path.stem().string()) : instrument.name;
      break;
    }
    case InstrumentKind::Sf2: {
      auto font = load_sf2_file(path, sf2_preset.value_or(kFirstMelodicPreset), target_rate, cancel);
      if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
      if (!font) return make_error(font.error());
      for (const Sf2PresetEntry& p : font->presets)
        loaded.sf2_presets.push_back(Sf2PresetInfo{p.name, p.bank, p.preset});
      if (font->presets.empty() || !font->chosen) return make_error("SF2 contains no presets");
      const uint32_t taken = font->chosen_index;
      instrument = std::move(*font->chosen);
      loaded.sf2_preset = taken;
      loaded.name = font->presets[taken].name.empty() ? font->bank_name : font->presets[taken].name;
      break;
    }
    case InstrumentKind::Container: {
      auto merged = load_container(path, cache, target_rate, cancel);
      if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
      if (!merged) return make_error(merged.error());
      instrument = std::move(*merged);
      loaded.name = sfz_text(path.stem().string());
      break;
    }
    case InstrumentKind::Unrecognised:
      return make_error("Unsupported instrument file: " + to_valid_utf8(path.native()));
  }
  if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
  loaded.sample_count = count_samples(instrument, &loaded.zone_count);
  if (!convert_instrument_samples(instrument, target_rate, cancel) || load_cancelled(cancel))
    return make_error(std::string(kLoadCancelled));
  loaded.instrument = std::make_shared<const SamplerInstrument>(std::move(instrument));
  cache.put(key, loaded);
  return loaded;
}

}  // namespace orvane::sampler::formats
