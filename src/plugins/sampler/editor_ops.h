// What the sample player's editor changes besides parameters and zone lists:
// its output buses and the host notifications it asks for. Every operation
// copies the current lists, builds new ones and installs them; the host hears
// of changed ports and state through the instance's HostNotifier (a port
// rescan while the plug-in is active becomes a restart request). Window or
// main thread; never the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {

// "Bus {bus}", or the first of "Bus {bus} ({k})", k = 2, 3, ..., that no
// name of the list holds.
std::string default_bus_name(uint64_t bus, const BusNames& names);

// Appends a bus with its default name; nothing when 1024 exist.
void add_output_bus(SamplerSharedState& shared);
// Removes a bus other than the main one: later buses move down, zones and
// groups on it go to the main bus, those above follow their bus.
void remove_output_bus(SamplerSharedState& shared, uint64_t bus);
// Renames a bus other than the main one; a blank name gives its default name.
// The host is asked to reread the port names only (no restart while active).
void rename_output_bus(SamplerSharedState& shared, uint64_t bus, std::string name);
// Removes every bus no zone or group plays into, highest first.
void remove_unused_output_buses(SamplerSharedState& shared);

void notify_state_dirty(SamplerSharedState& shared);
void notify_note_names_changed(SamplerSharedState& shared);
void rescan_audio_ports(SamplerSharedState& shared);

// The velocity response the editor writes into a route's curve: kind 0 (and
// 4) linear, 1 squared, 2 square root, 3 smoothstep; entry v for v / 127.
std::array<float, 128> velocity_curve_table(uint8_t kind);

}  // namespace orvane::sampler
