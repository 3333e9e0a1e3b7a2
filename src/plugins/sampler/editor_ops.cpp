#include "plugins/sampler/editor_ops.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/sampler/instrument_build.h"

namespace orvane::sampler {

namespace {

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

void install_bus_names(SamplerSharedState& shared, BusNames names) {
  shared.lists.set_bus_names(std::make_shared<const BusNames>(std::move(names)));
}

void tell_host_ports_changed(SamplerSharedState& shared) {
  shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  shared.params.notifier.post(HostNotifier::kMarkDirty);
}

}  // namespace

std::string default_bus_name(uint64_t bus, const BusNames& names) {
  const std::string base = "Bus " + std::to_string(bus);
  const auto taken = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (!taken(base)) return base;
  for (uint64_t k = 2;; ++k) {
    std::string candidate = base + " (" + std::to_string(k) + ")";
    if (!taken(candidate)) return candidate;
  }
}

void add_output_bus(SamplerSharedState& shared) {
  BusNames names = *shared.bus_names();
  if (names.size() >= kMaxOutputBuses) return;
  names.push_back(default_bus_name(names.size(), names));
  install_bus_names(shared, std::move(names));
  tell_host_ports_changed(shared);
}

void remove_output_bus(SamplerSharedState& shared, uint64_t bus) {
  BusNames names = *shared.bus_names();
  if (bus == 0 || bus >= names.size()) return;
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(bus));
  install_bus_names(shared, std::move(names));

  const auto remap = [bus](uint16_t output) -> uint16_t {
    if (output == bus) return 0;
    if (output > bus) return static_cast<uint16_t>(std::min<uint32_t>(output - 1u, kMaxOutputBuses - 1));
    return output;
  };
  ZoneList zones = *shared.zone_list();
  GroupList groups = *shared.group_list();
  for (SamplerZone& z : zones) z.output = remap(z.output);
  for (SamplerGroup& g : groups) g.output = remap(g.output);
  sampler_install_lists(shared, std::move(zones), std::move(groups));
  tell_host_ports_changed(shared);
}

void rename_output_bus(SamplerSharedState& shared, uint64_t bus, std::string name) {
  BusNames names = *shared.bus_names();
  if (bus == 0 || bus >= names.size()) return;
  const std::string_view trimmed = trim(name);
  names[bus] = trimmed.empty() ? default_bus_name(bus, names) : std::string(trimmed);
  install_bus_names(shared, std::move(names));
  // The ports stay as they are: the host rereads their names, which it may do
  // while the plug-in is active (a layout rescan would restart it at every
  // keystroke of the name field).
  shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_NAMES);
  shared.params.notifier.post(HostNotifier::kMarkDirty);
}

void remove_unused_output_buses(SamplerSharedState& shared) {
  const std::size_t n = shared.bus_names()->size();
  std::vector<bool> used(n, false);
  if (n > 0) used[0] = true;
  for (const SamplerZone& z : *shared.zone_list())
    if (z.output < n) used[z.output] = true;
  for (const SamplerGroup& g : *shared.group_list())
    if (g.output < n) used[g.output] = true;
  for (std::size_t bus = n; bus-- > 1;) {
    if (!used[bus]) remove_output_bus(shared, bus);
  }
}

void notify_state_dirty(SamplerSharedState& shared) { shared.params.notifier.post(HostNotifier::kMarkDirty); }

void notify_note_names_changed(SamplerSharedState& shared) {
  shared.params.notifier.post(HostNotifier::kNoteNameChanged);
}

void rescan_audio_ports(SamplerSharedState& shared) {
  shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
}

std::array<float, 128> velocity_curve_table(uint8_t kind) {
  std::array<float, 128> table{};
  for (std::size_t v = 0; v < table.size(); ++v) {
    const float c = static_cast<float>(v) / 127.0f;
    switch (kind) {
      case 1: table[v] = std::min(c * c, 1.0f); break;
      case 2: table[v] = std::min(std::sqrt(c), 1.0f); break;
      case 3: table[v] = std::clamp((3.0f - 2.0f * c) * c * c, 0.0f, 1.0f); break;
      default: table[v] = c; break;
    }
  }
  return table;
}

}  // namespace orvane::sampler
