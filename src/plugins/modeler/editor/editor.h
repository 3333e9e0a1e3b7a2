// The amp modeler's editor: the preset row, the login settings, the knob and
// switch rows, the output mode, the model and impulse-response cards, and,
// once signed in to the model service, its browser (NAM and IR tabs, gear
// and filter choices, a page of results with pictures and variations).
//
// Gestures: a knob drag is one host gesture from its first change to its
// release; a check box, an output-mode radio and a band-type choice are one
// whole gesture each. A right click on Bass or Treble opens the band's type
// list and changes nothing.
//
// Threads: the window thread never waits. File dialogs run as the dialog
// service's tasks; model and IR loads, preset loads, the token check, every
// service request and every picture file run as jobs of the window's worker
// gate (worker_gate.h), each answering with one message. Answers for a page
// that is no longer shown are dropped by index and tone id.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plugins/modeler/editor/install.h"
#include "editor/effect_editor.h"
#include "editor/file_dialog.h"
#include "plugins/modeler/editor/pictures.h"
#include "plugins/modeler/editor/worker_gate.h"
#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/tone3000/search.h"
#include "plugins/modeler/plugin.h"

namespace orvane::modeler {

namespace gui {

using tone3000::SearchFilters;
using tone3000::TaxonomyEntry;

struct ToneVariation {
  std::string name;
  std::string reference;
  bool operator==(const ToneVariation&) const = default;
};

struct ToneResult {
  std::string id;
  std::string title;
  std::vector<ToneVariation> variations;
  std::optional<std::string> creator;
  std::optional<std::string> picture_url;
};

// Messages without a payload.
struct PickNamFile {};
struct PickIrFile {};
struct ClearNam {};
struct ClearIr {};
struct ParamToggled {
  uint16_t id = 0;
  bool on = false;
};
struct OutputModeSelected {
  uint8_t index = 0;
};
struct ParamPicked {
  uint16_t id = 0;
  float value = 0.0f;
};
struct QueryChanged {
  bool ir = false;
  std::string text;
};
struct Search {
  bool ir = false;
};
// A search's answers carry the number of the search that asked (the
// editor's `search_serial` when it started): only the latest search's
// answer is taken.
struct ResultsLoaded {
  bool ir = false;
  std::vector<ToneResult> results;
  uint32_t page = 1;
  uint32_t total_pages = 0;
  uint64_t serial = 0;
};
struct SearchFailed {
  bool ir = false;
  std::string text;
  uint64_t serial = 0;
};
struct PictureLoaded {
  bool ir = false;
  size_t index = 0;
  std::string tone_id;
  ui::ImageHandle image;  // null: the picture failed
  std::optional<std::string> cached_path;
  std::optional<std::string> failure;
};
struct VariationsLoaded {
  bool ir = false;
  size_t index = 0;
  std::string tone_id;
  std::vector<ToneVariation> variations;
};
struct FiltersLoaded {
  std::optional<tone3000::Taxonomies> lists;  // none: `failure` says why
  std::string failure;
};
struct TabSelected {
  bool ir = false;
};
struct OwnTonesToggled {
  bool own = false;
};
enum class Filter : uint8_t { Tags, Makes, Creators };
struct FilterMenuToggled {
  Filter filter = Filter::Tags;
};
struct FilterToggled {
  Filter filter = Filter::Tags;
  std::string value;
  bool checked = false;
};
struct FilterCleared {
  Filter filter = Filter::Tags;
};
struct CreatorQueryChanged {
  std::string text;
};
struct SearchCreators {};
struct CreatorsFound {
  std::optional<std::vector<TaxonomyEntry>> list;
  std::string failure;
};
struct PageStep {
  bool ir = false;
  bool next = false;
};
enum class Gear : uint8_t { Amp, FullRig, Pedal, Outboard };
struct GearToggled {
  Gear gear = Gear::Amp;
  bool on = false;
};
struct Download {
  bool ir = false;
  std::optional<std::string> picture_path;
  std::optional<std::string> tone3000_name;
  std::string reference;
  std::string display_name;
};
struct DownloadFinished {
  bool ir = false;
};
struct ClientIdChanged {
  std::string text;
};
struct OAuthLogin {};
struct OAuthLoginFinished {};
struct TokenChecked {
  bool has_token = false;
};
struct OpenKeyPage {};
struct KeyPageOpened {};
struct SettingsToggled {};
struct ModeMenuToggled {
  bool treble = false;
};
struct Dialog {
  editor::FileDialogEvent event;
};
// A model or IR file chosen in the dialog has been loaded (or failed to).
struct FileLoaded {};
struct PresetLoaded {
  std::string stem;
  std::optional<std::string> error;
};
struct CardPictureRead {
  bool ir = false;
  CardPictureKey key;
  ui::ImageHandle image;
};

// What the card of one slot shows as picture.
struct CardPicture {
  std::optional<CardPictureKey> key;  // the file read (or being read)
  ui::ImageHandle image;              // null: none, or not readable
};

// One tab of the browser.
struct BrowserTab {
  std::string query;
  std::vector<ToneResult> results;
  std::vector<ui::ImageHandle> pictures;
  std::vector<std::optional<std::string>> picture_paths;
  std::vector<bool> variations_loading;
  std::optional<std::string> download;
  uint32_t page = 1;
  uint32_t total_pages = 0;

  // Empties the results and the lists beside them.
  void clear_results();
};

// The variation's service name: creator, title and variation name trimmed
// (the title also of "/"), empty parts left out, joined with "/".
std::optional<std::string> tone3000_name_of(const std::optional<std::string>& creator, const std::string& title,
                                            const std::string& variation);

// The gear text of the four flags ("amp", "amp-cab", "pedal", "outboard"
// joined with "_"); none when no flag is on.
std::optional<std::string> gear_text(bool amp, bool full_rig, bool pedal, bool outboard);

// A card's text: empty without a path; else the display name when it is not
// blank; else the path.
std::string slot_display_text(const std::string& path, const std::string& display_name);

// The output-mode radio an OutputMode value selects: 0, 1 or 2.
uint8_t output_mode_index(double value);

// A filter drop-down's header text.
std::string filter_header_text(const std::string& caption, const std::vector<TaxonomyEntry>& choices,
                               const std::vector<std::string>& selected);

}  // namespace gui

class ModelerEditor {
 public:
  using Message =
      std::variant<editor::ParamChanged, editor::ParamReleased, editor::Preset, editor::Tick, gui::PickNamFile,
                   gui::PickIrFile, gui::ClearNam, gui::ClearIr, gui::ParamToggled, gui::OutputModeSelected,
                   gui::ParamPicked, gui::QueryChanged, gui::Search, gui::ResultsLoaded, gui::SearchFailed,
                   gui::PictureLoaded, gui::VariationsLoaded, gui::FiltersLoaded, gui::TabSelected,
                   gui::OwnTonesToggled, gui::FilterMenuToggled, gui::FilterToggled, gui::FilterCleared,
                   gui::CreatorQueryChanged, gui::SearchCreators, gui::CreatorsFound, gui::PageStep, gui::GearToggled,
                   gui::Download, gui::DownloadFinished, gui::ClientIdChanged, gui::OAuthLogin, gui::OAuthLoginFinished,
                   gui::TokenChecked, gui::OpenKeyPage, gui::KeyPageOpened, gui::SettingsToggled, gui::ModeMenuToggled,
                   gui::Dialog, gui::FileLoaded, gui::PresetLoaded, gui::CardPictureRead>;

  // Reads the saved login (a small file) and the engine's last error; the
  // token check, which may renew the token over the network, is the first
  // task (`boot_task`).
  explicit ModelerEditor(std::shared_ptr<ModelerShared> shared,
                         std::optional<std::string> dialog_search_path = std::nullopt);
  ~ModelerEditor();
  ModelerEditor(ModelerEditor&&) noexcept = default;
  ModelerEditor& operator=(ModelerEditor&&) noexcept = default;

  // The token check, then the filter load on a yes.
  ui::Task<Message> boot_task();

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return editor::tick_subscription<Message>(); }
  std::string title() const { return kPluginTitle; }
  void end_gestures();

  // The window's scale: result pictures are scaled to their cell at it.
  void set_picture_scale(float scale) { picture_scale_ = scale; }
  const std::shared_ptr<gui::WorkerGate>& gate() const { return gate_; }

  // ---- state, read by tests ----
  PresetPanel presets;
  std::string client_id;
  bool logged_in = false;
  std::optional<std::string> error;
  std::optional<std::string> status;
  bool ir_tab = false;
  bool own_tones = false;
  // The number of the latest search started: an answer of an earlier one,
  // slower than it, is dropped.
  uint64_t search_serial = 0;
  gui::BrowserTab nam;
  gui::BrowserTab ir;
  bool gear_amp = true;
  bool gear_full_rig = false;
  bool gear_pedal = false;
  bool gear_outboard = false;
  std::array<std::vector<gui::TaxonomyEntry>, 3> filter_choices;
  std::array<std::vector<std::string>, 3> filter_selected;
  std::array<bool, 3> filter_menu_open{false, false, false};
  std::string creator_query;
  bool filters_loading = false;
  std::optional<std::string> filters_error;
  bool settings_open = false;
  bool bass_mode_menu_open = false;
  bool treble_mode_menu_open = false;
  std::array<gui::CardPicture, 2> cards;  // NAM, IR

  bool gesture_open(uint16_t id) const { return gestures_.is_open(id); }
  gui::SearchFilters selected_filters() const;

 private:
  gui::BrowserTab& tab(bool is_ir) { return is_ir ? ir : nam; }
  const gui::BrowserTab& tab(bool is_ir) const { return is_ir ? ir : nam; }

  ui::Task<Message> dispatch(Message m);
  ui::Task<Message> search(bool is_ir, bool reset_page);
  ui::Task<Message> results_loaded(gui::ResultsLoaded m);
  ui::Task<Message> filters_task();
  ui::Task<Message> token_task();
  // Opens the file dialog for a model or an IR (none while one is open).
  ui::Task<Message> pick_file(bool is_ir);
  ui::Task<Message> dialog_event(editor::FileDialogEvent e);
  ui::Task<Message> preset(const PresetMessage& m);
  ui::Task<Message> download(gui::Download m);
  // Starts the read of a card's picture when its file is new.
  ui::Task<Message> refresh_cards();
  void forget_login();
  void refresh_error_from_engine();

  // The view's parts.
  ui::Element<Message> knob_row() const;
  ui::Element<Message> eq_band_knob(uint16_t id, uint16_t mode_id, bool open, bool treble) const;
  ui::Element<Message> slot_card(bool is_ir) const;
  ui::Element<Message> browser() const;
  ui::Element<Message> result_row(const gui::ToneResult& r, size_t index) const;
  ui::Element<Message> filter_drop_down(gui::Filter f, const char* caption) const;
  ui::Element<Message> settings() const;

  std::shared_ptr<ModelerShared> shared_;
  editor::Gestures gestures_;
  editor::FileDialog dialog_;
  bool dialog_ir_ = false;
  bool preset_loading_ = false;
  float picture_scale_ = 1.0f;
  std::shared_ptr<gui::WorkerGate> gate_;
};

}  // namespace orvane::modeler
