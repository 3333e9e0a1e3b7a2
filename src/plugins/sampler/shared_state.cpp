#include "plugins/sampler/shared_state.h"

#include <algorithm>
#include <tuple>

#include "common/base/text.h"

namespace orvane::sampler {

namespace {

std::string_view trim_spaces(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::atomic<uint64_t> sampler_instance_counter{0};

LoadStatus parsing() {
  LoadStatus status;
  status.kind = LoadStatus::Kind::Parsing;
  return status;
}

}  // namespace

namespace {

std::string unmatched_text(uint64_t unmatched) {
  if (unmatched == 0) return {};
  return "; " + std::to_string(unmatched) + (unmatched == 1 ? " saved zone" : " saved zones") + " not in the file";
}

}  // namespace

std::string load_status_text(const LoadStatus& status) {
  switch (status.kind) {
    case LoadStatus::Kind::NoInstrument: return "No instrument loaded";
    case LoadStatus::Kind::Parsing: return "Parsing instrument";
    case LoadStatus::Kind::LoadingSamples:
      return "Loading samples " + std::to_string(status.done) + "/" + std::to_string(status.total);
    case LoadStatus::Kind::Resampling: return "Resampling samples";
    case LoadStatus::Kind::Ready:
      if (!status.failed.empty()) {
        std::string text = "Ready: " + std::to_string(status.failed.size()) + " of " +
                           std::to_string(std::max<uint64_t>(status.sample_files, status.failed.size())) +
                           " samples failed: ";
        for (std::size_t i = 0; i < status.failed.size(); ++i) text += (i == 0 ? "" : ", ") + status.failed[i];
        return text + unmatched_text(status.unmatched_zones);
      }
      return "Ready: " + status.name + " (" + std::to_string(status.samples) + " samples, " +
             std::to_string(status.zones) + " zones)" + unmatched_text(status.unmatched_zones);
    case LoadStatus::Kind::Failed: return "Error: " + status.message;
  }
  return {};
}

// ---- LoadReport ------------------------------------------------------------------------

LoadStatus LoadReport::load_status() const {
  return read([](const Fields& f) { return f.load_status; });
}

std::optional<std::string> LoadReport::last_error() const {
  return read([](const Fields& f) { return f.last_error; });
}

std::vector<std::string> LoadReport::messages() const {
  return read([](const Fields& f) { return f.messages; });
}

std::vector<std::string> LoadReport::last_messages(std::size_t count) const {
  return read([count](const Fields& f) {
    const std::size_t first = f.messages.size() > count ? f.messages.size() - count : 0;
    return std::vector<std::string>(f.messages.begin() + static_cast<std::ptrdiff_t>(first), f.messages.end());
  });
}

std::optional<std::string> LoadReport::instrument_path() const {
  return read([](const Fields& f) { return f.instrument_path; });
}

std::optional<uint64_t> LoadReport::sf2_preset() const {
  return read([](const Fields& f) { return f.sf2_preset; });
}

std::vector<Sf2PresetChoice> LoadReport::sf2_presets() const {
  return read([](const Fields& f) { return f.sf2_presets; });
}

void LoadReport::set_load_status(LoadStatus status) {
  std::string line = load_status_text(status);
  std::lock_guard<std::mutex> guard(lock_);
  fields_.messages.push_back(std::move(line));
  trim_messages();
  fields_.load_status = std::move(status);
}

void LoadReport::replace_load_status(LoadStatus status) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.load_status = std::move(status);
}

void LoadReport::append_message(std::string line) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.messages.push_back(std::move(line));
  trim_messages();
}

void LoadReport::trim_messages() {
  std::vector<std::string>& lines = fields_.messages;
  if (lines.size() > kMaxMessages) lines.erase(lines.begin(), lines.end() - kMaxMessages);
}

void LoadReport::fail(const std::string& message, std::initializer_list<std::string> lines) {
  LoadStatus failed;
  failed.kind = LoadStatus::Kind::Failed;
  failed.message = message;
  std::lock_guard<std::mutex> guard(lock_);
  fields_.load_status = std::move(failed);
  fields_.last_error = message;
  fields_.messages.insert(fields_.messages.end(), lines.begin(), lines.end());
  trim_messages();
}

void LoadReport::clear_error() {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.last_error.reset();
}

void LoadReport::begin_load(std::string line, std::string path, std::optional<uint64_t> sf2_preset) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.load_status = parsing();
  fields_.last_error.reset();
  fields_.messages.push_back(std::move(line));
  trim_messages();
  fields_.instrument_path = std::move(path);
  fields_.sf2_preset = sf2_preset;
  fields_.sf2_presets.clear();
}

void LoadReport::begin_import(std::string line) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.load_status = parsing();
  fields_.last_error.reset();
  fields_.messages.push_back(std::move(line));
  trim_messages();
}

void LoadReport::set_instrument(std::optional<std::string> path, std::optional<uint64_t> sf2_preset) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.instrument_path = std::move(path);
  fields_.sf2_preset = sf2_preset;
  fields_.sf2_presets.clear();
}

void LoadReport::set_sf2_presets(std::vector<Sf2PresetChoice> presets, std::optional<uint64_t> chosen) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.sf2_presets = std::move(presets);
  fields_.sf2_preset = chosen;
}

void LoadReport::restore_instrument(std::optional<std::string> path, std::optional<uint64_t> sf2_preset,
                                    std::vector<Sf2PresetChoice> presets) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.instrument_path = std::move(path);
  fields_.sf2_preset = sf2_preset;
  fields_.sf2_presets = std::move(presets);
}

// ---- EditorLists ----------------------------------------------------------------------

std::shared_ptr<const ZoneList> EditorLists::zones() const {
  return read([](const Fields& f) { return f.zones; });
}

std::shared_ptr<const GroupList> EditorLists::groups() const {
  return read([](const Fields& f) { return f.groups; });
}

std::shared_ptr<const BusNames> EditorLists::bus_names() const {
  return read([](const Fields& f) { return f.bus_names; });
}

EditorLists::Lists EditorLists::lists() const {
  return read([](const Fields& f) { return Lists{f.zones, f.groups, f.bus_names}; });
}

ZoneEditMap EditorLists::zone_edits() const {
  return read([](const Fields& f) { return f.zone_edits; });
}

EditList EditorLists::zone_edits_of(uint64_t zone_id) const {
  return read([zone_id](const Fields& f) {
    const auto it = f.zone_edits.find(zone_id);
    return it == f.zone_edits.end() ? EditList{} : it->second;
  });
}

std::pair<EditorLists::Lists, EditorLists::Lists> EditorLists::publish(std::shared_ptr<const ZoneList> zones,
                                                                       std::shared_ptr<const GroupList> groups) {
  std::pair<Lists, Lists> change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    change.first = Lists{fields_.zones, fields_.groups, fields_.bus_names};
    if (zones) fields_.zones = std::move(zones);
    if (groups) fields_.groups = std::move(groups);
    change.second = Lists{fields_.zones, fields_.groups, fields_.bus_names};
  }
  layout_generation_.fetch_add(1, std::memory_order_acq_rel);
  return change;
}

void EditorLists::attach_by_position(const ZoneList& zones) {
  // No zones (a load that failed): the edits wait on for the file's zones.
  if (zones.empty()) return;
  for (auto& [index, actions] : fields_.restored_zone_edits) {
    if (index < zones.size() && !actions.empty()) fields_.zone_edits[zones[index].zone_id] = std::move(actions);
  }
  fields_.restored_zone_edits.clear();
}

ZoneEditMap EditorLists::install(ZoneList zones, GroupList groups,
                                 std::string (*default_name)(uint64_t, const BusNames&)) {
  return install(std::make_shared<const ZoneList>(std::move(zones)),
                 std::make_shared<const GroupList>(std::move(groups)), default_name);
}

ZoneEditMap EditorLists::install(std::shared_ptr<const ZoneList> zone_list, std::shared_ptr<const GroupList> group_list,
                                 std::string (*default_name)(uint64_t, const BusNames&)) {
  ZoneEditMap edits;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::size_t wanted = output_bus_count(*fields_.bus_names, *zone_list, *group_list);
    if (wanted > fields_.bus_names->size()) {
      BusNames names = *fields_.bus_names;
      while (names.size() < wanted) names.push_back(default_name(names.size(), names));
      fields_.bus_names = std::make_shared<const BusNames>(std::move(names));
    }
    attach_by_position(*zone_list);
    fields_.zones = std::move(zone_list);
    fields_.groups = std::move(group_list);
    edits = fields_.zone_edits;
  }
  layout_generation_.fetch_add(1, std::memory_order_acq_rel);
  edit_generation_.fetch_add(1, std::memory_order_acq_rel);
  return edits;
}

bool EditorLists::set_bus_names(std::shared_ptr<const BusNames> names) {
  std::lock_guard<std::mutex> guard(lock_);
  const bool changed = *fields_.bus_names != *names;
  fields_.bus_names = std::move(names);
  return changed;
}

void EditorLists::store_zone_edits(uint64_t zone_id, EditList edits) {
  std::lock_guard<std::mutex> guard(lock_);
  if (edits.empty()) {
    fields_.zone_edits.erase(zone_id);
  } else {
    fields_.zone_edits[zone_id] = std::move(edits);
  }
}

bool EditorLists::remove_zone_edits(uint64_t zone_id) {
  std::lock_guard<std::mutex> guard(lock_);
  return fields_.zone_edits.erase(zone_id) != 0;
}

void EditorLists::clear_zone_edits() {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.zone_edits.clear();
}

void EditorLists::restore_zone_edits(IndexedZoneEdits edits, bool attach_now) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.zone_edits.clear();
  fields_.restored_zone_edits = std::move(edits);
  if (attach_now) attach_by_position(*fields_.zones);
}

void EditorLists::set_file_lists(std::shared_ptr<const ZoneList> zones, std::shared_ptr<const GroupList> groups) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.file_zones = std::move(zones);
  fields_.file_groups = std::move(groups);
}

void EditorLists::restore_lists(std::optional<SavedLists> lists) {
  std::lock_guard<std::mutex> guard(lock_);
  fields_.restored_lists = std::move(lists);
}

std::optional<SavedLists> EditorLists::take_restored_lists() {
  std::lock_guard<std::mutex> guard(lock_);
  std::optional<SavedLists> taken = std::move(fields_.restored_lists);
  fields_.restored_lists.reset();
  return taken;
}

std::optional<SavedLists> EditorLists::lists_to_save() const {
  const auto [waiting, zones, groups, file_zones, file_groups] = read(
      [](const Fields& f) { return std::tuple(f.restored_lists, f.zones, f.groups, f.file_zones, f.file_groups); });
  if (waiting) return waiting;
  return sampler::lists_to_save(zones, groups, file_zones, file_groups);
}

IndexedZoneEdits EditorLists::zone_edits_by_position() const {
  return read([](const Fields& f) {
    // Edits of zones that are gone are left out.
    IndexedZoneEdits by_index = f.restored_zone_edits;
    if (f.zone_edits.empty()) return by_index;
    const ZoneList& zones = *f.zones;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      const auto it = f.zone_edits.find(zones[i].zone_id);
      if (it != f.zone_edits.end()) by_index[i] = it->second;
    }
    return by_index;
  });
}

// ---- BuiltInstrument ------------------------------------------------------------------

void BuiltInstrument::Turn::keep(std::shared_ptr<const SamplerInstrument> built) {
  std::lock_guard<std::mutex> guard(owner_->read_lock_);
  owner_->built_ = std::move(built);
}

std::shared_ptr<const SamplerInstrument> BuiltInstrument::latest() const {
  std::lock_guard<std::mutex> guard(read_lock_);
  return built_;
}

std::shared_ptr<const SamplerInstrument> BuiltInstrument::settled() {
  std::lock_guard<std::mutex> guard(build_lock_);
  return built_;
}

// ---- LoadJob ------------------------------------------------------------------------------

bool LoadJob::start(std::function<void()> body) {
  std::lock_guard<std::mutex> guard(lock_);
  cancel_.store(false, std::memory_order_release);
  Result<JobHandle> started = pool_.submit("sampler-load", [body = std::move(body)](const CancelToken&) { body(); });
  if (!started) return false;
  job_ = std::move(*started);
  return true;
}

void LoadJob::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  cancel_.store(true, std::memory_order_release);
  job_.join();
}

void LoadJob::join() {
  std::lock_guard<std::mutex> guard(lock_);
  job_.join();
}

// ---- BundleRecord ---------------------------------------------------------------------

BundleRecord::BundleRecord() : serial_(sampler_instance_counter.fetch_add(1, std::memory_order_relaxed)) {}

std::optional<std::string> BundleRecord::directory() const {
  std::lock_guard<std::mutex> guard(lock_);
  return directory_;
}

void BundleRecord::set_directory(std::optional<std::string> directory) {
  std::lock_guard<std::mutex> guard(lock_);
  directory_ = std::move(directory);
}

std::set<std::string> BundleRecord::own_bundles() const {
  std::lock_guard<std::mutex> guard(lock_);
  return own_bundles_;
}

void BundleRecord::add_own_bundle(std::string path) {
  std::lock_guard<std::mutex> guard(lock_);
  own_bundles_.insert(std::move(path));
}

void BundleRecord::remember_zone_ids(std::string bundle, std::vector<uint64_t> zone_ids) {
  std::lock_guard<std::mutex> guard(lock_);
  zone_ids_.emplace(std::move(bundle), std::move(zone_ids));
}

std::optional<std::vector<uint64_t>> BundleRecord::take_zone_ids(const std::string& bundle) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!zone_ids_ || zone_ids_->first != bundle) return std::nullopt;
  std::optional<std::vector<uint64_t>> ids = std::move(zone_ids_->second);
  zone_ids_.reset();
  return ids;
}

void BundleRecord::forget_zone_ids_unless(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (zone_ids_ && zone_ids_->first != path) zone_ids_.reset();
}

// ---- the shared state -----------------------------------------------------------------

SamplerSharedState::SamplerSharedState() {
  for (std::atomic<float>& level : output_peak_db) level.store(-90.0f, std::memory_order_relaxed);
}

SamplerSharedState::~SamplerSharedState() {
  // A load still running reads and writes this record: it stops at its next
  // file and ends before anything here goes.
  loader.stop();
}

void sampler_set_param(SamplerSharedState& shared, uint32_t id, double value) {
  if (shared.params.find(id) == nullptr) return;
  set_param(shared.params, id, value, true);
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
}

void load_values(const SamplerSharedState& shared, std::array<double, kSamplerParamCount>& out) {
  for (std::size_t i = 0; i < kSamplerParamCount; ++i) out[i] = shared.params.get(static_cast<uint32_t>(i));
}

std::string output_bus_name(const BusNames& names, uint64_t bus) {
  if (bus == 0) return "Main";
  if (bus < names.size() && !trim_spaces(names[bus]).empty()) return names[bus];
  return "Bus " + std::to_string(bus);
}

uint32_t output_bus_count(const BusNames& names, const ZoneList& zones, const GroupList& groups) {
  uint64_t largest = 0;
  for (const SamplerZone& z : zones) largest = std::max<uint64_t>(largest, z.output);
  for (const SamplerGroup& g : groups) largest = std::max<uint64_t>(largest, g.output);
  const uint64_t n = std::max<uint64_t>(names.size(), largest + 1);
  return static_cast<uint32_t>(std::clamp<uint64_t>(n, 1, kMaxOutputBuses));
}

uint32_t output_bus_count(const SamplerSharedState& shared) {
  const EditorLists::Lists lists = shared.lists.lists();
  return output_bus_count(*lists.bus_names, *lists.zones, *lists.groups);
}

std::vector<NoteNameEntry> note_name_table(const ZoneList& zones) {
  std::vector<NoteNameEntry> entries;
  for (const SamplerZone& z : zones) {
    const std::string& label = z.group.empty() ? z.name : z.group;
    if (label.empty()) continue;
    const uint64_t lo = std::min<uint64_t>(std::min(z.start_note, z.end_note), 127);
    const uint64_t hi = std::min<uint64_t>(std::max(z.start_note, z.end_note), 127);
    for (uint64_t key = lo; key <= hi; ++key) {
      auto it = std::find_if(entries.begin(), entries.end(), [&](const NoteNameEntry& e) { return e.key == key; });
      if (it == entries.end()) {
        entries.push_back({static_cast<uint8_t>(key), label});
        continue;
      }
      bool present = false;
      std::string_view rest = it->text;
      while (!present) {
        const std::size_t slash = rest.find('/');
        present = trim_spaces(rest.substr(0, slash)) == label;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
      }
      if (!present) it->text += " / " + label;
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NoteNameEntry& a, const NoteNameEntry& b) { return a.key < b.key; });
  return entries;
}

void request_process(SamplerSharedState& shared) {
  const clap_host_t* host = shared.params.notifier.host();
  if (host != nullptr && host->request_process != nullptr) host->request_process(host);
}

void preview_note_on(SamplerSharedState& shared, uint8_t key, uint8_t velocity) {
  const uint64_t seq = shared.preview_sequence.fetch_add(1, std::memory_order_relaxed);
  shared.preview_note_on.store((seq << 16) | (uint64_t{velocity} << 8) | key, std::memory_order_release);
  request_process(shared);
}

void preview_note_off(SamplerSharedState& shared, uint8_t key) {
  const uint64_t seq = shared.preview_sequence.fetch_add(1, std::memory_order_relaxed);
  shared.preview_note_off.store((seq << 16) | key, std::memory_order_release);
  request_process(shared);
}

void collect_retired_instruments(SamplerSharedState& shared) {
  // A retired instrument gains no reference (voices take only the current
  // one): once the box holds the last, nothing plays it.
  shared.instruments.collect(
      [](const InstrumentBox& box) { return box.instrument != nullptr && box.instrument.use_count() > 1; });
}

}  // namespace orvane::sampler
