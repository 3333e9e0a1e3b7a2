#include "plugins/sampler/shared_state.h"

#include <algorithm>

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
        return text;
      }
      return "Ready: " + status.name + " (" + std::to_string(status.samples) + " samples, " +
             std::to_string(status.zones) + " zones)";
    case LoadStatus::Kind::Failed: return "Error: " + status.message;
  }
  return {};
}

SamplerSharedState::SamplerSharedState()
    : instance_serial(sampler_instance_counter.fetch_add(1, std::memory_order_relaxed)) {
  for (std::atomic<float>& level : output_peak_db) level.store(-90.0f, std::memory_order_relaxed);
}

SamplerSharedState::~SamplerSharedState() {
  // A load still running reads and writes this record: it stops at its next
  // file and ends before anything here goes.
  cancel_load.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> guard(worker_lock);
    worker.join();
  }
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
  SamplerSharedState& s = const_cast<SamplerSharedState&>(shared);
  std::lock_guard<std::mutex> guard(s.lists_lock);
  return output_bus_count(*s.output_bus_names, *s.zones, *s.groups);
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
