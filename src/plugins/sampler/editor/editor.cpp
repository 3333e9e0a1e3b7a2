#include "plugins/sampler/editor/editor.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <system_error>
#include <type_traits>

#include "common/base/user_dirs.h"
#include "common/base/variant_members.h"
#include "common/base/utf8.h"
#include "common/formats/audio_file.h"
#include "plugins/sampler/editor/zone_list.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/editor/group_page.h"
#include "plugins/sampler/editor/sample_link.h"
#include "plugins/sampler/editor/zone_page.h"

namespace orvane::sampler::editor {

namespace fs = std::filesystem;

static_assert(std::is_nothrow_move_constructible_v<MessageVariant> && std::is_nothrow_move_assignable_v<MessageVariant>,
              "Message's move is declared noexcept");
ORVANE_VARIANT_MEMBERS(Message, MessageVariant)
template Message::Message(msg::ParamChanged);
template Message::Message(msg::ParamReleased);
template Message::Message(msg::ParamReset);
template Message::Message(msg::ParamToggled);
template Message::Message(msg::ParamChosen);
template Message::Message(msg::BendRangeChanged);
template Message::Message(msg::LfoTargetClicked);
template Message::Message(msg::ModSourceArmed);
template Message::Message(msg::LfoTabSelected);
template Message::Message(msg::FilterTabSelected);
template Message::Message(msg::EnvTabSelected);
template Message::Message(msg::ZoneListToggled);
template Message::Message(msg::BrowserToggled);
template Message::Message(msg::DividerPressed);
template Message::Message(msg::DividerDragged);
template Message::Message(msg::DividerReleased);
template Message::Message(msg::BrowserNavigate);
template Message::Message(msg::BrowserListed);
template Message::Message(msg::FileDragHovered);
template Message::Message(msg::LoadPath);
template Message::Message(msg::ImportPath);
template Message::Message(msg::LoadPressed);
template Message::Message(msg::ImportPressed);
template Message::Message(msg::ReloadPressed);
template Message::Message(msg::ExportPressed);
template Message::Message(msg::Sf2PresetSelected);
template Message::Message(msg::Dialog);
template Message::Message(msg::Tick);
template Message::Message(msg::CanvasHovered);
template Message::Message(msg::CanvasDropped);
template Message::Message(msg::ZoneEdgePressed);
template Message::Message(msg::ZoneEdgeReleased);
template Message::Message(msg::ZoneBodyPressed);
template Message::Message(msg::ZoneBodyReleased);
template Message::Message(msg::AddPressed);
template Message::Message(msg::ZoneDragStarted);
template Message::Message(msg::ZoneDragOverGroup);
template Message::Message(msg::ZoneDropped);
template Message::Message(msg::ZoneRenameStarted);
template Message::Message(msg::ZoneRenameInput);
template Message::Message(msg::ZoneRenameCommitted);
template Message::Message(msg::PageOpened);
template Message::Message(msg::PageClosed);
template Message::Message(msg::DeletePressed);
template Message::Message(msg::Undo);
template Message::Message(msg::ZoneSelected);
template Message::Message(msg::ZoneClosed);
template Message::Message(msg::GroupOpened);
template Message::Message(msg::GroupClosed);
template Message::Message(msg::GroupRenameStarted);
template Message::Message(msg::GroupRenameInput);
template Message::Message(msg::GroupRenameCommitted);
template Message::Message(msg::SampleEdit);
template Message::Message(msg::SampleUndo);
template Message::Message(msg::SampleRedo);
template Message::Message(msg::SampleLoopToggled);
template Message::Message(msg::SampleLoopMoved);
template Message::Message(msg::SampleReplaced);
template Message::Message(msg::SampleReplaceDecoded);
template Message::Message(msg::SamplePlay);
template Message::Message(msg::SampleStop);
template Message::Message(msg::PreviewNoteOn);
template Message::Message(msg::PreviewNoteOff);
template Message::Message(msg::PreviewTimeout);
template Message::Message(msg::OutputBusAdded);
template Message::Message(msg::OutputBusesPruned);
template Message::Message(msg::OutputBusRemoved);
template Message::Message(msg::OutputBusRenamed);
template Message::Message(msg::PointerReleased);
template Message::Message(msg::DragCancelled);
template Message::Message(msg::ZoneDragLeftGroup);
template Message::Message(msg::SampleEditor);
template Message::Message(msg::SampleEditorLoaded);
template Message::Message(msg::ZoneValueChanged);
template Message::Message(msg::ZoneRangeChanged);
template Message::Message(msg::ZoneTriggerSelected);
template Message::Message(msg::ZoneDirectionSelected);
template Message::Message(msg::ZoneVelocityCurveSelected);
template Message::Message(msg::ZoneOffModeSelected);
template Message::Message(msg::ModRouteAdded);
template Message::Message(msg::ModRouteRemoved);
template Message::Message(msg::ModRouteSourceSelected);
template Message::Message(msg::ModRouteCcChanged);
template Message::Message(msg::ModRouteTargetSelected);
template Message::Message(msg::ModRouteDepthChanged);
template Message::Message(msg::ModRouteCurveSelected);
template Message::Message(msg::CcConditionAdded);
template Message::Message(msg::CcConditionRemoved);
template Message::Message(msg::CcConditionCcChanged);
template Message::Message(msg::CcConditionRangeChanged);
template Message::Message(msg::ZoneOpcodesChanged);
template Message::Message(msg::GroupValueChanged);
template Message::Message(msg::GroupEnvChanged);
template Message::Message(msg::GroupKeyswitchRange);
template Message::Message(msg::GroupLfoShapeSelected);
template Message::Message(msg::GroupFilterTypeSelected);
template Message::Message(msg::GroupFilterSubtypeSelected);
template Message::Message(msg::GroupKeyswitchLabelChanged);
template Message::Message(msg::GroupOpcodesChanged);
template Message::Message(msg::GroupEnvTabSelected);
template Message::Message(msg::GroupLfoTabSelected);
template Message::Message(msg::Noop);
using ::orvane::editor::DialogAnswer;
using ::orvane::editor::DialogRequest;
using ::orvane::editor::FileDialogEvent;
using ::orvane::editor::FileFilter;

namespace {

constexpr const char* kNewGroup = "New Group";
constexpr uint16_t kBendUp = 6;
constexpr uint16_t kBendDown = 7;

// ---- small helpers ------------------------------------------------------------------------

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Nearest integer, halves away from zero, saturating into [lo, hi].
int64_t round_clamped(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return std::clamp<int64_t>(0, lo, hi);
  const double r = std::round(v);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(r);
}

SamplerSharedState& sh(State& s) { return *s.shared; }

std::shared_ptr<const ZoneList> zones_now(State& s) { return s.shared->zone_list(); }
std::shared_ptr<const GroupList> groups_now(State& s) { return s.shared->group_list(); }

// The current list with `change` applied, published, and the engine rebuilt
// on the worker. `change` answers false to leave everything as it was.
template <typename F>
bool change_zones(State& s, bool note_names, F&& change) {
  ZoneList copy = *zones_now(s);
  if (!change(copy)) return false;
  sampler_publish_lists(sh(s), std::make_shared<const ZoneList>(std::move(copy)), nullptr, note_names);
  s.worker->request_build(true);
  return true;
}

void publish_groups(State& s, GroupList groups) {
  sampler_publish_lists(sh(s), nullptr, std::make_shared<const GroupList>(std::move(groups)), false);
  s.worker->request_build(true);
}

void push_undo(State& s) { s.zone_undo.push_back({zones_now(s), sampler_built_instrument(sh(s))}); }

// ---- preview notes ------------------------------------------------------------------------

void advance_sequence(State& s) {
  ++s.preview_sequence;
  if (s.preview_sequence == 0) s.preview_sequence = 1;
}

void end_held_note(State& s) {
  if (s.preview_held) {
    preview_note_off(sh(s), *s.preview_held);
    s.preview_held.reset();
  }
}

void stop_preview(State& s) {
  s.pending_note_off.reset();
  advance_sequence(s);
  end_held_note(s);
}

// ---- identities ----------------------------------------------------------------------------

void close_zone(State& s) {
  stop_preview(s);
  s.open_zone.reset();
  close_sample_editor(s);
}

// Everything the editor holds by zone identity, checked against the current
// list: a zone that is gone closes its page and ends its drags.
void forget_vanished_zones(State& s) {
  const std::shared_ptr<const ZoneList> zones = zones_now(s);
  const auto present = [&](uint64_t id) { return zone_position(*zones, id).has_value(); };
  if (s.open_zone && !present(*s.open_zone)) close_zone(s);
  if (s.page) {
    if (const auto* z = std::get_if<ZonePage>(&*s.page); z != nullptr && !present(z->zone_id)) s.page.reset();
  }
  if (s.edge_drag && !present(s.edge_drag->zone_id)) s.edge_drag.reset();
  if (s.move_drag && !present(s.move_drag->zone_id)) s.move_drag.reset();
  if (s.zone_rename && !present(s.zone_rename->zone_id)) s.zone_rename.reset();
  if (s.dragging_zone && !present(*s.dragging_zone)) {
    s.dragging_zone.reset();
    s.drop_target_group.reset();
  }
  for (auto it = s.zone_redo.begin(); it != s.zone_redo.end();) {
    // A zone an undo may bring back keeps its redo list.
    const bool restorable = std::any_of(s.zone_undo.begin(), s.zone_undo.end(), [&](const auto& list) {
      return zone_position(*list.zones, it->first).has_value();
    });
    it = present(it->first) || restorable ? std::next(it) : s.zone_redo.erase(it);
  }
}

std::optional<uint64_t> id_at(State& s, std::size_t index) {
  const std::shared_ptr<const ZoneList> zones = zones_now(s);
  if (index >= zones->size()) return std::nullopt;
  return (*zones)[index].zone_id;
}

// ---- zones and groups -----------------------------------------------------------------------

std::string target_group_name(const State& s, const GroupList& groups, const ZoneList& zones) {
  if (s.page) {
    if (const auto* g = std::get_if<GroupPage>(&*s.page)) return g->name;
    const auto& z = std::get<ZonePage>(*s.page);
    const std::optional<std::size_t> i = zone_position(zones, z.zone_id);
    if (i && !zones[*i].group.empty()) return zones[*i].group;
    return kNewGroup;
  }
  if (!groups.empty()) return groups.back().name.empty() ? kNewGroup : groups.back().name;
  if (!zones.empty()) return zones.back().group.empty() ? kNewGroup : zones.back().group;
  return kNewGroup;
}

bool group_exists(const GroupList& groups, const std::string& name) {
  return std::any_of(groups.begin(), groups.end(), [&](const SamplerGroup& g) { return g.name == name; });
}

SamplerGroup new_group(std::string name) {
  SamplerGroup g;
  g.name = std::move(name);
  return g;
}

// The group a new zone goes into exists afterwards.
void ensure_group(State& s, const std::string& name) {
  const std::shared_ptr<const GroupList> groups = groups_now(s);
  if (group_exists(*groups, name)) return;
  GroupList copy = *groups;
  copy.push_back(new_group(name));
  publish_groups(s, std::move(copy));
}

void add_zone(State& s) {
  push_undo(s);
  const std::string group = target_group_name(s, *groups_now(s), *zones_now(s));
  ensure_group(s, group);
  uint64_t id = 0;
  change_zones(s, true, [&](ZoneList& zones) {
    SamplerZone z = new_zone(unique_zone_name(zones), {}, 60, 60, 0, 127, group);
    id = z.zone_id;
    zones.push_back(std::move(z));
    return true;
  });
  s.page = ZonePage{id};
}

void add_group(State& s) {
  push_undo(s);
  GroupList groups = *groups_now(s);
  const std::string name = unique_group_name(groups, *zones_now(s));
  groups.push_back(new_group(name));
  s.page = GroupPage{name};
  sampler_publish_lists(sh(s), nullptr, std::make_shared<const GroupList>(std::move(groups)), true);
  s.worker->request_build(true);
}

void place_dropped_file(State& s, uint32_t key, uint8_t velocity) {
  std::optional<fs::path> file = std::move(s.dragged_file);
  s.dragged_file.reset();
  if (file) {
    const std::string path = file->string();
    const std::shared_ptr<const ZoneList> zones = zones_now(s);
    std::optional<std::size_t> hit;
    for (std::size_t i = 0; i < zones->size() && !hit; ++i) {
      const SamplerZone& z = (*zones)[i];
      if (z.start_note <= key && key <= z.end_note && z.vel_low <= velocity && velocity <= z.vel_high) hit = i;
    }
    if (hit) {
      // The decoding of the added file happens in the worker's build.
      change_zones(s, true, [&](ZoneList& list) {
        list[*hit].files.push_back(path);
        return true;
      });
    } else {
      const uint32_t w = drop_zone_width(s.hover_y);
      const uint64_t k = std::min<uint64_t>(key, 127);
      const uint64_t low0 = k >= w / 2 ? k - w / 2 : 0;
      const uint64_t high = std::min<uint64_t>(low0 + w - 1, 127);
      const uint64_t low = high >= w - 1 ? high - (w - 1) : 0;
      const auto velocities = free_velocity_range(*zones, low, high, velocity);
      const auto vel_low = velocities.first, vel_high = velocities.second;
      const std::string group = target_group_name(s, *groups_now(s), *zones);
      ensure_group(s, group);
      change_zones(s, true, [&](ZoneList& list) {
        list.push_back(new_zone(unique_zone_name(list), {path}, low, high, vel_low, vel_high, group));
        return true;
      });
    }
  }
  s.hover_key.reset();
  s.hover_velocity.reset();
  s.hover_y.reset();
  s.edge_drag.reset();
  s.move_drag.reset();
}

void canvas_hovered(State& s, const msg::CanvasHovered& m) {
  s.hover_key = m.key;
  s.hover_velocity = m.velocity;
  s.hover_y = m.y;
  if (!s.edge_drag && !s.move_drag) return;
  change_zones(s, true, [&](ZoneList& zones) {
    bool changed = false;
    if (s.edge_drag) {
      if (const auto i = zone_position(zones, s.edge_drag->zone_id)) {
        SamplerZone& z = zones[*i];
        switch (s.edge_drag->edge) {
          case 0: z.start_note = std::min<uint64_t>(m.key, z.end_note); break;
          case 1: z.end_note = std::max<uint64_t>(m.key, z.start_note); break;
          case 2: z.vel_high = std::max<uint8_t>(m.velocity, z.vel_low); break;
          default: z.vel_low = std::min<uint8_t>(m.velocity, z.vel_high); break;
        }
        changed = true;
      }
    }
    if (s.move_drag) {
      if (const auto i = zone_position(zones, s.move_drag->zone_id)) {
        SamplerZone& z = zones[*i];
        const uint64_t w = z.end_note >= z.start_note ? z.end_note - z.start_note : 0;
        const uint8_t span = static_cast<uint8_t>(z.vel_high - z.vel_low);
        uint64_t start = static_cast<uint64_t>(
            round_clamped(static_cast<double>(static_cast<float>(m.key) - s.move_drag->grab_key), 0, INT64_MAX));
        uint64_t end = 0;
        if (start + w >= 128) {
          start = w > 127 ? 0 : 127 - w;
          end = 127;
        } else {
          end = start + w;
        }
        int64_t low =
            round_clamped(static_cast<double>(static_cast<float>(m.velocity) - s.move_drag->grab_velocity), 0, 255);
        int64_t high = std::min<int64_t>(low + span, 255);
        if (high >= 128) {
          low = span > 127 ? 0 : 127 - span;
          high = 127;
        }
        z.start_note = start;
        z.end_note = end;
        z.vel_low = static_cast<uint8_t>(low);
        z.vel_high = static_cast<uint8_t>(high);
        changed = true;
      }
    }
    return changed;
  });
}

void delete_marked(State& s) {
  std::optional<Page> page = std::move(s.page);
  s.page.reset();
  if (!page) return;
  push_undo(s);
  if (const auto* z = std::get_if<ZonePage>(&*page)) {
    const uint64_t id = z->zone_id;
    change_zones(s, true, [&](ZoneList& zones) {
      if (const auto i = zone_position(zones, id)) zones.erase(zones.begin() + static_cast<std::ptrdiff_t>(*i));
      return true;
    });
  } else {
    const std::string name = std::get<GroupPage>(*page).name;
    GroupList groups = *groups_now(s);
    std::erase_if(groups, [&](const SamplerGroup& g) { return g.name == name; });
    publish_groups(s, std::move(groups));
    change_zones(s, true, [&](ZoneList& zones) {
      std::erase_if(zones, [&](const SamplerZone& zone) { return zone.group == name; });
      return true;
    });
  }
}

void undo(State& s) {
  if (s.zone_undo.empty()) return;
  State::UndoEntry entry = std::move(s.zone_undo.back());
  s.zone_undo.pop_back();
  sampler_publish_lists(sh(s), std::move(entry.zones), nullptr, true);
  s.worker->request_build(true, std::move(entry.built));
  s.page.reset();
}

void zone_dropped(State& s) {
  const std::optional<uint64_t> id = s.dragging_zone;
  const std::optional<std::string> target = s.drop_target_group;
  s.dragging_zone.reset();
  s.drop_target_group.reset();
  if (!id || !target) return;
  const std::shared_ptr<const ZoneList> zones = zones_now(s);
  const auto i = zone_position(*zones, *id);
  if (!i || (*zones)[*i].group == *target) return;
  push_undo(s);
  change_zones(s, true, [&](ZoneList& list) {
    list[*i].group = *target;
    return true;
  });
}

void group_rename_committed(State& s) {
  std::optional<std::string> buffer = std::move(s.group_rename);
  s.group_rename.reset();
  if (!buffer || !s.open_group) return;
  const std::string name(trim(*buffer));
  const std::string old = *s.open_group;
  GroupList groups = *groups_now(s);
  if (name.empty() || name == old || group_exists(groups, name)) return;
  const auto it = std::find_if(groups.begin(), groups.end(), [&](const SamplerGroup& g) { return g.name == old; });
  if (it != groups.end()) {
    it->name = name;
    sampler_publish_lists(sh(s), nullptr, std::make_shared<const GroupList>(std::move(groups)), false);
  }
  change_zones(s, true, [&](ZoneList& zones) {
    for (SamplerZone& z : zones)
      if (z.group == old) z.group = name;
    return true;
  });
  s.worker->request_build(true);
  s.open_group = name;
  if (s.page && std::holds_alternative<GroupPage>(*s.page) && std::get<GroupPage>(*s.page).name == old)
    s.page = GroupPage{name};
}

// ---- parameters -----------------------------------------------------------------------------

bool param_exists(State& s, uint16_t id) { return id < kSamplerParamCount && sh(s).params.find(id) != nullptr; }

// One whole host gesture; a drag of the same id still open ends with it.
void whole_gesture(State& s, uint16_t id, double value) {
  if (!param_exists(s, id)) return;
  s.gestures.begin(sh(s).params, id);
  sampler_set_param(sh(s), id, value);
  s.gestures.end(sh(s).params, id);
}

void assign_lfo_to_param(State& s, uint32_t lfo, uint16_t id) {
  uint8_t target = 0;
  switch (id) {
    case 0: target = 1; break;
    case 1: target = 5; break;
    case 10:
    case 92: target = 3; break;
    case 11:
    case 93: target = 4; break;
    default: return;
  }
  const uint32_t index = std::min<uint32_t>(lfo, 5);
  const uint8_t source = static_cast<uint8_t>(7 + index);
  ParamStore& store = sh(s).params;
  const auto byte = [&](uint32_t pid) {
    const double v = store.get(pid);
    return static_cast<uint8_t>(round_clamped(std::trunc(std::isnan(v) ? 0.0 : v), 0, 255));
  };
  const auto depth = [&](uint32_t k) { return std::abs(store.get(100 + 3 * k)); };
  std::optional<uint32_t> slot;
  for (uint32_t k = 0; k < 6 && !slot; ++k)
    if (byte(98 + 3 * k) == source && byte(99 + 3 * k) == target) slot = k;
  for (uint32_t k = 0; k < 6 && !slot; ++k)
    if (depth(k) <= 0.001) slot = k;
  for (uint32_t k = 0; k < 6 && !slot; ++k)
    if (byte(99 + 3 * k) == target) slot = k;
  const uint32_t k = slot.value_or(0);
  const bool silent = depth(k) <= 0.001;
  whole_gesture(s, static_cast<uint16_t>(98 + 3 * k), source);
  whole_gesture(s, static_cast<uint16_t>(99 + 3 * k), target);
  if (silent) whole_gesture(s, static_cast<uint16_t>(100 + 3 * k), 0.5);
  const auto amount = static_cast<uint16_t>(37 + 9 * index);
  const auto enabled = static_cast<uint16_t>(39 + 9 * index);
  if (std::abs(store.get(amount)) <= 0.001) whole_gesture(s, amount, 1.0);
  if (store.get(enabled) < 0.5) whole_gesture(s, enabled, 1.0);
}

// Every open knob drag and key-map or divider drag ends.
void end_drags(State& s) {
  s.gestures.end_all(sh(s).params);
  s.divider_drag.reset();
  s.divider_grab.reset();
  s.edge_drag.reset();
  s.move_drag.reset();
}

// ---- files ----------------------------------------------------------------------------------

ui::Task<Message> wrap_dialog(ui::Task<FileDialogEvent> task) {
  return std::move(task).map<Message>([](FileDialogEvent e) { return Message{msg::Dialog{std::move(e)}}; });
}

ui::Task<Message> ask_open(State& s, DialogPurpose purpose) {
  if (s.dialog->is_open()) return ui::Task<Message>::none();
  DialogRequest request;
  request.filter = FileFilter{"Sampler instruments", {"sfz", "sf2", "ariax"}};
  auto task = s.dialog->open(std::move(request));
  if (!task) return ui::Task<Message>::none();
  s.dialog_purpose = purpose;
  return wrap_dialog(std::move(*task));
}

ui::Task<Message> ask_export(State& s) {
  if (s.dialog->is_open()) return ui::Task<Message>::none();
  const std::optional<std::string> path = sh(s).report.instrument_path();
  DialogRequest request;
  request.filter = FileFilter{"SFZ instrument", {"sfz"}};
  auto task = s.dialog->open_save(std::move(request), proposed_export_name(path));
  if (!task) return ui::Task<Message>::none();
  s.dialog_purpose = DialogPurpose::Export;
  return wrap_dialog(std::move(*task));
}

void start_export(State& s, fs::path path) {
  std::shared_ptr<SamplerSharedState> shared = s.shared;
  s.worker->post([shared, path = std::move(path)] {
    const SamplerInstrument instrument = instrument_for_export(*shared);
    const Result<void> written = formats::export_sfz(path, instrument);
    shared->report.append_message(written ? "Exported " + path.string() : "Export failed: " + written.error());
  });
}

void start_load_of(State& s, fs::path path, bool import) {
  std::shared_ptr<SamplerSharedState> shared = s.shared;
  // A load still running is stopped and joined first: on the worker, not here.
  s.worker->post([shared, path = std::move(path), import] {
    if (import) {
      start_import(*shared, path.string());
    } else {
      load_instrument(*shared, path.string());
    }
  });
}

ui::Task<Message> dialog_event(State& s, FileDialogEvent event) {
  ::orvane::editor::FileDialog::Step step = s.dialog->update(std::move(event));
  if (step.answer) {
    const DialogPurpose purpose = s.dialog_purpose;
    s.dialog_purpose = DialogPurpose::None;
    if (step.answer->chosen()) {
      switch (purpose) {
        case DialogPurpose::Load: start_load_of(s, step.answer->path, false); break;
        case DialogPurpose::Import: start_load_of(s, step.answer->path, true); break;
        case DialogPurpose::Export: start_export(s, step.answer->path); break;
        case DialogPurpose::None: break;
      }
    }
  }
  return wrap_dialog(std::move(step.task));
}

ui::Task<Message> navigate(State& s, fs::path dir) {
  s.browser_dir = dir;
  const uint64_t generation = ++s.listing_generation;
  return ui::Task<Message>::perform([generation, dir = std::move(dir)]() {
    std::vector<BrowserEntry> entries = list_browser_directory(dir);
    return Message{msg::BrowserListed{generation, dir, std::move(entries)}};
  });
}

void sf2_preset_selected(State& s, const Sf2PresetChoice& choice) {
  const std::optional<std::string> path = sh(s).report.read([&](const LoadReport::Fields& f) {
    const auto& list = f.sf2_presets;
    const bool listed = std::any_of(list.begin(), list.end(), [&](const Sf2PresetChoice& p) {
      return p.name == choice.name && p.preset == choice.preset;
    });
    return listed ? f.instrument_path : std::nullopt;
  });
  if (!path) return;
  std::shared_ptr<SamplerSharedState> shared = s.shared;
  s.worker->post([shared, path = std::move(*path), preset = choice.preset] {
    load_instrument_with_preset(*shared, path, preset);
  });
}

// ---- the embedded sample editor's side -----------------------------------------------------------

EditList zone_edits_of(State& s, uint64_t id) { return sh(s).lists.zone_edits_of(id); }

void store_edits(State& s, uint64_t id, EditList edits) {
  sampler_store_zone_edits(sh(s), id, std::move(edits));
  s.worker->request_build(false);
}

uint64_t sample_frames(State& s, uint64_t id) {
  const SampleRef sample = zone_sample(sh(s), id);
  return sample ? sample->frames : 0;
}

// Loop points and crossfade from the sample editor into the open zone; the
// mode only when `mode` is given.
void write_loop(State& s, std::optional<uint8_t> mode, const std::optional<std::pair<uint64_t, uint64_t>>& range,
                uint64_t crossfade) {
  if (!s.open_zone) return;
  const uint64_t id = *s.open_zone;
  const uint64_t frames = sample_frames(s, id);
  change_zones(s, false, [&](ZoneList& zones) {
    const auto i = zone_position(zones, id);
    if (!i) return false;
    SamplerZone& z = zones[*i];
    const SamplerZone before = z;
    if (mode) z.loop_mode = *mode;
    // Points and crossfade follow the sample editor only while the loop is on.
    if (z.loop_mode != kNoLoop) {
      if (range) {
        const uint64_t end = std::min(range->second, frames);
        if (end > range->first) {
          z.loop_start = range->first;
          z.loop_end = end;
        }
      }
      z.loop_crossfade = crossfade;
    }
    return z.loop_mode != before.loop_mode || z.loop_start != before.loop_start || z.loop_end != before.loop_end ||
           z.loop_crossfade != before.loop_crossfade;
  });
}

std::optional<float> zone_sample_duration(State& s, uint64_t id) {
  const SampleRef sample = zone_sample(sh(s), id);
  if (!sample || sample->frames == 0 || !(sample->sample_rate > 0.0f)) return std::nullopt;
  return static_cast<float>(sample->frames) / sample->sample_rate;
}

ui::Task<Message> play_zone(State& s, bool loop_on) {
  if (!s.open_zone) return ui::Task<Message>::none();
  const std::shared_ptr<const ZoneList> zones = zones_now(s);
  const auto i = zone_position(*zones, *s.open_zone);
  if (!i) return ui::Task<Message>::none();
  const auto [note, velocity] = zone_audition_note((*zones)[*i]);
  const std::optional<float> duration = zone_sample_duration(s, *s.open_zone);
  const uint64_t sequence = s.preview_sequence;
  advance_sequence(s);
  end_held_note(s);
  s.preview_held = note;
  s.pending_note_off = std::pair{sequence, note};
  preview_note_on(sh(s), note, velocity);
  if (!duration || loop_on) return ui::Task<Message>::none();
  const auto wait = std::chrono::duration_cast<ui::Clock::duration>(std::chrono::duration<double>(*duration));
  return ui::Task<Message>::after(wait, Message{msg::PreviewTimeout{note, sequence}});
}

// ---- the update -----------------------------------------------------------------------------------

struct Update {
  State& s;

  ui::Task<Message> operator()(const msg::ParamChanged& m) {
    if (!param_exists(s, m.id)) return {};
    s.gestures.begin(sh(s).params, m.id);
    sampler_set_param(sh(s), m.id, m.value);
    return {};
  }
  ui::Task<Message> operator()(const msg::ParamReleased& m) {
    s.gestures.end(sh(s).params, m.id);
    return {};
  }
  ui::Task<Message> operator()(const msg::ParamReset& m) {
    if (const ParamSpec* row = param_exists(s, m.id) ? sh(s).params.find(m.id) : nullptr)
      whole_gesture(s, m.id, static_cast<float>(row->default_value));
    return {};
  }
  ui::Task<Message> operator()(const msg::ParamToggled& m) {
    whole_gesture(s, m.id, m.on ? 1.0 : 0.0);
    return {};
  }
  ui::Task<Message> operator()(const msg::ParamChosen& m) {
    whole_gesture(s, m.id, m.value);
    return {};
  }
  ui::Task<Message> operator()(const msg::BendRangeChanged& m) {
    const double down = std::min(12000.0, std::max(static_cast<double>(m.down), 0.0));
    const double up = std::min(12000.0, std::max(static_cast<double>(m.up), 0.0));
    s.gestures.begin(sh(s).params, kBendDown);
    sampler_set_param(sh(s), kBendDown, std::isnan(down) ? 0.0 : down);
    s.gestures.begin(sh(s).params, kBendUp);
    sampler_set_param(sh(s), kBendUp, std::isnan(up) ? 0.0 : up);
    s.gestures.end(sh(s).params, kBendDown);
    s.gestures.end(sh(s).params, kBendUp);
    return {};
  }
  ui::Task<Message> operator()(const msg::LfoTargetClicked& m) {
    if (s.mod_assign_source) assign_lfo_to_param(s, *s.mod_assign_source, m.id);
    return {};
  }
  ui::Task<Message> operator()(const msg::ModSourceArmed& m) {
    s.mod_assign_source = s.mod_assign_source == m.lfo ? std::nullopt : std::optional<uint32_t>(m.lfo);
    s.lfo_tab = m.lfo;
    return {};
  }
  ui::Task<Message> operator()(const msg::LfoTabSelected& m) {
    s.lfo_tab = m.index;
    return {};
  }
  ui::Task<Message> operator()(const msg::FilterTabSelected& m) {
    s.filter_tab = m.index;
    return {};
  }
  ui::Task<Message> operator()(const msg::EnvTabSelected& m) {
    s.env_tab = m.index;
    return {};
  }

  ui::Task<Message> operator()(const msg::ZoneListToggled&) {
    if (s.zone_list_shown && s.divider_drag == 0) {
      s.divider_drag.reset();
      s.divider_grab.reset();
    }
    s.zone_list_shown = !s.zone_list_shown;
    return {};
  }
  ui::Task<Message> operator()(const msg::BrowserToggled&) {
    if (s.browser_shown && s.divider_drag == 1) {
      s.divider_drag.reset();
      s.divider_grab.reset();
    }
    s.browser_shown = !s.browser_shown;
    return {};
  }
  ui::Task<Message> operator()(const msg::DividerPressed& m) {
    s.divider_drag = m.side;
    s.divider_grab.reset();
    return {};
  }
  ui::Task<Message> operator()(const msg::DividerDragged& m) {
    if (!s.divider_drag || !std::isfinite(m.x)) return {};
    const bool browser = *s.divider_drag == 1;
    if (!s.divider_grab) s.divider_grab = std::pair{m.x, browser ? s.browser_width : s.zone_list_width};
    const auto [x0, w0] = *s.divider_grab;
    const float d = m.x - x0;
    if (browser) {
      s.browser_width = std::max(w0 - d, 92.0f);
    } else {
      s.zone_list_width = std::max(w0 + d, 220.0f);
    }
    return {};
  }
  ui::Task<Message> operator()(const msg::DividerReleased&) {
    s.divider_drag.reset();
    s.divider_grab.reset();
    return {};
  }

  ui::Task<Message> operator()(msg::BrowserNavigate& m) { return navigate(s, std::move(m.path)); }
  ui::Task<Message> operator()(msg::BrowserListed& m) {
    // An older listing that finishes after a newer request is dropped.
    if (m.generation == s.listing_generation) s.browser_entries = std::move(m.entries);
    return {};
  }
  ui::Task<Message> operator()(msg::FileDragHovered& m) {
    s.dragged_file = std::move(m.path);
    s.hover_key.reset();
    s.hover_velocity.reset();
    s.hover_y.reset();
    return {};
  }
  ui::Task<Message> operator()(msg::LoadPath& m) {
    // Only instrument files load (a sample dropped on the window does not).
    if (!instrument_kind(m.path)) return {};
    start_load_of(s, std::move(m.path), false);
    return {};
  }
  ui::Task<Message> operator()(msg::ImportPath& m) {
    if (!instrument_kind(m.path)) return {};
    start_load_of(s, std::move(m.path), true);
    return {};
  }
  ui::Task<Message> operator()(const msg::LoadPressed&) { return ask_open(s, DialogPurpose::Load); }
  ui::Task<Message> operator()(const msg::ImportPressed&) { return ask_open(s, DialogPurpose::Import); }
  ui::Task<Message> operator()(const msg::ExportPressed&) { return ask_export(s); }
  ui::Task<Message> operator()(const msg::ReloadPressed&) {
    std::shared_ptr<SamplerSharedState> shared = s.shared;
    s.worker->post([shared] { reload_instrument(*shared); });
    return {};
  }
  ui::Task<Message> operator()(const msg::Sf2PresetSelected& m) {
    sf2_preset_selected(s, m.preset);
    return {};
  }
  ui::Task<Message> operator()(const msg::Dialog& m) {
    if (!m.event) return {};
    return dialog_event(s, m.event->event);
  }
  ui::Task<Message> operator()(const msg::Tick&) { return refresh_sample_editor(s); }

  ui::Task<Message> operator()(const msg::CanvasHovered& m) {
    canvas_hovered(s, m);
    return {};
  }
  ui::Task<Message> operator()(const msg::CanvasDropped& m) {
    place_dropped_file(s, m.key, m.velocity);
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneEdgePressed& m) {
    if (const auto id = id_at(s, m.index)) {
      s.page = ZonePage{*id};
      s.edge_drag = EdgeDrag{*id, static_cast<uint8_t>(std::min<uint8_t>(m.edge, 3))};
    }
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneEdgeReleased&) {
    s.edge_drag.reset();
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneBodyPressed& m) {
    if (const auto id = id_at(s, m.index)) {
      s.page = ZonePage{*id};
      s.move_drag = MoveDrag{*id, std::isfinite(m.grab_key) ? m.grab_key : 0.0f,
                             std::isfinite(m.grab_velocity) ? m.grab_velocity : 0.0f};
    }
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneBodyReleased&) {
    s.move_drag.reset();
    return {};
  }

  ui::Task<Message> operator()(const msg::AddPressed& m) {
    m.zone ? add_zone(s) : add_group(s);
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneDragStarted& m) {
    s.dragging_zone = id_at(s, m.index);
    s.drop_target_group.reset();
    // Pressing a zone's row marks it at once, before any drop.
    if (s.dragging_zone) s.page = ZonePage{*s.dragging_zone};
    return {};
  }
  ui::Task<Message> operator()(msg::ZoneDragOverGroup& m) {
    if (s.dragging_zone) s.drop_target_group = std::move(m.group);
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneDropped&) {
    zone_dropped(s);
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneRenameStarted& m) {
    const std::shared_ptr<const ZoneList> zones = zones_now(s);
    if (m.index >= zones->size()) return {};
    s.zone_rename = ZoneRename{(*zones)[m.index].zone_id, (*zones)[m.index].name};
    // The row's input takes the keyboard at once, so typing goes to it.
    return ui::Task<Message>::focus(ui::Id(kZoneRenameInputId));
  }
  ui::Task<Message> operator()(msg::ZoneRenameInput& m) {
    if (s.zone_rename) s.zone_rename->text = std::move(m.text);
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneRenameCommitted&) {
    std::optional<ZoneRename> rename = std::move(s.zone_rename);
    s.zone_rename.reset();
    if (!rename) return {};
    // The name as typed (blanks the user put in stay); a blank name is no
    // name.
    const std::string name = std::move(rename->text);
    if (trim(name).empty()) return {};
    change_zones(s, true, [&](ZoneList& zones) {
      const auto i = zone_position(zones, rename->zone_id);
      if (!i || zones[*i].name == name) return false;
      zones[*i].name = name;
      return true;
    });
    return {};
  }
  ui::Task<Message> operator()(const msg::PageOpened& m) {
    if (const auto* z = std::get_if<ZoneAt>(&m.page)) {
      s.opcode_text = zone_opcode_text(s, z->index);
      const auto id = id_at(s, z->index);
      s.page = id ? std::optional<Page>(ZonePage{*id}) : std::nullopt;
    } else {
      s.opcode_text = group_opcode_text(s, std::get<GroupPage>(m.page).name);
      s.page = std::get<GroupPage>(m.page);
    }
    return {};
  }
  ui::Task<Message> operator()(const msg::PageClosed&) {
    s.page.reset();
    return {};
  }
  ui::Task<Message> operator()(const msg::DeletePressed&) {
    delete_marked(s);
    return {};
  }
  ui::Task<Message> operator()(const msg::Undo&) {
    undo(s);
    return {};
  }
  ui::Task<Message> operator()(const msg::ZoneSelected& m) {
    s.edge_drag.reset();
    s.move_drag.reset();
    const auto id = id_at(s, m.index);
    if (!id) return {};
    if (s.open_zone != id) stop_preview(s);
    s.open_zone = id;
    s.page = ZonePage{*id};
    s.opcode_text = zone_opcode_text(s, m.index);
    return open_sample_editor(s, *id);
  }
  ui::Task<Message> operator()(const msg::ZoneClosed&) {
    close_zone(s);
    s.opcode_text.clear();
    return {};
  }
  ui::Task<Message> operator()(msg::GroupOpened& m) {
    s.dragging_zone.reset();
    s.drop_target_group.reset();
    s.opcode_text = group_opcode_text(s, m.name);
    s.page = GroupPage{m.name};
    s.open_group = std::move(m.name);
    return {};
  }
  ui::Task<Message> operator()(const msg::GroupClosed&) {
    s.open_group.reset();
    s.group_rename.reset();
    s.opcode_text.clear();
    return {};
  }
  ui::Task<Message> operator()(const msg::GroupRenameStarted&) {
    if (s.open_group) s.group_rename = *s.open_group;
    return {};
  }
  ui::Task<Message> operator()(msg::GroupRenameInput& m) {
    if (s.group_rename) s.group_rename = std::move(m.text);
    return {};
  }
  ui::Task<Message> operator()(const msg::GroupRenameCommitted&) {
    group_rename_committed(s);
    return {};
  }

  ui::Task<Message> operator()(const msg::SampleEdit& m) {
    if (!s.open_zone) return {};
    EditList edits = zone_edits_of(s, *s.open_zone);
    edits.push_back(m.action);
    s.zone_redo.erase(*s.open_zone);
    store_edits(s, *s.open_zone, std::move(edits));
    return {};
  }
  ui::Task<Message> operator()(const msg::SampleUndo&) {
    if (!s.open_zone) return {};
    EditList edits = zone_edits_of(s, *s.open_zone);
    if (edits.empty()) return {};
    s.zone_redo[*s.open_zone].push_back(edits.back());
    edits.pop_back();
    store_edits(s, *s.open_zone, std::move(edits));
    return {};
  }
  ui::Task<Message> operator()(const msg::SampleRedo&) {
    if (!s.open_zone) return {};
    const auto it = s.zone_redo.find(*s.open_zone);
    if (it == s.zone_redo.end() || it->second.empty()) return {};
    EditList edits = zone_edits_of(s, *s.open_zone);
    edits.push_back(it->second.back());
    it->second.pop_back();
    if (it->second.empty()) s.zone_redo.erase(it);
    store_edits(s, *s.open_zone, std::move(edits));
    return {};
  }
  ui::Task<Message> operator()(const msg::SampleLoopToggled& m) {
    if (!s.open_zone) return {};
    const std::shared_ptr<const ZoneList> zones = zones_now(s);
    const auto i = zone_position(*zones, *s.open_zone);
    if (!i) return {};
    // On keeps a mode the zone already has (a sustain loop stays one).
    const uint8_t current = (*zones)[*i].loop_mode;
    const uint8_t mode = m.on ? (current != kNoLoop ? current : uint8_t{kLoopContinuous}) : uint8_t{kNoLoop};
    write_loop(s, mode, m.range, m.crossfade);
    return {};
  }
  ui::Task<Message> operator()(const msg::SampleLoopMoved& m) {
    write_loop(s, std::nullopt, m.range, m.crossfade);
    return {};
  }
  ui::Task<Message> operator()(msg::SampleReplaced& m) {
    if (!s.open_zone) return {};
    return ui::Task<Message>::perform([id = *s.open_zone, path = m.path.string()]() {
      const bool decoded = static_cast<bool>(dsp::decode_sample(path));
      return Message{msg::SampleReplaceDecoded{id, path, decoded}};
    });
  }
  ui::Task<Message> operator()(msg::SampleReplaceDecoded& m) {
    if (!m.decoded) return {};
    const bool replaced = change_zones(s, false, [&](ZoneList& zones) {
      const auto i = zone_position(zones, m.zone_id);
      if (!i) return false;
      zones[*i].files = {m.path};
      return true;
    });
    if (!replaced) return {};
    // The edits were made on the sample the zone no longer plays.
    s.zone_redo.erase(m.zone_id);
    store_edits(s, m.zone_id, {});
    return {};
  }
  ui::Task<Message> operator()(const msg::SamplePlay& m) { return play_zone(s, m.loop_on); }
  ui::Task<Message> operator()(const msg::SampleStop&) {
    stop_preview(s);
    return {};
  }

  ui::Task<Message> operator()(const msg::PreviewNoteOn& m) {
    s.pending_note_off.reset();
    advance_sequence(s);
    end_held_note(s);
    s.preview_held = m.note;
    preview_note_on(sh(s), m.note, m.velocity);
    return {};
  }
  ui::Task<Message> operator()(const msg::PreviewNoteOff& m) {
    s.pending_note_off.reset();
    s.preview_held.reset();
    preview_note_off(sh(s), m.note);
    return {};
  }
  ui::Task<Message> operator()(const msg::PreviewTimeout& m) {
    if (s.pending_note_off != std::pair{m.sequence, m.note}) return {};
    s.pending_note_off.reset();
    if (s.preview_held == m.note) end_held_note(s);
    return {};
  }

  ui::Task<Message> operator()(const msg::OutputBusAdded&) {
    add_output_bus(sh(s));
    return {};
  }
  // Removing buses moves zones and rebuilds the instrument: on the worker.
  ui::Task<Message> operator()(const msg::OutputBusesPruned&) {
    std::shared_ptr<SamplerSharedState> shared = s.shared;
    s.worker->post([shared] { remove_unused_output_buses(*shared); });
    return {};
  }
  ui::Task<Message> operator()(const msg::OutputBusRemoved& m) {
    std::shared_ptr<SamplerSharedState> shared = s.shared;
    s.worker->post([shared, bus = m.bus] { remove_output_bus(*shared, bus); });
    return {};
  }
  ui::Task<Message> operator()(msg::OutputBusRenamed& m) {
    rename_output_bus(sh(s), m.bus, std::move(m.name));
    return {};
  }

  ui::Task<Message> operator()(const msg::PointerReleased&) {
    end_drags(s);
    zone_dropped(s);
    return {};
  }
  ui::Task<Message> operator()(const msg::DragCancelled&) {
    end_drags(s);
    s.dragging_zone.reset();
    s.drop_target_group.reset();
    return {};
  }

  ui::Task<Message> operator()(const msg::ZoneDragLeftGroup& m) {
    if (s.drop_target_group == m.group) s.drop_target_group.reset();
    return {};
  }
  // The embedded sample editor (sample_link.h).
  ui::Task<Message> operator()(const msg::SampleEditor& m) {
    if (!m.message) return {};
    return sample_editor_message(s, *m.message, [this](Message inner) { return std::visit(*this, inner); });
  }
  ui::Task<Message> operator()(msg::SampleEditorLoaded& m) {
    sample_editor_loaded(s, m);
    return {};
  }

  // The zone and group pages (zone_page.h, group_page.h).
  template <typename M>
  requires requires(State& st, const M& pm) { zone_page_update(st, pm); }
  ui::Task<Message> operator()(const M& m) {
    zone_page_update(s, m);
    return {};
  }
  template <typename M>
  requires requires(State& st, const M& pm) { group_page_update(st, pm); }
  ui::Task<Message> operator()(const M& m) {
    group_page_update(s, m);
    return {};
  }
  ui::Task<Message> operator()(const msg::Noop&) { return {}; }
};

}  // namespace

// ---- state ---------------------------------------------------------------------------------------

namespace {

// Where the browser opens: the instrument's folder, else the user's home
// (the host's working directory means nothing to the user).
fs::path starting_directory(SamplerSharedState& shared) {
  std::error_code ec;
  if (const std::optional<std::string> path = shared.report.instrument_path(); path && path->starts_with('/')) {
    const fs::path folder = fs::path(*path).parent_path();
    if (fs::is_directory(folder, ec)) return folder;
  }
  if (const std::optional<fs::path> home = user_home(); home && fs::is_directory(*home, ec)) return *home;
  return fs::path("/");
}

}  // namespace

State::State(std::shared_ptr<SamplerSharedState> shared_state, StateOptions options)
    : shared(std::move(shared_state)),
      gestures(shared->params),
      dialog(std::make_unique<::orvane::editor::FileDialog>(std::move(options.dialog_search_path))),
      worker(std::make_unique<EditorWorker>(shared)) {
  browser_dir = options.browser_dir.empty() ? starting_directory(*shared) : std::move(options.browser_dir);
  browser_entries = {BrowserEntry{"..", browser_dir, BrowserEntryKind::Directory}};
}

State::~State() {
  gestures.end_all(shared->params);
  if (preview_held) preview_note_off(*shared, *preview_held);
  worker.reset();
}

ui::Task<Message> sampler_start(State& state) { return navigate(state, state.browser_dir); }

ui::Task<Message> sampler_update(State& state, Message message) {
  forget_vanished_zones(state);
  // Visited as an lvalue, as the sample editor's messages visit it again
  // (one table of handlers for both).
  Update update{state};
  ui::Task<Message> task = std::visit(update, message);
  forget_vanished_zones(state);
  return task;
}

// ---- operations ------------------------------------------------------------------------------------

std::optional<std::size_t> zone_position(const ZoneList& zones, uint64_t zone_id) {
  for (std::size_t i = 0; i < zones.size(); ++i)
    if (zones[i].zone_id == zone_id) return i;
  return std::nullopt;
}

SampleRef zone_sample(SamplerSharedState& shared, uint64_t zone_id) {
  const std::shared_ptr<const SamplerInstrument> built = sampler_built_instrument(shared);
  if (!built) return nullptr;
  for (const InstrumentLayer& layer : built->layers)
    for (const InstrumentGroup& group : layer.groups)
      for (const EngineZone& zone : group.zones)
        if (zone.zone_id == zone_id) return zone.sample;
  return nullptr;
}

std::string unique_zone_name(const ZoneList& zones) {
  std::set<std::string> taken;
  for (const SamplerZone& z : zones) taken.insert(z.name);
  std::string candidate = "New Zone";
  while (taken.count(candidate) != 0) {
    const std::size_t blank = candidate.rfind(' ');
    std::optional<uint64_t> n;
    if (blank != std::string::npos) {
      std::string_view digits = std::string_view(candidate).substr(blank + 1);
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      if (!digits.empty() && digits.size() <= 10 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const uint64_t v = std::stoull(std::string(digits));
        if (v <= std::numeric_limits<uint32_t>::max()) n = v;
      }
    }
    candidate = n ? candidate.substr(0, blank) + " " + std::to_string(*n + 1) : candidate + " 2";
  }
  return candidate;
}

std::string unique_group_name(const GroupList& groups, const ZoneList& zones) {
  const auto taken = [&](const std::string& name) {
    return group_exists(groups, name) ||
           std::any_of(zones.begin(), zones.end(), [&](const SamplerZone& z) { return z.group == name; });
  };
  if (!taken(kNewGroup)) return kNewGroup;
  for (uint64_t k = 2;; ++k) {
    std::string candidate = std::string(kNewGroup) + " " + std::to_string(k);
    if (!taken(candidate)) return candidate;
  }
}

std::pair<uint8_t, uint8_t> free_velocity_range(const ZoneList& zones, uint64_t low, uint64_t high, uint8_t velocity) {
  std::vector<const SamplerZone*> overlapping;
  for (const SamplerZone& z : zones)
    if (z.start_note <= high && z.end_note >= low) overlapping.push_back(&z);
  if (overlapping.empty()) return {0, 127};
  std::stable_sort(overlapping.begin(), overlapping.end(),
                   [](const SamplerZone* a, const SamplerZone* b) { return a->vel_low < b->vel_low; });
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  uint32_t cursor = 0;
  for (const SamplerZone* z : overlapping) {
    if (z->vel_low > cursor) gaps.emplace_back(cursor, z->vel_low - 1u);
    cursor = std::max<uint32_t>(cursor, z->vel_high + 1u);
  }
  if (cursor <= 127) gaps.emplace_back(cursor, 127);
  if (gaps.empty()) return {velocity, velocity};
  const std::pair<uint32_t, uint32_t>* best = nullptr;
  uint32_t best_distance = 0;
  for (const auto& g : gaps) {
    if (g.first <= velocity && velocity <= g.second)
      return {static_cast<uint8_t>(g.first), static_cast<uint8_t>(g.second)};
    const uint32_t d = g.first > velocity ? g.first - velocity : velocity - g.second;
    const bool better = best == nullptr || d < best_distance || (d == best_distance && g.first < best->first);
    if (better) {
      best = &g;
      best_distance = d;
    }
  }
  return {static_cast<uint8_t>(best->first), static_cast<uint8_t>(best->second)};
}

uint32_t drop_zone_width(std::optional<float> hover_y) {
  if (!hover_y) return 1;
  const float y = std::isnan(*hover_y) ? 0.0f : *hover_y;
  const float t = std::clamp(y / 790.0f, 0.0f, 1.0f);
  return static_cast<uint32_t>(round_clamped(static_cast<double>((1.0f - t) * 127.0f + 1.0f), 1, 128));
}

std::pair<uint8_t, uint8_t> zone_audition_note(const SamplerZone& zone) {
  const uint64_t lo = std::min(zone.start_note, zone.end_note);
  const uint64_t hi = std::max(zone.start_note, zone.end_note);
  const uint64_t note = std::min<uint64_t>(std::clamp<uint64_t>(zone.root_key, lo, hi), 127);
  const uint32_t vlo = std::min(zone.vel_low, zone.vel_high);
  const uint32_t vhi = std::max(zone.vel_low, zone.vel_high);
  const uint32_t velocity = vlo + (vhi - vlo) / 2;
  return {static_cast<uint8_t>(note), static_cast<uint8_t>(std::clamp<uint32_t>(velocity, 1, 127))};
}

std::string proposed_export_name(const std::optional<std::string>& instrument_path) {
  if (!instrument_path) return "sampler.sfz";
  fs::path p(*instrument_path);
  p.replace_extension("sfz");
  const std::string name = p.filename().string();
  if (name.empty() || name == ".sfz" || !is_valid_utf8(name)) return "sampler.sfz";
  return name;
}

}  // namespace orvane::sampler::editor
