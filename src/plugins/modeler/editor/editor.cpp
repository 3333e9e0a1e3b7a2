#include "plugins/modeler/editor/editor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/base/text.h"
#include "common/framework/param_text.h"
#include "common/framework/preset_files.h"
#include "common/framework/value_text.h"
#include "plugins/modeler/presets.h"
#include "plugins/modeler/tone3000/browser_login.h"
#include "plugins/modeler/tone3000/downloads.h"
#include "plugins/modeler/tone3000/session.h"
#include "ui/interaction.h"
#include "ui/map.h"
#include "ui/overloaded.h"
#include "widgets/knob.h"
#include "window/runtime/editor_program.h"
#include "window/runtime/launcher.h"
#include "window/x11/window_record.h"

namespace orvane::modeler {

using M = ModelerEditor::Message;
using Task = ui::Task<M>;
using gui::WorkerGate;

namespace gui {

namespace {

bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

void BrowserTab::clear_results() {
  results.clear();
  pictures.clear();
  picture_paths.clear();
  variations_loading.clear();
  download.reset();
}

std::optional<std::string> tone3000_name_of(const std::optional<std::string>& creator, const std::string& title,
                                            const std::string& variation) {
  std::string_view middle = trim(title);
  while (!middle.empty() && middle.front() == '/') middle.remove_prefix(1);
  while (!middle.empty() && middle.back() == '/') middle.remove_suffix(1);
  middle = trim(middle);
  std::string out;
  for (std::string_view part : {creator ? trim(*creator) : std::string_view{}, middle, trim(variation)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> gear_text(bool amp, bool full_rig, bool pedal, bool outboard) {
  std::string out;
  const std::pair<bool, const char*> parts[] = {
      {amp, "amp"}, {full_rig, "amp-cab"}, {pedal, "pedal"}, {outboard, "outboard"}};
  for (const auto& [on, word] : parts) {
    if (!on) continue;
    if (!out.empty()) out += '_';
    out += word;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string slot_display_text(const std::string& path, const std::string& display_name) {
  if (path.empty()) return {};
  if (!is_blank(display_name)) return display_name;
  return to_valid_utf8(path);
}

uint8_t output_mode_index(double value) {
  const double r = std::isfinite(value) ? std::round(value) : 0.0;
  if (r <= 0.0) return 0;
  return r >= 2.0 ? 2 : 1;
}

std::string filter_header_text(const std::string& caption, const std::vector<TaxonomyEntry>& choices,
                               const std::vector<std::string>& selected) {
  if (selected.empty()) return caption;
  if (selected.size() > 1) return std::to_string(selected.size()) + " selected";
  for (const TaxonomyEntry& c : choices)
    if (c.value == selected.front()) return c.label;
  return selected.front();
}

}  // namespace gui

namespace {

constexpr uint16_t kGate = kNoiseGateActive, kCalibrate = kCalibrateInput, kCalLevel = kInputCalibrationLevel;
constexpr uint16_t kParamCount = kModelerParamCount;
// The worker-gate group of the shown page's picture and variation fetches.
constexpr uint64_t kPageJobs = 1;
// The group of the search running: the next search cancels it, so that a
// stalled one holds no place of the gate.
constexpr uint64_t kSearchJobs = 2;

// The service's page where a user finds the publishable key.
constexpr const char* kKeyPageAddress = "https://www.tone3000.com/settings";

const ui::Padding kButtonPadding{5, 10, 5, 10};

std::vector<gui::ToneResult> to_results(std::vector<tone3000::ToneResult> in) {
  std::vector<gui::ToneResult> out;
  out.reserve(in.size());
  for (tone3000::ToneResult& r : in) {
    gui::ToneResult g;
    g.id = std::move(r.id);
    g.title = std::move(r.name);
    for (tone3000::ToneModel& v : r.models) g.variations.push_back({std::move(v.name), std::move(v.url)});
    g.creator = std::move(r.creator);
    g.picture_url = std::move(r.picture_url);
    out.push_back(std::move(g));
  }
  return out;
}

ui::Element<M> text(std::string s, float size = 16.0f) {
  return ui::element(ui::Text<M>(std::move(s)).size(size).line_height(1.3f));
}

ui::Element<M> row(std::vector<ui::Element<M>> children, float spacing, bool centred = true) {
  return ui::element(ui::Row<M>(std::move(children))
                         .spacing(spacing)
                         .align_items(centred ? ui::Alignment::Center : ui::Alignment::Start));
}

ui::Element<M> column(std::vector<ui::Element<M>> children, float spacing) {
  return ui::element(ui::Column<M>(std::move(children)).spacing(spacing));
}

ui::Element<M> button(std::string label, std::optional<M> press, float size = 16.0f) {
  return ui::element(
      ui::ButtonWidget<M>(text(std::move(label), size)).on_press_maybe(std::move(press)).padding(kButtonPadding));
}

ui::Element<M> checkbox(std::string label, bool on, std::function<M(bool)> f) {
  return ui::element(ui::checkbox<M>(std::move(label), on, std::move(f)).size(16).spacing(8));
}

ui::ButtonStyle plain_button_style(const ui::Theme& theme, ui::ControlStatus status) {
  ui::ButtonStyle s = ui::button_style::primary(theme, status);
  s.background = ui::Color::transparent();
  s.border.width = 0.0f;
  return s;
}

ui::ButtonStyle accent_text_button_style(const ui::Theme& theme, ui::ControlStatus status) {
  ui::ButtonStyle s = ui::button_style::primary(theme, status);
  s.text_color = s.background;
  s.text_color.a = 1.0f;
  s.background = ui::Color::transparent();
  s.border.width = 0.0f;
  return s;
}

ui::ContainerStyle dark_card_style() {
  return {ui::Color{0.08f, 0.08f, 0.10f, 1.0f},
          {ui::Color{0.2f, 0.2f, 0.24f, 1.0f}, 1.0f, ui::Radius::all(4)},
          std::nullopt};
}

}  // namespace

// ---------------------------------------------------------------- state

ModelerEditor::ModelerEditor(std::shared_ptr<ModelerShared> shared, std::optional<std::string> dialog_search_path)
    : presets(editor::make_preset_panel(std::string(kPluginKey))),
      shared_(std::move(shared)),
      gestures_(shared_->params),
      dialog_(std::move(dialog_search_path)),
      gate_(WorkerGate::make(shared_->jobs)) {
  Result<tone3000::OAuthSession> session = tone3000::load_oauth_session();
  if (session) {
    if (!gui::is_blank(session->client_id) || !gui::is_blank(session->redirect_uri)) client_id = session->client_id;
  } else {
    error = session.error();
  }
  if (!error) error = shared_->status_text.get();
}

ModelerEditor::~ModelerEditor() {
  if (gate_) gate_->close();
}

void ModelerEditor::end_gestures() { gestures_.end_all(shared_->params); }

gui::SearchFilters ModelerEditor::selected_filters() const {
  return gui::SearchFilters{filter_selected[0], filter_selected[1], filter_selected[2]};
}

ui::Task<M> ModelerEditor::token_task() {
  return gui::gate_task<M>(
      gate_, [] { return M{gui::TokenChecked{tone3000::has_access_token()}}; }, M{gui::TokenChecked{false}});
}

ui::Task<M> ModelerEditor::boot_task() {
  std::vector<Task> tasks;
  tasks.push_back(token_task());
  tasks.push_back(refresh_cards());
  return Task::batch(std::move(tasks));
}

ui::Task<M> ModelerEditor::filters_task() {
  return gui::gate_task<M>(
      gate_,
      [] {
        Result<tone3000::Taxonomies> r = tone3000::filter_lists_job();
        gui::FiltersLoaded out;
        if (r)
          out.lists = std::move(*r);
        else
          out.failure = r.error();
        return M{std::move(out)};
      },
      M{gui::FiltersLoaded{std::nullopt, "Failed to load Tone3000 filters: no thread could be started"}});
}

void ModelerEditor::refresh_error_from_engine() {
  error = shared_->status_text.get();
  status.reset();
}

void ModelerEditor::forget_login() {
  error.reset();
  Result<std::filesystem::path> dir = tone3000::config_dir();
  if (!dir) {
    error = dir.error();
    return;
  }
  const std::filesystem::path file = *dir / tone3000::kSessionFileName;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    error = "Failed to delete Tone3000 OAuth config '" + to_valid_utf8(file.string()) + "': " + std::strerror(errno);
    return;
  }
  logged_in = false;
  client_id.clear();
  for (auto& c : filter_choices) c.clear();
  for (auto& s : filter_selected) s.clear();
  creator_query.clear();
  filters_loading = false;
  filters_error.reset();
}

ui::Task<M> ModelerEditor::search(bool is_ir, bool reset_page) {
  gui::BrowserTab& shown = tab(is_ir);
  gui::BrowserTab& other = tab(!is_ir);
  // Both tabs are emptied, so what the shown pages' rows still fetch is of no
  // use: stalled, it would keep the new search waiting behind it.
  gate_->cancel_group(kPageJobs);
  gate_->cancel_group(kSearchJobs);
  const uint64_t serial = ++search_serial;
  std::string query(gui::trim(shown.query));
  shown.clear_results();
  if (reset_page) shown.page = 1;
  shown.total_pages = 0;
  other.clear_results();
  other.page = 1;
  other.total_pages = 0;
  status = is_ir ? (own_tones ? "Loading your IRs..." : "Searching IR...")
                 : (own_tones ? "Loading your NAMs..." : "Searching NAM...");
  error.reset();
  tone3000::SearchJobInput input;
  input.query = std::move(query);
  input.filters = selected_filters();
  if (!is_ir) input.gear = gui::gear_text(gear_amp, gear_full_rig, gear_pedal, gear_outboard);
  input.page = shown.page;
  input.mine = own_tones;
  return gui::gate_task<M>(
      gate_,
      [input = std::move(input), is_ir, serial]() mutable -> M {
        Result<tone3000::ResultPage> page =
            is_ir ? tone3000::ir_search_job(std::move(input)) : tone3000::nam_search_job(std::move(input));
        if (!page) return M{gui::SearchFailed{is_ir, page.error(), serial}};
        return M{
            gui::ResultsLoaded{is_ir, to_results(std::move(page->results)), page->page, page->total_pages, serial}};
      },
      M{gui::SearchFailed{is_ir, "Failed to search Tone3000: no thread could be started", serial}},
      WorkerGate::OnClose::Abandon, kSearchJobs);
}

ui::Task<M> ModelerEditor::results_loaded(gui::ResultsLoaded m) {
  std::vector<Task> tasks;
  const float scale = picture_scale_;
  for (size_t i = 0; i < m.results.size(); ++i) {
    const gui::ToneResult& r = m.results[i];
    if (!r.picture_url) continue;
    tasks.push_back(gui::gate_task<M>(
        gate_,
        [is_ir = m.ir, i, id = r.id, url = *r.picture_url, scale]() -> M {
          gui::PictureLoaded out{is_ir, i, id, nullptr, std::nullopt, std::nullopt};
          Result<gui::FetchedPicture> p = gui::fetch_result_picture(url, id, scale);
          if (p) {
            out.image = std::move(p->image);
            out.cached_path = std::move(p->cached_path);
          } else {
            out.failure = p.error();
          }
          return M{std::move(out)};
        },
        M{gui::PictureLoaded{m.ir, i, r.id, nullptr, std::nullopt, std::string("no thread could be started")}},
        WorkerGate::OnClose::Abandon, kPageJobs));
  }
  for (size_t i = 0; i < m.results.size(); ++i) {
    const tone3000::AssetKind kind = m.ir ? tone3000::AssetKind::Ir : tone3000::AssetKind::Nam;
    tasks.push_back(gui::gate_task<M>(
        gate_,
        [is_ir = m.ir, i, id = m.results[i].id, kind]() -> M {
          std::vector<gui::ToneVariation> list;
          for (tone3000::ToneModel& v : tone3000::models_job({id, kind}))
            list.push_back({std::move(v.name), std::move(v.url)});
          return M{gui::VariationsLoaded{is_ir, i, id, std::move(list)}};
        },
        M{gui::VariationsLoaded{m.ir, i, m.results[i].id, {}}}, WorkerGate::OnClose::Abandon, kPageJobs));
  }
  gui::BrowserTab& t = tab(m.ir);
  const size_t n = m.results.size();
  t.pictures.assign(n, nullptr);
  t.picture_paths.assign(n, std::nullopt);
  t.variations_loading.assign(n, true);
  t.results = std::move(m.results);
  t.page = m.page;
  t.total_pages = m.total_pages;
  status.reset();
  return Task::batch(std::move(tasks));
}

ui::Task<M> ModelerEditor::download(gui::Download m) {
  const std::string reference(gui::trim(m.reference));
  if (reference.empty()) {
    error = m.ir ? "Tone3000 IR variation reference is empty" : "Tone3000 NAM variation reference is empty";
    return Task::none();
  }
  tab(m.ir).download = reference;
  status = m.ir ? "Downloading IR..." : "Downloading NAM...";
  error.reset();
  tone3000::DownloadJob job{reference, m.display_name, m.picture_path, m.tone3000_name, shared_};
  const bool is_ir = m.ir;
  return gui::gate_task<M>(
      gate_,
      [job = std::move(job), is_ir]() mutable -> M {
        // The worker holds the shared state until the load is done.
        if (is_ir)
          tone3000::download_ir_job(std::move(job));
        else
          tone3000::download_model_job(std::move(job));
        return M{gui::DownloadFinished{is_ir}};
      },
      M{gui::DownloadFinished{is_ir}}, WorkerGate::OnClose::RunOn);
}

ui::Task<M> ModelerEditor::refresh_cards() {
  std::vector<Task> tasks;
  for (bool is_ir : {false, true}) {
    gui::CardPicture& card = cards[is_ir ? 1 : 0];
    const std::string loaded = is_ir ? shared_->ir_path.get() : shared_->model_path.get();
    const std::string path = is_ir ? shared_->ir_picture_path.get() : shared_->model_picture_path.get();
    std::optional<gui::CardPictureKey> key;
    if (!loaded.empty() && !path.empty()) key = gui::card_picture_key(path);
    if (!key && !loaded.empty() && !path.empty()) key = gui::CardPictureKey{path, 0, 0};  // missing: no picture
    if (key == card.key) continue;
    card.key = key;
    card.image = nullptr;
    if (!key || (key->size == 0 && key->mtime_ns == 0)) continue;
    tasks.push_back(gui::gate_task<M>(
        gate_,
        [is_ir, key = *key]() -> M {
          return M{gui::CardPictureRead{is_ir, key, gui::read_card_picture(key.path)}};
        },
        M{gui::CardPictureRead{is_ir, *key, nullptr}}));
  }
  return Task::batch(std::move(tasks));
}

ui::Task<M> ModelerEditor::dialog_event(editor::FileDialogEvent e) {
  editor::FileDialog::Step step = dialog_.update(std::move(e));
  std::vector<Task> tasks;
  tasks.push_back(std::move(step.task).map<M>([](editor::FileDialogEvent x) { return M{gui::Dialog{std::move(x)}}; }));
  if (step.answer && step.answer->chosen()) {
    const std::string path = to_valid_utf8(step.answer->path.string());
    // A model can take seconds to read and build: on a worker, and it runs on
    // when the window goes, landing in the slot.
    tasks.push_back(gui::gate_task<M>(
        gate_,
        [shared = shared_, path, is_ir = dialog_ir_]() -> M {
          if (is_ir)
            load_ir(*shared, path, true);
          else
            load_model(*shared, path, true);
          return M{gui::FileLoaded{}};
        },
        M{gui::FileLoaded{}}, WorkerGate::OnClose::RunOn));
  }
  return Task::batch(std::move(tasks));
}

ui::Task<M> ModelerEditor::preset(const PresetMessage& m) {
  const PresetOps ops = editor::preset_ops_for<modeler_save_preset, modeler_load_preset>(shared_);
  if (std::holds_alternative<preset_message::Load>(m)) {
    std::optional<PresetLoadJob> job = begin_preset_load(presets, preset_loading_, ops);
    if (!job) return Task::none();
    M refused{gui::PresetLoaded{job->stem, std::string("no thread could be started")}};
    // A preset reloads both slots, which may read and build a model.
    return gui::gate_task<M>(
        gate_,
        [job = std::move(*job)]() -> M {
          return M{gui::PresetLoaded{job.stem, job.run()}};
        },
        std::move(refused), WorkerGate::OnClose::RunOn);
  }
  handle_preset_action(presets, m, ops);
  return Task::none();
}

ui::Task<M> ModelerEditor::update(Message m) {
  std::vector<Task> tasks;
  tasks.push_back(dispatch(std::move(m)));
  tasks.push_back(refresh_cards());
  return Task::batch(std::move(tasks));
}

ui::Task<M> ModelerEditor::dispatch(Message m) {
  ParamStore& store = shared_->params;
  Task task;
  std::visit(
      ui::overloaded{
        [&](editor::ParamChanged& msg) {
    if (msg.id < kParamCount && std::isfinite(msg.value)) gestures_.changed(store, msg.id, msg.value);
        },
        [&](editor::ParamReleased& msg) {
    if (msg.id < kParamCount) gestures_.end(store, msg.id);
        },
        [&](gui::ParamToggled& msg) {
    if (msg.id < kParamCount) editor::choice_selected(store, msg.id, msg.on ? 1.0 : 0.0);
        },
        [&](gui::OutputModeSelected& msg) {
    editor::choice_selected(store, kOutputMode, std::min<double>(msg.index, 2));
        },
        [&](gui::ParamPicked& msg) {
    if (msg.id >= kParamCount || !std::isfinite(msg.value)) return;
    editor::choice_selected(store, msg.id, msg.value);
    if (msg.id == kBassMode) bass_mode_menu_open = false;
    if (msg.id == kTrebleMode) treble_mode_menu_open = false;
        },
        [&](editor::Preset& msg) {
    task = preset(msg.message);
        },
        [&](const editor::Tick&) {
    // A host value, a state load or a finished load: the view rebuilt
    // after this shows it, and the cards check their pictures.
        },
        [&]<typename T>(T&)
            requires std::is_same_v<T, gui::PickNamFile> || std::is_same_v<T, gui::PickIrFile>
        {
          const bool is_ir = std::is_same_v<T, gui::PickIrFile>;
          editor::DialogRequest request;
          request.filter = is_ir ? editor::FileFilter{"Impulse response", {"wav"}}
                                 : editor::FileFilter{"NAM model", {"nam"}};
          auto opened = dialog_.open(std::move(request));
          if (!opened) return;  // one dialog at a time
          dialog_ir_ = is_ir;
          task = std::move(*opened).map<M>([](editor::FileDialogEvent e) {
    return M{gui::Dialog{std::move(e)}}; });
}
, [&](gui::Dialog& msg) { task = dialog_event(std::move(msg.event)); },
    [&](const gui::FileLoaded&) { refresh_error_from_engine(); },
    [&](const gui::ClearNam&) {
      clear_model(*shared_, true);
      refresh_error_from_engine();
    },
    [&](const gui::ClearIr&) {
      clear_ir(*shared_, true);
      refresh_error_from_engine();
    },
    [&](gui::QueryChanged& msg) {
      tab(msg.ir).query = std::move(msg.text);
      tab(msg.ir).page = 1;
    },
    [&](gui::Search& msg) { task = search(msg.ir, true); },
    [&](gui::PageStep& msg) {
      gui::BrowserTab& t = tab(msg.ir);
      if (msg.next) {
        ++t.page;
      } else {
        if (t.page < 2) return;
        --t.page;
      }
      task = search(msg.ir, false);
    },
    [&](gui::TabSelected& msg) { ir_tab = msg.ir; },
    [&](gui::OwnTonesToggled& msg) {
      if (msg.own == own_tones) return;
      own_tones = msg.own;
      task = search(ir_tab, true);
    },
    [&](gui::GearToggled& msg) {
      switch (msg.gear) {
        case gui::Gear::Amp: gear_amp = msg.on; break;
        case gui::Gear::FullRig: gear_full_rig = msg.on; break;
        case gui::Gear::Pedal: gear_pedal = msg.on; break;
        case gui::Gear::Outboard: gear_outboard = msg.on; break;
      }
    },
    [&](gui::ResultsLoaded& msg) {
      if (msg.serial != search_serial) return;
      task = results_loaded(std::move(msg));
    },
    [&](gui::SearchFailed& msg) {
      if (msg.serial != search_serial) return;
      status.reset();
      error = std::move(msg.text);
    },
    [&](gui::PictureLoaded& msg) {
      gui::BrowserTab& t = tab(msg.ir);
      if (msg.index >= t.results.size() || t.results[msg.index].id != msg.tone_id || !msg.image) return;
      if (msg.index < t.pictures.size()) t.pictures[msg.index] = std::move(msg.image);
      if (msg.index < t.picture_paths.size()) t.picture_paths[msg.index] = std::move(msg.cached_path);
    },
    [&](gui::VariationsLoaded& msg) {
      gui::BrowserTab& t = tab(msg.ir);
      if (msg.index >= t.results.size() || t.results[msg.index].id != msg.tone_id) return;
      t.results[msg.index].variations = std::move(msg.variations);
      if (msg.index < t.variations_loading.size()) t.variations_loading[msg.index] = false;
    },
    [&](gui::FiltersLoaded& msg) {
      filters_loading = false;
      if (msg.lists) {
        filter_choices[0] = std::move(msg.lists->tags);
        filter_choices[1] = std::move(msg.lists->makes);
        filter_choices[2] = std::move(msg.lists->users);
        filters_error.reset();
      } else {
        filters_error = std::move(msg.failure);
      }
    },
    [&](gui::FilterMenuToggled& msg) {
      bool& open = filter_menu_open[static_cast<size_t>(msg.filter)];
      open = !open;
    },
    [&](gui::FilterToggled& msg) {
      std::vector<std::string>& sel = filter_selected[static_cast<size_t>(msg.filter)];
      if (msg.checked) {
        if (std::find(sel.begin(), sel.end(), msg.value) == sel.end()) sel.push_back(std::move(msg.value));
      } else {
        sel.erase(std::remove(sel.begin(), sel.end(), msg.value), sel.end());
      }
    },
    [&](gui::FilterCleared& msg) {
      filter_selected[static_cast<size_t>(msg.filter)].clear();
      filter_menu_open[static_cast<size_t>(msg.filter)] = false;
    },
    [&](gui::CreatorQueryChanged& msg) { creator_query = std::move(msg.text); },
    [&](const gui::SearchCreators&) {
      filters_loading = true;
      filters_error.reset();
      task = gui::gate_task<M>(
          gate_,
          [query = std::string(gui::trim(creator_query))]() -> M {
            Result<std::vector<gui::TaxonomyEntry>> r = tone3000::creator_search_job(query);
            gui::CreatorsFound out;
            if (r)
              out.list = std::move(*r);
            else
              out.failure = r.error();
            return M{std::move(out)};
          },
          M{gui::CreatorsFound{std::nullopt, "Failed to search Tone3000 creators: no thread could be started"}});
    },
    [&](gui::CreatorsFound& msg) {
      filters_loading = false;
      if (msg.list) {
        filter_choices[2] = std::move(*msg.list);
        filters_error.reset();
      } else {
        filters_error = std::move(msg.failure);
      }
    },
    [&](gui::Download& msg) { task = download(std::move(msg)); },
    [&](const gui::DownloadFinished&) { refresh_error_from_engine(); },
    [&](gui::ClientIdChanged& msg) {
      if (!gui::is_blank(msg.text))
        client_id = std::move(msg.text);
      else
        forget_login();
    },
    [&](const gui::OAuthLogin&) {
      status = "OAuth Browser Login in progress...";
      error.reset();
      task = gui::gate_task<M>(
          gate_,
          [id = client_id, shared = shared_]() -> M {
            tone3000::oauth_login_job(id, shared);
            return M{gui::OAuthLoginFinished{}};
          },
          M{gui::OAuthLoginFinished{}}, WorkerGate::OnClose::RunOn);
    },
    [&](const gui::OAuthLoginFinished&) {
      refresh_error_from_engine();
      task = token_task();
    },
    [&](gui::TokenChecked& msg) {
      logged_in = msg.has_token;
      if (logged_in) {
        filters_loading = true;
        filters_error.reset();
        task = filters_task();
      }
    },
    [&](const gui::OpenKeyPage&) {
      task = gui::gate_task<M>(
          gate_,
          [shared = shared_]() -> M {
            tone3000::open_settings_page_job(shared);
            return M{gui::KeyPageOpened{}};
          },
          M{gui::KeyPageOpened{}}, WorkerGate::OnClose::RunOn);
    },
    [&](const gui::KeyPageOpened&) { refresh_error_from_engine(); },
    [&](const gui::SettingsToggled&) { settings_open = !settings_open; },
    [&](gui::ModeMenuToggled& msg) {
      bool& open = msg.treble ? treble_mode_menu_open : bass_mode_menu_open;
      open = !open;
    },
    [&](gui::PresetLoaded& msg) { finish_preset_load(presets, preset_loading_, msg.stem, msg.error); },
    [&](gui::CardPictureRead& msg) {
      gui::CardPicture& card = cards[msg.ir ? 1 : 0];
      if (card.key == msg.key) card.image = std::move(msg.image);
    },
}  // namespace orvane::modeler
,
      m);
return task;
}

// ---------------------------------------------------------------- view

ui::Element<M> ModelerEditor::eq_band_knob(uint16_t id, uint16_t mode_id, bool open, bool treble) const {
  const ParamSpec* spec = shared_->params.find(id);
  const std::string label(spec->editor_label());
  const float lo = static_cast<float>(spec->min), hi = static_cast<float>(spec->max);
  const float value = static_cast<float>(shared_->params.get(id));
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(
      ui::Text<M>(label).size(11).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center)));
  col.push_back(
      ui::element(widgets::Knob<M>(widgets::clamp_value(value, lo, hi), lo, hi, static_cast<float>(spec->default_value),
                                   [id](float v) {
                                     return M{editor::ParamChanged{id, v}};
                                   })
                      .step(0.1f)
                      .on_release(M{editor::ParamReleased{id}})
                      .on_right_click(M{gui::ModeMenuToggled{treble}})
                      .look(editor::cell_knob_look())
                      .size(41, 41)));
  col.push_back(ui::element(ui::Text<M>(param_display_text(*spec, shared_->params.get(id)))
                                .size(10)
                                .line_height(1.3f)
                                .width(ui::Length::fill())
                                .align_x(ui::TextAlign::Center)));
  float width = editor::kKnobCellWidth;
  if (open) {
    const bool band = shared_->params.get(mode_id) >= 0.5;
    std::vector<std::string> options{"Shelf", "Band EQ"};
    col.push_back(ui::element(ui::PickList<M, std::string>(
                                  options, std::optional<std::string>(band ? "Band EQ" : "Shelf"),
                                  [mode_id](const std::string& s) {
                                    return M{gui::ParamPicked{mode_id, s == "Band EQ" ? 1.0f : 0.0f}};
                                  },
                                  [](const std::string& s) { return s; })
                                  .placeholder("Mode")
                                  .width(ui::Length::fixed(84))
                                  .text_size(11)
                                  .line_height(1.3f)
                                  .padding(ui::Padding{5, 8, 5, 8})));
    width = 84;
  }
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(width))
          .align_x(ui::Alignment::Center)
          .padding(ui::Padding::all(2)));
}

ui::Element<M> ModelerEditor::knob_row() const {
  ParamStore& store = shared_->params;
  auto knob = [&](uint16_t id) {
    const ParamSpec& spec = *store.find(id);
    const float v = static_cast<float>(store.get(id));
    return editor::knob_cell<M>(
        std::string(spec.editor_label()), param_display_text(spec, store.get(id)), v, editor::linear_knob_range(spec),
        [id](float x) {
          return M{editor::ParamChanged{id, x}};
        },
        id);
  };
  std::vector<ui::Element<M>> r;
  r.push_back(knob(kInput));
  r.push_back(knob(kThreshold));
  r.push_back(eq_band_knob(kBass, kBassMode, bass_mode_menu_open, false));
  r.push_back(knob(kMiddle));
  r.push_back(eq_band_knob(kTreble, kTrebleMode, treble_mode_menu_open, true));
  r.push_back(knob(kOutput));
  r.push_back(knob(kCalLevel));
  r.push_back(ui::element(ui::Container<M>(text("")).width(ui::Length::fill())));
  r.push_back(ui::element(ui::ButtonWidget<M>(text("\xE2\x9A\x99", 18))
                              .on_press(M{gui::SettingsToggled{}})
                              .padding(kButtonPadding)
                              .style(accent_text_button_style)));
  return ui::element(ui::Row<M>(std::move(r)).spacing(12).align_items(ui::Alignment::Start).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::slot_card(bool is_ir) const {
  const std::string path = is_ir ? shared_->ir_path.get() : shared_->model_path.get();
  const std::string name = is_ir ? shared_->ir_display_name.get() : shared_->model_display_name.get();
  const std::optional<std::string> caption =
      is_ir ? shared_->ir_tone3000_name.get() : shared_->model_tone3000_name.get();
  const bool loaded = !path.empty();
  const ui::ImageHandle& picture = cards[is_ir ? 1 : 0].image;
  ui::Element<M> content = [&]() -> ui::Element<M> {
    if (!loaded) return text(is_ir ? "IR" : "NAM", 14);
    if (picture) return ui::element(ui::ImageWidget<M>(picture).width(ui::Length::fill()).height(ui::Length::fill()));
    return ui::element(ui::Text<M>(gui::slot_display_text(path, name))
                           .size(14)
                           .line_height(1.3f)
                           .width(ui::Length::fill())
                           .align_x(ui::TextAlign::Center));
  }();
  ui::Element<M> card = ui::element(ui::Container<M>(std::move(content))
                                        .width(ui::Length::fixed(gui::kCardWidth))
                                        .height(ui::Length::fixed(gui::kCardHeight))
                                        .padding(ui::Padding::all(6))
                                        .center()
                                        .style(dark_card_style()));
  ui::Element<M> pressed = ui::element(ui::ButtonWidget<M>(std::move(card))
                                           .on_press(is_ir ? M{gui::PickIrFile{}} : M{gui::PickNamFile{}})
                                           .padding(ui::Padding::all(0))
                                           .style(plain_button_style));
  ui::Element<M> area =
      ui::element(ui::MouseArea<M>(std::move(pressed)).on_right_press(is_ir ? M{gui::ClearIr{}} : M{gui::ClearNam{}}));
  if (!caption || caption->empty()) return area;
  std::vector<ui::Element<M>> col;
  col.push_back(std::move(area));
  col.push_back(
      ui::element(ui::Text<M>(*caption).size(11).line_height(1.3f).width(ui::Length::fixed(gui::kCardWidth))));
  return column(std::move(col), 2);
}

ui::Element<M> ModelerEditor::filter_drop_down(gui::Filter f, const char* caption) const {
  const size_t k = static_cast<size_t>(f);
  const std::vector<gui::TaxonomyEntry>& choices = filter_choices[k];
  const std::vector<std::string>& selected = filter_selected[k];
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::ButtonWidget<M>(text(gui::filter_header_text(caption, choices, selected)))
                                .on_press(M{gui::FilterMenuToggled{f}})
                                .width(ui::Length::fill())
                                .padding(kButtonPadding)));
  if (filter_menu_open[k]) {
    std::vector<ui::Element<M>> panel;
    if (f == gui::Filter::Creators) {
      std::vector<ui::Element<M>> search_row;
      search_row.push_back(
          ui::element(ui::TextInput<M>("Search creators", creator_query)
                          .on_input([](std::string t) { return M{gui::CreatorQueryChanged{std::move(t)}}; })
                          .on_submit(M{gui::SearchCreators{}})
                          .width(ui::Length::fill())
                          .padding(ui::Padding::all(5))
                          .line_height(1.3f)));
      search_row.push_back(button("Search", M{gui::SearchCreators{}}));
      panel.push_back(row(std::move(search_row), 4));
    }
    panel.push_back(checkbox(caption, selected.empty(), [f](bool) { return M{gui::FilterCleared{f}}; }));
    for (const gui::TaxonomyEntry& c : choices) {
      const bool on = std::find(selected.begin(), selected.end(), c.value) != selected.end();
      std::string label = c.count != 0 ? c.label + " (" + std::to_string(c.count) + ")" : c.label;
      panel.push_back(checkbox(std::move(label), on, [f, value = c.value](bool checked) {
        return M{gui::FilterToggled{f, value, checked}};
      }));
    }
    col.push_back(ui::element(
        ui::Container<M>(column(std::move(panel), 4)).width(ui::Length::fill()).padding(ui::Padding::all(4))));
  }
  return ui::element(ui::Column<M>(std::move(col)).spacing(4).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::result_row(const gui::ToneResult& r, size_t index) const {
  const gui::BrowserTab& t = tab(ir_tab);
  std::vector<ui::Element<M>> cells;
  const ui::ImageHandle picture = index < t.pictures.size() ? t.pictures[index] : nullptr;
  const ui::Length side = ui::Length::fixed(static_cast<float>(gui::kResultPictureSide));
  if (picture)
    cells.push_back(ui::element(ui::ImageWidget<M>(picture).width(side).height(side)));
  else
    cells.push_back(ui::element(ui::Container<M>(text("")).width(side).height(side)));
  cells.push_back(ui::element(ui::Text<M>(r.title).size(13).line_height(1.3f).width(ui::Length::fill_portion(2))));
  if (!r.variations.empty()) {
    std::optional<gui::ToneVariation> chosen;
    if (t.download)
      for (const gui::ToneVariation& v : r.variations)
        if (v.reference == *t.download) chosen = v;
    const std::optional<std::string> cached = index < t.picture_paths.size() ? t.picture_paths[index] : std::nullopt;
    cells.push_back(ui::element(
        ui::PickList<M, gui::ToneVariation>(
            r.variations, chosen,
            [is_ir = ir_tab, cached, title = r.title, creator = r.creator](gui::ToneVariation v) {
              return M{gui::Download{is_ir, cached, gui::tone3000_name_of(creator, title, v.name), v.reference, title}};
            },
            [](const gui::ToneVariation& v) { return v.name; })
            .placeholder("Variation")
            .width(ui::Length::fixed(200))
            .line_height(1.3f)
            .padding(kButtonPadding)));
  } else {
    const bool loading = index < t.variations_loading.size() && t.variations_loading[index];
    cells.push_back(
        ui::element(ui::Text<M>(loading ? "Loading variations..." : "No variations").size(13).line_height(1.3f)));
  }
  return ui::element(
      ui::Row<M>(std::move(cells)).spacing(8).align_items(ui::Alignment::Center).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::browser() const {
  const gui::BrowserTab& t = tab(ir_tab);
  std::vector<ui::Element<M>> col;
  std::vector<ui::Element<M>> search_row;
  search_row.push_back(
      ui::element(ui::TextInput<M>(ir_tab ? "IR id/url or search query" : "NAM id/url or search query", t.query)
                      .on_input([is_ir = ir_tab](std::string s) {
                        return M{gui::QueryChanged{is_ir, std::move(s)}};
                      })
                      .on_submit(M{gui::Search{ir_tab}})
                      .width(ui::Length::fill())
                      .padding(ui::Padding::all(5))
                      .line_height(1.3f)));
  search_row.push_back(button("Search", M{gui::Search{ir_tab}}));
  col.push_back(ui::element(
      ui::Row<M>(std::move(search_row)).spacing(8).align_items(ui::Alignment::Center).width(ui::Length::fill())));
  if (!ir_tab && !own_tones) {
    std::vector<ui::Element<M>> gear;
    auto box = [&](const char* label, bool on, gui::Gear g) {
      gear.push_back(checkbox(label, on, [g](bool v) { return M{gui::GearToggled{g, v}}; }));
    };
    box("Amp Head", gear_amp, gui::Gear::Amp);
    box("Full Rig", gear_full_rig, gui::Gear::FullRig);
    box("Pedal", gear_pedal, gui::Gear::Pedal);
    box("Outboard", gear_outboard, gui::Gear::Outboard);
    col.push_back(row(std::move(gear), 12));
  }
  if (!own_tones) {
    std::vector<ui::Element<M>> filters;
    filters.push_back(filter_drop_down(gui::Filter::Tags, "All tags"));
    filters.push_back(filter_drop_down(gui::Filter::Makes, "All models"));
    filters.push_back(filter_drop_down(gui::Filter::Creators, "All creators"));
    col.push_back(ui::element(
        ui::Row<M>(std::move(filters)).spacing(10).align_items(ui::Alignment::Start).width(ui::Length::fill())));
  }
  if (filters_loading) col.push_back(text("Loading filters...", 12));
  if (filters_error) col.push_back(text(*filters_error, 12));
  if (status) col.push_back(text("Loading: " + *status, 14));
  if (error)
    col.push_back(ui::element(ui::Text<M>(*error).size(14).line_height(1.3f).color(ui::Color::rgb8(240, 110, 100))));
  for (size_t i = 0; i < t.results.size(); ++i) col.push_back(result_row(t.results[i], i));
  if (t.total_pages != 0) {
    std::vector<ui::Element<M>> paging;
    paging.push_back(button("< Prev", t.page >= 2 ? std::optional<M>(M{gui::PageStep{ir_tab, false}}) : std::nullopt));
    paging.push_back(text("Page " + std::to_string(t.page) + " / " + std::to_string(t.total_pages), 13));
    paging.push_back(
        button("Next >", t.page < t.total_pages ? std::optional<M>(M{gui::PageStep{ir_tab, true}}) : std::nullopt));
    col.push_back(row(std::move(paging), 8));
  }
  return ui::element(ui::Column<M>(std::move(col)).spacing(12).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::settings() const {
  std::vector<ui::Element<M>> col;
  std::vector<ui::Element<M>> login;
  login.push_back(ui::element(ui::TextInput<M>("Tone3000 publishable key (client_id)", client_id)
                                  .on_input([](std::string s) { return M{gui::ClientIdChanged{std::move(s)}}; })
                                  .width(ui::Length::fixed(320))
                                  .padding(ui::Padding::all(5))
                                  .line_height(1.3f)));
  const bool blank = gui::is_blank(client_id);
  login.push_back(button("OAuth Login", blank ? std::nullopt : std::optional<M>(M{gui::OAuthLogin{}})));
  col.push_back(row(std::move(login), 8));
  if (blank) {
    std::vector<ui::Element<M>> link;
    link.push_back(text("Get Publishable Key from ", 13));
    link.push_back(ui::element(
        ui::ButtonWidget<M>(
            ui::element(
                ui::Text<M>(kKeyPageAddress).size(13).line_height(1.3f).color(ui::Color{0.35f, 0.6f, 0.95f, 1.0f})))
            .on_press(M{gui::OpenKeyPage{}})
            .padding(ui::Padding::all(0))
            .style(plain_button_style)));
    col.push_back(row(std::move(link), 0));
  }
  return ui::element(
      ui::Column<M>(std::move(col)).spacing(6).align_items(ui::Alignment::End).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::view() const {
  ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> root;
  if (dialog_.chooser_open()) {
    // The window's own file chooser stands in for the desktop's dialog.
    root.push_back(
        ui::map<M>(dialog_.chooser_view(), [](editor::FileDialogEvent e) { return M{gui::Dialog{std::move(e)}}; }));
    return ui::element(ui::Container<M>(column(std::move(root), 12))
                           .width(ui::Length::fill())
                           .height(ui::Length::fill())
                           .padding(ui::Padding::all(16)));
  }
  root.push_back(editor::preset_row<M>(presets));
  if (settings_open) root.push_back(settings());
  root.push_back(knob_row());

  std::vector<ui::Element<M>> switches;
  switches.push_back(checkbox("Noise Gate", store.get(kGate) > 0.5, [](bool on) {
    return M{gui::ParamToggled{kGate, on}};
  }));
  switches.push_back(checkbox("EQ", store.get(kToneStack) > 0.5, [](bool on) {
    return M{gui::ParamToggled{kToneStack, on}};
  }));
  switches.push_back(checkbox("Calibrate", store.get(kCalibrate) > 0.5, [](bool on) {
    return M{gui::ParamToggled{kCalibrate, on}};
  }));
  root.push_back(row(std::move(switches), 16, false));

  const uint8_t mode = gui::output_mode_index(store.get(kOutputMode));
  std::vector<ui::Element<M>> modes;
  const char* labels[] = {"Raw", "Normalized", "Calibrated"};
  for (uint8_t i = 0; i < 3; ++i)
    modes.push_back(
        ui::element(ui::radio<M, uint8_t>(labels[i], i, mode, [](uint8_t v) { return M{gui::OutputModeSelected{v}}; })
                        .size(16)
                        .spacing(8)));
  root.push_back(row(std::move(modes), 12));

  std::vector<ui::Element<M>> slots;
  slots.push_back(slot_card(false));
  slots.push_back(slot_card(true));
  root.push_back(row(std::move(slots), 16, false));

  if (logged_in) {
    std::vector<ui::Element<M>> header;
    header.push_back(text("Tone3000", 16));
    auto choice = [&](const char* label, bool on, M m) {
      header.push_back(ui::element(
          ui::radio<M, bool>(label, true, std::optional<bool>(on), [m](bool) { return m; }).size(16).spacing(8)));
    };
    choice("Browse", !own_tones, M{gui::OwnTonesToggled{false}});
    choice("My Tones", own_tones, M{gui::OwnTonesToggled{true}});
    choice("NAM", !ir_tab, M{gui::TabSelected{false}});
    choice("IR", ir_tab, M{gui::TabSelected{true}});
    root.push_back(row(std::move(header), 12));
    root.push_back(browser());
  } else if (error) {
    // Without a login the browser's lines are not shown; a failed load still is.
    root.push_back(ui::element(ui::Text<M>(*error).size(14).line_height(1.3f).color(ui::Color::rgb8(240, 110, 100))));
  }

  // The right padding keeps the rows clear of the scroll bar.
  ui::Element<M> content = ui::element(
      ui::Column<M>(std::move(root)).spacing(12).width(ui::Length::fill()).padding(ui::Padding{0, 12, 0, 0}));
  return ui::element(
      ui::Container<M>(
          ui::element(ui::Scrollable<M>(std::move(content)).width(ui::Length::fill()).height(ui::Length::fill())))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(16)));
}

// ---------------------------------------------------------------- launch

void install_modeler_editor() {
  window::set_default_window_launcher(
      kPluginKey,
      [](window::LaunchState state, window::X11Window& window) -> Result<std::unique_ptr<window::WindowHandler>> {
        const float scale = static_cast<float>(window.window_info.scale);
        auto make = [scale](const EditorLaunch& launch) {
          ModelerEditor editor(std::static_pointer_cast<ModelerShared>(launch.shared));
          editor.set_picture_scale(scale);
          Task first = editor.boot_task();
          return std::pair{std::move(editor), std::move(first)};
        };
        return window::launch_editor<ModelerEditor>(std::move(state), window, make);
      });
}

}  // namespace orvane::modeler
