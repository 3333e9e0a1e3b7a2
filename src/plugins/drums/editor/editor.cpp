#include "plugins/drums/editor/editor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/base/utf8.h"
#include "common/framework/param_text.h"
#include "common/framework/resource_dir.h"
#include "common/framework/value_text.h"
#include "plugins/drums/params.h"
#include "plugins/drums/state.h"
#include "ui/map.h"
#include "editor/effect_skeleton.h"
#include "ui/overloaded.h"
#include "ui/pick_list.h"
#include "widgets/common.h"
#include "widgets/fader.h"

namespace orvane::drums {

namespace {

using Message = DrumsEditor::Message;
using M = Message;

constexpr ui::Color kFaderFill = ui::Color::rgb8(41, 102, 163);
constexpr ui::Color kFaderHandle = ui::Color::rgb8(117, 194, 255);
constexpr ui::Color kErrorColour{1.0f, 0.4f, 0.4f, 1.0f};

struct ParamFader {
  uint16_t id;
  float step;  // the fader's resolution (the rows of most are continuous)
};
// The engine's own parameters, in two columns.
constexpr ParamFader kParamFaders[2][4] = {
    {{kMasterGain, 1.0f}, {kHumanizeAmount, 1.0f}, {kRoundRobinMix, 0.01f}, {kBleedAmount, 1.0f}},
    {{kLimiterThreshold, 1.0f}, {kVoiceLimitMax, 1.0f}, {kVoiceLimitRampdown, 0.01f}, {0, 0.0f}},
};

PresetOps preset_ops(const std::shared_ptr<DrumsShared>& shared) {
  return editor::preset_ops_for<&drums_preset_save, &drums_preset_load>(shared);
}

// A gui task as a task of the window: its wait on the runtime's timer queue
// (no thread sleeps, and closing the window drops it at once), then its read.
ui::Task<M> window_task(EditorTask task) {
  auto read = std::make_shared<std::function<float()>>(std::move(task.read));
  auto after = std::make_unique<ui::streams::After<int>>(task.interval, 0);
  return ui::Task<M>::run(
      std::make_unique<ui::streams::Map<int, M>>(std::move(after), [read](int) { return M{LoadProgress{(*read)()}}; }));
}

ui::Task<M> window_task(std::optional<EditorTask> task) {
  return task ? window_task(std::move(*task)) : ui::Task<M>::none();
}

ui::Element<M> text(std::string s, float size) {
  return ui::element(ui::Text<M>(std::move(s)).size(size).line_height(1.3f));
}

// The width of the sections under the kit controls: the window's less its
// padding.
constexpr float kSectionWidth = 456.0f;

// A titled panel of faders, as the other editors group their controls.
ui::Element<M> section(const char* title, ui::Element<M> content) {
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::Container<M>(ui::element(ui::Text<M>(title).size(14).line_height(1.3f)))
                                .padding(ui::Padding{2, 6, 2, 6})
                                .style(widgets::title_chip_style())));
  col.push_back(std::move(content));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(6)))
                         .width(ui::Length::fixed(kSectionWidth))
                         .padding(ui::Padding{6, 8, 8, 8})
                         .style(widgets::panel_style()));
}

}  // namespace

std::string drums_fader_value_text(uint32_t id, double value) {
  const ParamSpec* spec = find_param_row(drums_param_table(), id);
  return spec ? param_display_text(*spec, value) : std::string();
}

std::string drums_progress_text(const DrumsEditorState& state) {
  const float p = std::clamp(std::isfinite(state.load_fraction) ? state.load_fraction : 0.0f, 0.0f, 1.0f);
  const long percent = std::lround(p * 100.0f);
  return std::string(state.download ? "Downloading... " : "Loading... ") + std::to_string(percent) + "%";
}

std::string drums_kit_status_text(const DrumsEditorState& state) {
  if (state.loaded_kit_label) return "Loaded: " + *state.loaded_kit_label + "/" + state.loaded_variation.value_or("-");
  // Kit text first, then the variation: the order every reader takes them in.
  const std::string kit = state.shared->kit_path.get();
  const std::string variation = state.shared->variation.get();
  std::string kit_part = "None";
  if (!kit.empty()) {
    // A pick not loaded yet holds the catalogue label itself.
    std::optional<std::string> label = kit_label_from_path(kit);
    for (const CatalogueKit& k : kit_catalogue())
      if (!label && kit == k.label) label = std::string(k.label);
    kit_part = label.value_or("Unknown");
  }
  return std::string(state.busy != 0 ? "Loading: " : "Kit: ") + kit_part + "/" + (variation.empty() ? "-" : variation);
}

DrumsEditor::DrumsEditor(std::shared_ptr<DrumsShared> shared)
    : DrumsEditor(std::move(shared), download_settings_from_env()) {}

DrumsEditor::DrumsEditor(std::shared_ptr<DrumsShared> shared, DownloadSettings settings)
    : shared_(shared),
      gestures_(shared->params),
      presets_(editor::make_preset_panel(std::string(kPluginKey))),
      settings_(std::move(settings)) {
  std::shared_ptr<DrumEngine> engine = shared->engine;
  auto [kit, first] = drums_gui_new(std::move(shared), std::move(engine));
  kit_ = std::move(kit);
  first_ = std::move(first);
}

ui::Task<Message> DrumsEditor::first_task() {
  std::optional<EditorTask> first = std::move(first_);
  first_.reset();
  return window_task(std::move(first));
}

void DrumsEditor::set_value(uint16_t id, double value) {
  DrumsShared& shared = *shared_;
  gestures_.begin(shared.params, id);
  set_param_from_gui(shared, id, value);
}

ui::Task<Message> DrumsEditor::update(Message m) {
  DrumsShared& shared = *shared_;
  return std::visit(
      ui::overloaded{
          [&](KitSelected& msg) -> ui::Task<M> {
            kit_.kit_label = msg.label;
            shared.kit_path.set(msg.label);
            const std::vector<std::string> offered = kit_variations(msg.label);
            const bool kept =
                kit_.variation && std::find(offered.begin(), offered.end(), *kit_.variation) != offered.end();
            if (!kept && !offered.empty()) kit_.variation = offered.front();
            // The instance records the variation the list shows, kept or not,
            // so that its kit line and its saved state name it too.
            if (kit_.variation) shared.variation.set(*kit_.variation);
            shared.params.notifier.post(HostNotifier::kMarkDirty);
            return ui::Task<M>::none();
          },
          [&](VariationSelected& msg) -> ui::Task<M> {
            kit_.variation = msg.name;
            shared.variation.set(msg.name);
            shared.params.notifier.post(HostNotifier::kMarkDirty);
            return ui::Task<M>::none();
          },
          [&](const LoadKit&) -> ui::Task<M> { return window_task(drums_press_load(kit_, settings_)); },
          [&](const OpenKitFile&) -> ui::Task<M> {
            if (kit_.busy != 0) return ui::Task<M>::none();
            editor::DialogRequest request;
            request.title = "Open drum kit";
            request.filter = editor::FileFilter{"Drum kit", {"xml"}};
            // The current kit's folder, else the downloaded kits, else home.
            std::error_code ec;
            const std::string current = shared.kit_path.get();
            if (!current.empty() && current.front() == '/' &&
                std::filesystem::is_directory(std::filesystem::path(current).parent_path(), ec))
              request.start_dir = std::filesystem::path(current).parent_path();
            else if (const std::optional<std::filesystem::path> kits = kits_dir();
                     kits && std::filesystem::is_directory(*kits, ec))
              request.start_dir = *kits;
            auto opened = dialog_.open(std::move(request));
            if (!opened) return ui::Task<M>::none();
            return std::move(*opened).map<M>([](editor::FileDialogEvent e) { return M{KitDialog{std::move(e)}}; });
          },
          [&](KitDialog& msg) -> ui::Task<M> {
            editor::FileDialog::Step step = dialog_.update(std::move(msg.event));
            std::vector<ui::Task<M>> tasks;
            tasks.push_back(
                std::move(step.task).map<M>([](editor::FileDialogEvent e) { return M{KitDialog{std::move(e)}}; }));
            if (step.answer && step.answer->chosen())
              tasks.push_back(window_task(drums_open_kit_file(kit_, path_to_text(step.answer->path))));
            return ui::Task<M>::batch(std::move(tasks));
          },
          [&](const CancelDownload&) -> ui::Task<M> {
            drums_cancel_download(kit_);
            return ui::Task<M>::none();
          },
          [&](LoadProgress& msg) -> ui::Task<M> { return window_task(drums_load_progress(kit_, msg.value)); },
          [&](BalanceChanged& msg) -> ui::Task<M> {
            set_value(static_cast<uint16_t>(kBalanceFirst + (msg.index < 8 ? msg.index : 0)), msg.value);
            return ui::Task<M>::none();
          },
          [&](editor::ParamChanged& msg) -> ui::Task<M> {
            if (msg.id < kParamCount) set_value(msg.id, msg.value);
            return ui::Task<M>::none();
          },
          [&](editor::ParamReleased& msg) -> ui::Task<M> {
            gestures_.end(shared.params, msg.id);
            return ui::Task<M>::none();
          },
          [&](editor::Preset& msg) -> ui::Task<M> {
            handle_preset_action(presets_, msg.message, preset_ops(shared_));
            return ui::Task<M>::none();
          },
      },
      m);
}

ui::Element<Message> DrumsEditor::fader_cell(uint16_t id, float width, float length, bool from_centre,
                                             std::optional<float> step, std::optional<uint32_t> balance) const {
  const ParamStore& store = shared_->params;
  const ParamSpec* spec = store.find(id);
  const float min = spec ? static_cast<float>(spec->min) : 0.0f;
  const float max = spec ? static_cast<float>(spec->max) : 1.0f;
  const float reset = spec ? static_cast<float>(spec->default_value) : 0.0f;
  const std::string label = spec ? std::string(spec->editor_label()) : std::string();
  const float value = widgets::clamp_value(static_cast<float>(store.get(id)), min, max);
  std::function<M(float)> on_change;
  if (balance) {
    on_change = [index = *balance](float v) { return M{BalanceChanged{index, v}}; };
  } else {
    on_change = [id](float v) { return M{editor::ParamChanged{id, v}}; };
  }
  std::vector<ui::Element<M>> col;
  std::vector<ui::Element<M>> head;
  head.push_back(ui::element(ui::Text<M>(label).size(11).line_height(1.3f).width(ui::Length::fill())));
  head.push_back(ui::element(ui::Text<M>(drums_fader_value_text(id, store.get(id))).size(10).line_height(1.3f)));
  col.push_back(
      ui::element(ui::Row<M>(std::move(head)).width(ui::Length::fixed(length)).align_items(ui::Alignment::Center)));
  col.push_back(ui::element(widgets::HorizontalSlider<M>(value, min, max, reset, std::move(on_change))
                                .step(step)
                                .on_release(M{editor::ParamReleased{id}})
                                .size(length, 12)
                                .colors(kFaderFill, kFaderHandle)
                                .fill_from_start(!from_centre)));
  return ui::element(ui::Column<M>(std::move(col)).spacing(2).width(ui::Length::fixed(width)));
}

ui::Element<Message> DrumsEditor::view() const {
  const DrumsShared& shared = *shared_;
  std::vector<ui::Element<M>> col;
  if (dialog_.chooser_open()) {
    // The window's own file chooser stands in for the desktop's dialog.
    col.push_back(
        ui::map<M>(dialog_.chooser_view(), [](editor::FileDialogEvent e) { return M{KitDialog{std::move(e)}}; }));
    return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(10)))
                           .width(ui::Length::fill())
                           .height(ui::Length::fill())
                           .padding(ui::Padding::all(12)));
  }
  col.push_back(editor::preset_row<M>(presets_));
  // The kit line, and beside it the way to a kit already on disk.
  std::vector<ui::Element<M>> status_row;
  status_row.push_back(
      ui::element(ui::Text<M>(drums_kit_status_text(kit_)).size(12).line_height(1.3f).width(ui::Length::fill())));
  status_row.push_back(ui::element(
      ui::ButtonWidget<M>(text("Open kit file...", 11)).on_press(M{OpenKitFile{}}).padding(ui::Padding{1, 8, 1, 8})));
  col.push_back(ui::element(
      ui::Row<M>(std::move(status_row)).spacing(8).width(ui::Length::fill()).align_items(ui::Alignment::Center)));

  // The kit, its variation and Load side by side, read left to right.
  std::vector<ui::Element<M>> kit_row;
  std::vector<std::string> kits;
  for (const CatalogueKit& k : kit_catalogue()) kits.emplace_back(k.label);
  const ui::Padding field_padding{5, 10, 5, 10};
  kit_row.push_back(
      ui::element(ui::PickList<M, std::string>(
                      std::move(kits), kit_.kit_label, [](std::string s) { return M{KitSelected{std::move(s)}}; },
                      [](const std::string& s) { return s; })
                      .placeholder("Select kit")
                      .width(ui::Length::fixed(170))
                      .line_height(1.3f)
                      .padding(field_padding)));
  std::vector<std::string> variations = kit_.kit_label ? kit_variations(*kit_.kit_label) : std::vector<std::string>{};
  if (!variations.empty()) {
    kit_row.push_back(ui::element(ui::PickList<M, std::string>(
                                      std::move(variations), kit_.variation,
                                      [](std::string s) { return M{VariationSelected{std::move(s)}}; },
                                      [](const std::string& s) { return s; })
                                      .placeholder("Select variation")
                                      .width(ui::Length::fixed(170))
                                      .line_height(1.3f)
                                      .padding(field_padding)));
  } else {
    kit_row.push_back(ui::element(ui::Container<M>(text("No variations available", 12)).width(ui::Length::fixed(170))));
  }
  kit_row.push_back(ui::element(ui::ButtonWidget<M>(text("Load", 16)).on_press(M{LoadKit{}}).padding(field_padding)));
  col.push_back(ui::element(ui::Row<M>(std::move(kit_row)).spacing(8).align_items(ui::Alignment::Center)));

  if (kit_.busy != 0) {
    std::vector<ui::Element<M>> progress;
    progress.push_back(ui::element(
        ui::ProgressBar<M>(0.0f, 1.0f,
                           std::clamp(std::isfinite(kit_.load_fraction) ? kit_.load_fraction : 0.0f, 0.0f, 1.0f))
            .width(ui::Length::fill())
            .height(30)
            .color(kFaderFill)));
    if (kit_.download) {
      std::vector<ui::Element<M>> line;
      line.push_back(
          ui::element(ui::Text<M>(drums_progress_text(kit_)).size(12).line_height(1.3f).width(ui::Length::fill())));
      line.push_back(ui::element(
          ui::ButtonWidget<M>(text("Cancel", 11)).on_press(M{CancelDownload{}}).padding(ui::Padding{1, 8, 1, 8})));
      progress.push_back(ui::element(
          ui::Row<M>(std::move(line)).spacing(8).width(ui::Length::fill()).align_items(ui::Alignment::Center)));
    } else {
      progress.push_back(text(drums_progress_text(kit_), 12));
    }
    col.push_back(ui::element(ui::Column<M>(std::move(progress)).spacing(4).width(ui::Length::fill())));
  } else {
    col.push_back(text("", 12));
  }

  if (std::optional<std::string> error = shared.status_message.get()) {
    col.push_back(ui::element(ui::Text<M>("Error: " + *error).size(11).line_height(1.3f).color(kErrorColour)));
  } else {
    col.push_back(text("", 11));
  }

  auto pair_rows = [&](std::vector<ui::Element<M>> cells) {
    std::vector<ui::Element<M>> rows;
    for (size_t i = 0; i + 1 < cells.size(); i += 2) {
      std::vector<ui::Element<M>> row;
      row.push_back(std::move(cells[i]));
      row.push_back(std::move(cells[i + 1]));
      rows.push_back(ui::element(ui::Row<M>(std::move(row)).spacing(8)));
    }
    return ui::element(ui::Column<M>(std::move(rows)).spacing(6));
  };

  std::vector<ui::Element<M>> balances;
  for (uint32_t i = 0; i < 8; ++i)
    balances.push_back(fader_cell(static_cast<uint16_t>(kBalanceFirst + i), 160, 140, true, 0.01f, i));
  col.push_back(section("Balance", pair_rows(std::move(balances))));

  std::vector<ui::Element<M>> toms;
  for (uint16_t t = 0; t < 4; ++t)
    toms.push_back(fader_cell(static_cast<uint16_t>(kTomPanFirst + t), 160, 140, true, 0.01f, std::nullopt));
  col.push_back(section("Tom Pan", pair_rows(std::move(toms))));

  std::vector<ui::Element<M>> param_columns;
  for (const auto& column : kParamFaders) {
    std::vector<ui::Element<M>> faders;
    for (const ParamFader& f : column)
      if (f.step > 0.0f) faders.push_back(fader_cell(f.id, 180, 170, false, f.step, std::nullopt));
    param_columns.push_back(ui::element(ui::Column<M>(std::move(faders)).spacing(6)));
  }
  col.push_back(section("Parameters", ui::element(ui::Row<M>(std::move(param_columns)).spacing(8))));

  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(10)))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .align_x(ui::Alignment::Center)
                         .padding(ui::Padding::all(12)));
}

void install_drums_editor() { editor::install_editor<DrumsEditor, DrumsShared>(kPluginKey); }

}  // namespace orvane::drums
