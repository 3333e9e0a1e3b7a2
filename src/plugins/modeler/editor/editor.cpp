#include "plugins/modeler/editor/editor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/base/text.h"
#include "common/framework/preset_files.h"
#include "plugins/modeler/editor/editor_parts.h"
#include "plugins/modeler/presets.h"
#include "plugins/modeler/tone3000/browser_login.h"
#include "plugins/modeler/tone3000/downloads.h"
#include "plugins/modeler/tone3000/session.h"
#include "ui/overloaded.h"
#include "window/runtime/editor_program.h"
#include "window/runtime/launcher.h"
#include "window/x11/window_record.h"

namespace orvane::modeler {

using M = ModelerEditor::Message;
using Task = ui::Task<M>;
using gui::WorkerGate;
using A = ui::AnyMessage;

namespace gui {

namespace {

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

// The editor's message holding `part`, erased, as the worker gate carries it.
template <typename T>
A msg(T part) {
  return editor::message_of<M>(std::move(part));
}

constexpr uint16_t kParamCount = kModelerParamCount;
// The worker-gate group of the shown page's picture and variation fetches.
constexpr uint64_t kPageJobs = 1;
// The group of the search running: the next search cancels it, so that a
// stalled one holds no place of the gate.
constexpr uint64_t kSearchJobs = 2;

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
      gate_, [] { return msg(gui::TokenChecked{tone3000::has_access_token()}); }, msg(gui::TokenChecked{false}));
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
        return msg(std::move(out));
      },
      msg(gui::FiltersLoaded{std::nullopt, "Failed to load Tone3000 filters: no thread could be started"}));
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
      [input = std::move(input), is_ir, serial]() mutable -> A {
        Result<tone3000::ResultPage> page =
            is_ir ? tone3000::ir_search_job(std::move(input)) : tone3000::nam_search_job(std::move(input));
        if (!page) return msg(gui::SearchFailed{is_ir, page.error(), serial});
        return msg(
            gui::ResultsLoaded{is_ir, to_results(std::move(page->results)), page->page, page->total_pages, serial});
      },
      msg(gui::SearchFailed{is_ir, "Failed to search Tone3000: no thread could be started", serial}),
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
        [is_ir = m.ir, i, id = r.id, url = *r.picture_url, scale]() -> A {
          gui::PictureLoaded out{is_ir, i, id, nullptr, std::nullopt, std::nullopt};
          Result<gui::FetchedPicture> p = gui::fetch_result_picture(url, id, scale);
          if (p) {
            out.image = std::move(p->image);
            out.cached_path = std::move(p->cached_path);
          } else {
            out.failure = p.error();
          }
          return msg(std::move(out));
        },
        msg(gui::PictureLoaded{m.ir, i, r.id, nullptr, std::nullopt, std::string("no thread could be started")}),
        WorkerGate::OnClose::Abandon, kPageJobs));
  }
  for (size_t i = 0; i < m.results.size(); ++i) {
    const tone3000::AssetKind kind = m.ir ? tone3000::AssetKind::Ir : tone3000::AssetKind::Nam;
    tasks.push_back(gui::gate_task<M>(
        gate_,
        [is_ir = m.ir, i, id = m.results[i].id, kind]() -> A {
          std::vector<gui::ToneVariation> list;
          for (tone3000::ToneModel& v : tone3000::models_job({id, kind}))
            list.push_back({std::move(v.name), std::move(v.url)});
          return msg(gui::VariationsLoaded{is_ir, i, id, std::move(list)});
        },
        msg(gui::VariationsLoaded{m.ir, i, m.results[i].id, {}}), WorkerGate::OnClose::Abandon, kPageJobs));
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
      [job = std::move(job), is_ir]() mutable -> A {
        // The worker holds the shared state until the load is done.
        if (is_ir)
          tone3000::download_ir_job(std::move(job));
        else
          tone3000::download_model_job(std::move(job));
        return msg(gui::DownloadFinished{is_ir});
      },
      msg(gui::DownloadFinished{is_ir}), WorkerGate::OnClose::RunOn);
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
        [is_ir, key = *key]() -> A {
          return msg(gui::CardPictureRead{is_ir, key, gui::read_card_picture(key.path)});
        },
        msg(gui::CardPictureRead{is_ir, *key, nullptr})));
  }
  return Task::batch(std::move(tasks));
}

ui::Task<M> ModelerEditor::pick_file(bool is_ir) {
  editor::DialogRequest request;
  request.filter = is_ir ? editor::FileFilter{"Impulse response", {"wav"}} : editor::FileFilter{"NAM model", {"nam"}};
  auto opened = dialog_.open(std::move(request));
  if (!opened) return Task::none();  // one dialog at a time
  dialog_ir_ = is_ir;
  return std::move(*opened).map<M>([](editor::FileDialogEvent e) { return M{gui::Dialog{std::move(e)}}; });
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
        [shared = shared_, path, is_ir = dialog_ir_]() -> A {
          if (is_ir)
            load_ir(*shared, path, true);
          else
            load_model(*shared, path, true);
          return msg(gui::FileLoaded{});
        },
        msg(gui::FileLoaded{}), WorkerGate::OnClose::RunOn));
  }
  return Task::batch(std::move(tasks));
}

ui::Task<M> ModelerEditor::preset(const PresetMessage& m) {
  const PresetOps ops = editor::preset_ops_for<modeler_save_preset, modeler_load_preset>(shared_);
  if (std::holds_alternative<preset_message::Load>(m)) {
    std::optional<PresetLoadJob> job = begin_preset_load(presets, preset_loading_, ops);
    if (!job) return Task::none();
    A refused = msg(gui::PresetLoaded{job->stem, std::string("no thread could be started")});
    // A preset reloads both slots, which may read and build a model.
    return gui::gate_task<M>(
        gate_,
        [job = std::move(*job)]() -> A {
          return msg(gui::PresetLoaded{job.stem, job.run()});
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
  std::visit(ui::overloaded{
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
                 [&](editor::Preset& msg) { task = preset(msg.message); },
                 [&](const editor::Tick&) {
                   // A host value, a state load or a finished load: the view rebuilt
                   // after this shows it, and the cards check their pictures.
                 },
                 [&](const gui::PickNamFile&) { task = pick_file(false); },
                 [&](const gui::PickIrFile&) { task = pick_file(true); },
                 [&](gui::Dialog& msg) { task = dialog_event(std::move(msg.event)); },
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
                       [query = std::string(gui::trim(creator_query))]() -> A {
                         Result<std::vector<gui::TaxonomyEntry>> r = tone3000::creator_search_job(query);
                         gui::CreatorsFound out;
                         if (r)
                           out.list = std::move(*r);
                         else
                           out.failure = r.error();
                         return msg(std::move(out));
                       },
                       msg(gui::CreatorsFound{std::nullopt,
                                              "Failed to search Tone3000 creators: no thread could be started"}));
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
                       [id = client_id, shared = shared_]() -> A {
                         tone3000::oauth_login_job(id, shared);
                         return msg(gui::OAuthLoginFinished{});
                       },
                       msg(gui::OAuthLoginFinished{}), WorkerGate::OnClose::RunOn);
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
                       [shared = shared_]() -> A {
                         tone3000::open_settings_page_job(shared);
                         return msg(gui::KeyPageOpened{});
                       },
                       msg(gui::KeyPageOpened{}), WorkerGate::OnClose::RunOn);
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
             },
             m);
  return task;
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
