// The sample player's editor panels (zone list, key map, browser) in a
// headless window laid out as the editor's frame lays them out, against a
// real instance created through the plug-in's factory code and processed on
// the test host's audio thread. Pointer and key events go through the widget
// tree; every message they publish goes through the editor's update (its
// tasks run, their focus moves applied to the tree), then the view is built
// again, as the window's runtime does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor_test_support.h"
#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "host/test_host.h"
#include "plugins/sampler/sampler_instance.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/file_browser.h"
#include "plugins/sampler/editor/key_map.h"
#include "plugins/sampler/editor/zone_list.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/plugin.h"
#include "plugins/sampler/shared_state.h"
#include "ui/executor.h"
#include "ui/interaction.h"
#include "widgets/palette.h"

namespace orvane::sampler::editor::testing {

namespace fs = std::filesystem;
namespace in = ui::input;

// A private directory, removed with everything in it.
struct TempDir : orvane::sampler::testing::ScratchDir {
  explicit TempDir(const std::string& tag) : ScratchDir("sampler_widgets", tag) {}
};

// A mono 16-bit 48 kHz WAV of a 440 Hz sine.
inline void write_wav(const fs::path& path, uint32_t frames = 48000) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(36 + frames * 2);
  f.write("WAVEfmt ", 8);
  u32(16), u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
  f.write("data", 4);
  u32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
    f.write(reinterpret_cast<const char*>(&v), 2);
  }
}

// A message as the tests compare it: its name and payload.
inline std::string describe(const Message& m) {
  auto f = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return std::string(b);
  };
  if (const auto* x = std::get_if<msg::CanvasHovered>(&m))
    return "hovered " + std::to_string(x->key) + " " + std::to_string(x->velocity) + " " + f(x->y);
  if (const auto* x = std::get_if<msg::CanvasDropped>(&m))
    return "dropped " + std::to_string(x->key) + " " + std::to_string(x->velocity);
  if (const auto* x = std::get_if<msg::ZoneEdgePressed>(&m))
    return "edge " + std::to_string(x->index) + " " + std::to_string(x->edge);
  if (const auto* x = std::get_if<msg::ZoneBodyPressed>(&m))
    return "body " + std::to_string(x->index) + " " + f(x->grab_key) + " " + f(x->grab_velocity);
  if (const auto* x = std::get_if<msg::PageOpened>(&m)) {
    if (const auto* z = std::get_if<ZoneAt>(&x->page)) return "page " + std::to_string(z->index);
    return "page " + std::get<GroupPage>(x->page).name;
  }
  if (const auto* x = std::get_if<msg::ZoneSelected>(&m)) return "select " + std::to_string(x->index);
  if (std::holds_alternative<msg::PageClosed>(m)) return "close";
  if (std::holds_alternative<msg::DeletePressed>(m)) return "delete";
  if (const auto* x = std::get_if<msg::PreviewNoteOn>(&m))
    return "note on " + std::to_string(x->note) + " " + std::to_string(x->velocity);
  if (const auto* x = std::get_if<msg::PreviewNoteOff>(&m)) return "note off " + std::to_string(x->note);
  if (std::holds_alternative<msg::PointerReleased>(m)) return "released";
  if (const auto* x = std::get_if<msg::ZoneDragStarted>(&m)) return "drag " + std::to_string(x->index);
  if (const auto* x = std::get_if<msg::ZoneDragOverGroup>(&m)) return "over " + x->group.value_or("(none)");
  if (std::holds_alternative<msg::ZoneDropped>(m)) return "zone dropped";
  if (const auto* x = std::get_if<msg::ZoneDragLeftGroup>(&m)) return "left " + x->group;
  if (const auto* x = std::get_if<msg::ZoneRenameStarted>(&m)) return "rename " + std::to_string(x->index);
  if (const auto* x = std::get_if<msg::ZoneRenameInput>(&m)) return "rename input " + x->text;
  if (std::holds_alternative<msg::ZoneRenameCommitted>(m)) return "rename commit";
  if (const auto* x = std::get_if<msg::GroupOpened>(&m)) return "group " + x->name;
  if (const auto* x = std::get_if<msg::AddPressed>(&m)) return x->zone ? "add zone" : "add group";
  if (const auto* x = std::get_if<msg::BrowserNavigate>(&m)) return "navigate " + x->path.string();
  if (const auto* x = std::get_if<msg::LoadPath>(&m)) return "load " + x->path.string();
  if (const auto* x = std::get_if<msg::FileDragHovered>(&m)) return "pick " + (x->path ? x->path->string() : "");
  if (std::holds_alternative<msg::Undo>(m)) return "undo";
  return "other " + std::to_string(m.index());
}
inline std::vector<std::string> describe(const std::vector<Message>& ms) {
  std::vector<std::string> out;
  for (const Message& m : ms) out.push_back(describe(m));
  return out;
}

// The frame's layout: padding 16, the zone list, the key map in a panel
// (padding 8), the browser, spacing 8; a release anywhere ends every drag.
inline ui::Element<Message> panels_frame(const State& s) {
  using M = Message;
  std::vector<ui::Element<M>> row;
  row.push_back(zone_list_view(s));
  row.push_back(ui::element(ui::Container<M>(key_map_canvas(s))
                                .padding(ui::Padding::all(8))
                                .width(ui::Length::fill())
                                .height(ui::Length::fill())
                                .style(widgets::panel_style())));
  row.push_back(file_browser_view(s));
  auto body = ui::element(
      ui::Container<M>(
          ui::element(ui::Row<M>(std::move(row)).spacing(8).width(ui::Length::fill()).height(ui::Length::fill())))
          .padding(ui::Padding::all(16))
          .width(ui::Length::fill())
          .height(ui::Length::fill()));
  return ui::element(ui::MouseArea<M>(std::move(body)).on_release(msg::PointerReleased{}));
}

// Where the key-map canvas sits in a window of `size` with the panels at
// their widths.
inline ui::Rectangle canvas_bounds(ui::Size size, float zone_list = 220.0f, float browser = 138.0f) {
  const float x = 16.0f + zone_list + 8.0f + 8.0f;
  const float right = size.width - 16.0f - browser - 8.0f - 8.0f;
  return ui::Rectangle{x, 24.0f, right - x, size.height - 24.0f - 24.0f};
}

class SamplerPanels : public orvane::sampler::testing::SamplerInstanceTest {
 protected:
  void release_editor() override {
    tree_.reset();
    state_.reset();
  }

  State& state() {
    if (!state_) {
      StateOptions options;
      options.browser_dir = browser_dir_.empty() ? fs::path("/") : browser_dir_;
      state_ = std::make_unique<State>(sampler_shared_ptr_of(plugin_), std::move(options));
    }
    return *state_;
  }

  // The window at `size`, built from the current state.
  void open(ui::Size size = {1100, 790}) {
    size_ = size;
    renderer_.set_default_text_size(16);
    rebuild();
  }
  void rebuild() {
    ui::UiCache cache = tree_ ? std::move(*tree_).into_cache() : ui::UiCache{};
    tree_.emplace(ui::UiTree<Message>::build(panels_frame(state()), size_, std::move(cache), renderer_));
  }

  // One message through the update, with every message its tasks bring
  // back; focus moves reach the tree.
  void apply(Message m) {
    std::vector<Message> queue;
    queue.push_back(std::move(m));
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i) {
      auto stream = sampler_update(state(), std::move(queue[i])).into_stream();
      if (!stream) continue;
      ui::Executor executor(2);
      ui::Executor::Enter enter(executor);
      for (;;) {
        ui::Poll<ui::Action<Message>> p = ui::block_on_next(*stream);
        if (!p.is_item()) break;
        if (auto* o = std::get_if<ui::OutputAction<Message>>(&*p.item)) queue.push_back(std::move(o->message));
        if (auto* op = std::get_if<ui::OperationAction>(&*p.item); op && tree_) {
          rebuild();
          tree_->operate(renderer_, *op->operation);
        }
      }
    }
    if (tree_) rebuild();
  }

  // One event with the pointer at (x, y); the messages it made, applied.
  std::vector<Message> send(ui::Event e, float x, float y) {
    std::vector<Message> out;
    std::vector<ui::Status> statuses;
    tree_->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer_, clipboard_, out,
                  statuses);
    for (const Message& m : out) apply(m);
    return out;
  }
  std::vector<Message> move(float x, float y) { return send(in::CursorMoved{x, y}, x, y); }
  std::vector<Message> press(float x, float y) {
    return send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y);
  }
  std::vector<Message> release(float x, float y) { return send(in::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y); }
  std::vector<Message> key(in::KeyPressed k, float x = 0, float y = 0) { return send(std::move(k), x, y); }

  // The centre of the first text reading `s`.
  std::optional<ui::Point> find_text(const std::string& s) {
    const ui::Theme theme = ui::Theme::editor();
    tree_->draw(renderer_, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    const ui::RecordedFrame& f = renderer_.frame();
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p); t && f.text(*t) == s)
        return ui::Point{t->bounds.x + t->bounds.width / 2, t->bounds.y + t->bounds.height / 2};
    return std::nullopt;
  }
  std::vector<std::string> shown_texts() {
    const ui::Theme theme = ui::Theme::editor();
    tree_->draw(renderer_, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    std::vector<std::string> out;
    const ui::RecordedFrame& f = renderer_.frame();
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p)) out.emplace_back(f.text(*t));
    return out;
  }
  cairo_surface_t* render(float scale) { return testsupport::render(*tree_, renderer_, size_, scale); }

  // The editor's worker and the instance's loader done, the main thread's
  // host calls made, and two blocks processed so the engine takes what was
  // built.
  void take_instrument() {
    state().worker->wait_idle();
    join_worker(shared());
    state().worker->wait_idle();
    host_.pump_main_thread(plugin_);
    testhost::InputQueue none;
    process(none);
    process(none);
  }

  // Zones as a loader hands them over, each on the same sine.
  struct ZoneSpec {
    uint8_t lo_key, hi_key, lo_vel, hi_vel;
    std::string group = "g";
    std::string name{};
  };
  void install_zones(const std::vector<ZoneSpec>& specs, const std::vector<std::string>& groups = {"g"}) {
    std::vector<float> l(48000);
    for (std::size_t i = 0; i < l.size(); ++i)
      l[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * static_cast<float>(i) / 48000.0f);
    std::vector<float> r = l;
    const SampleRef sample = make_sample(std::move(l), std::move(r), 48000.0f);
    SamplerInstrument inst = default_instrument();
    InstrumentGroup g;
    g.name = "g";
    ZoneList listed;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const ZoneSpec& s = specs[i];
      const std::string name = s.name.empty() ? "z" + std::to_string(i) : s.name;
      EngineZone z = new_engine_zone(name, sample, s.lo_key, s.lo_key, s.hi_key, s.lo_vel, s.hi_vel, {});
      SamplerZone record = new_zone(name, {}, s.lo_key, s.hi_key, s.lo_vel, s.hi_vel, s.group);
      record.root_key = s.lo_key;
      record.zone_id = z.zone_id;
      listed.push_back(record);
      g.zones.push_back(std::move(z));
    }
    inst.layers.front().groups.push_back(std::move(g));
    GroupList group_list;
    for (const std::string& name : groups) {
      SamplerGroup group;
      group.name = name;
      group_list.push_back(group);
    }
    sampler_install_instrument(shared(), std::move(inst), listed, group_list);
  }

  static float rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
  }

  fs::path browser_dir_;
  std::unique_ptr<State> state_;
  ui::Size size_{1100, 790};
  ui::Renderer renderer_;
  ui::Clipboard clipboard_;
  std::optional<ui::UiTree<Message>> tree_;
};

}  // namespace orvane::sampler::editor::testing
