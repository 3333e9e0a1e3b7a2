#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "sample_editor/sample_editor.h"
#include "sample_editor/view_widgets.h"
#include "ui/controls.h"
#include "widgets/meters.h"
#include "ui/interaction.h"
#include "ui/layout_widgets.h"
#include "ui/menu_bar.h"
#include "ui/pick_list.h"
#include "ui/text_input.h"

namespace orvane::sample_editor {

namespace {

using E = ui::Element<Message>;
using ui::Color;
using ui::Length;
using ui::Padding;

constexpr Color kText{0.88f, 0.9f, 0.94f, 1.0f};
constexpr Color kButtonText{0.92f, 0.92f, 0.92f, 1.0f};
constexpr Color kFrameBorder{0.18f, 0.2f, 0.24f, 1.0f};
constexpr Color kPlayingBack{0.1f, 0.16f, 0.12f, 1.0f};
constexpr Color kPlayingBorder{0.22f, 0.45f, 0.26f, 1.0f};

ui::Border border(Color c, float w, float r) { return ui::Border{c, w, ui::Radius::all(r)}; }

E text(std::string s, float size) { return ui::element(ui::Text<Message>(std::move(s)).size(size)); }

ui::ButtonStyle icon_style(const ui::Theme&, ui::ControlStatus) {
  return {Color::transparent(), kButtonText, border(kFrameBorder, 1, 3)};
}
ui::ButtonStyle loop_on_style(const ui::Theme&, ui::ControlStatus) {
  return {kPlayingBack, kButtonText, border(kPlayingBorder, 1, 3)};
}

// A UTF-8 glyph of the icon font.
std::string glyph(char32_t c) {
  std::string s;
  s += static_cast<char>(0xE0 | (c >> 12));
  s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

E icon_button(ToolbarIcon icon, std::string tooltip, std::optional<Message> message,
              ui::ButtonStyleFn style = icon_style) {
  auto label = ui::Text<Message>(glyph(icon.code_point))
                   .size(16)
                   .line_height(1.3f)
                   .font(ui::Font::named(ui::kIconFamily))
                   .width(Length::fill())
                   .height(Length::fill())
                   .align_x(ui::TextAlign::Center)
                   .align_y(ui::TextAlign::Center);
  auto b = ui::ButtonWidget<Message>(ui::element(std::move(label)))
               .width(Length::fixed(30))
               .height(Length::fixed(26))
               .padding({5, 10, 5, 10})
               .style(std::move(style))
               .on_press_maybe(std::move(message));
  return ui::element(ui::Tooltip<Message>(ui::element(std::move(b)), std::move(tooltip)).text_size(12).gap(4));
}

uint64_t frame_count(const Document& d) {
  return std::max<uint64_t>(d.samples().size() / std::max<uint64_t>(d.channels, 1), 1);
}

std::pair<float, float> view_window(const State& st) {
  if (!st.zoom) return {0.0f, 1.0f};
  const float a = std::clamp(st.zoom->first, 0.0f, 1.0f), b = std::clamp(st.zoom->second, 0.0f, 1.0f);
  if (!(a < b)) return {0.0f, 1.0f};
  return {a, b};
}

// The frame under widget fraction f, with the stored zoom window.
uint64_t frame_at(float f, uint64_t frames, std::optional<std::pair<float, float>> zoom) {
  const auto [w0, w1] = zoom.value_or(std::pair{0.0f, 1.0f});
  const float c = w0 + std::clamp(f, 0.0f, 1.0f) * (w1 - w0);
  const float r = std::round(static_cast<float>(frames) * c);
  if (!(r > 0.0f)) return 0;
  return std::min(saturating_cast<uint64_t>(r), frames);
}

E waveform(const State& st) {
  widgets::WaveformData data;
  data.empty_message = "No sample loaded";
  widgets::WaveformMessages<Message> on;
  std::shared_ptr<const RenderedClip> clip;
  if (const Document* doc = st.document.get()) {
    clip = doc->rendered();
    for (size_t k = 0; k < clip->channels.size(); ++k) {
      data.channels.emplace_back(clip->channels[k]);
      data.summaries.push_back(&clip->summaries[k]);
    }
    const uint64_t frames = frame_count(*doc);
    const float ff = static_cast<float>(frames);
    for (const Marker& m : doc->markers) data.markers.push_back({m.frame, m.name});
    std::stable_sort(data.markers.begin(), data.markers.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    data.playhead = std::min(static_cast<float>(st.playhead) / ff, 1.0f);
    data.peak = clip->peak;
    if (st.selection) {
      const auto [s, e] = *st.selection;
      const float a = std::min(static_cast<float>(s) / ff, 1.0f), b = std::min(static_cast<float>(e) / ff, 1.0f);
      data.selection = std::pair{std::min(a, b), std::max(a, b)};
      const uint64_t n = st.crossfade_samples, len = e > s ? e - s : 0;
      if (n != 0 && 2 * n < len) {
        const float ca = std::min(static_cast<float>(s + n) / ff, 1.0f);
        const float cb = std::min(static_cast<float>(e > n ? e - n : 0) / ff, 1.0f);
        data.crossfade_region = std::pair{std::min(ca, cb), std::max(ca, cb)};
      }
    }
    const auto zoom = st.zoom;
    std::vector<uint64_t> marks;
    for (const auto& m : data.markers) marks.push_back(m.position);
    on.on_click = [](float f) -> Message { return msg::WaveformClicked{f}; };
    on.on_double_click = [](float f) -> Message { return msg::WaveformDoubleClicked{f}; };
    on.on_scroll = [](float l, float f, float w) -> Message { return msg::WaveformScrolled{l, f, w}; };
    on.on_drag_start = [](float f) -> Message { return msg::SelectionDragStarted{f}; };
    on.on_drag = [](float f) -> Message { return msg::SelectionDragged{f}; };
    on.on_drag_end = [](float f) -> Message { return msg::SelectionDragEnded{f}; };
    on.on_crossfade_drag = [](float a, float b) -> Message { return msg::CrossfadeDragged{a, b}; };
    on.on_right_click = [frames, zoom](float f) -> Message { return msg::OpenAddMarker{frame_at(f, frames, zoom)}; };
    on.on_marker_middle_click = [frames, zoom, marks](float f) -> Message {
      const uint64_t at = frame_at(f, frames, zoom);
      uint64_t best = marks.front();
      for (uint64_t m : marks)
        if ((m > at ? m - at : at - m) < (best > at ? best - at : at - best)) best = m;
      return msg::DeleteMarkerAt{best};
    };
    on.on_middle_click = [](float f) -> Message { return msg::ExtendSelectionTo{f}; };
  }
  std::tie(data.view_start, data.view_end) = view_window(st);
  return ui::element(ClipWaveform<Message>(std::move(clip), std::move(data), std::move(on)));
}

E time_readout(const State& st) {
  auto box = ui::Container<Message>(ui::element(ui::Text<Message>(time_readout_text(st)).size(14).line_height(1.3f)))
                 .padding({4, 8, 4, 8})
                 .style(st.playing ? ui::ContainerStyle{kPlayingBack, border(kPlayingBorder, 1, 2),
                                                        Color{0.92f, 0.98f, 0.92f, 1}}
                                   : ui::ContainerStyle{Color{0.1f, 0.1f, 0.115f, 1},
                                                        border(Color{0.22f, 0.24f, 0.28f, 1}, 1, 2), kButtonText});
  return ui::element(std::move(box));
}

E toolbar(const State& st, const ViewSwitches& sw) {
  namespace ti = toolbar_icons;
  std::vector<E> c;
  c.push_back(icon_button(ti::kUndo, "Undo", msg::Undo{}));
  c.push_back(icon_button(ti::kRedo, "Redo", msg::Redo{}));
  c.push_back(icon_button(ti::kRewindToStart, "Rewind to start", msg::RewindToStart{}));
  c.push_back(icon_button(ti::kPlay, "Play", sw.disable_play ? std::nullopt : std::optional<Message>(msg::Play{})));
  c.push_back(icon_button(ti::kStop, "Stop", msg::Stop{}));
  if (sw.show_loop_toggle)
    c.push_back(icon_button(ti::kLoop, "Loop selection or entire file", msg::ToggleLoop{},
                            st.loop_enabled ? ui::ButtonStyleFn(loop_on_style) : ui::ButtonStyleFn(icon_style)));
  c.push_back(icon_button(ti::kGoToEnd, "Go to end", msg::GoToEnd{}));
  c.push_back(icon_button(ti::kNextZeroCrossing, "Next zero crossing", msg::NextZeroCrossing{}));
  c.push_back(time_readout(st));
  c.push_back(icon_button(ti::kFadeIn, "Fade in", msg::FadeIn{}));
  c.push_back(icon_button(ti::kFadeOut, "Fade out", msg::FadeOut{}));
  c.push_back(icon_button(ti::kDetectMarkers, "Detect markers", msg::OpenDetectMarkers{}));
  c.push_back(icon_button(ti::kIncreaseVolume, "Increase volume", msg::IncreaseVolume{}));
  c.push_back(icon_button(ti::kDecreaseVolume, "Decrease volume", msg::DecreaseVolume{}));
  c.push_back(ui::element(ui::Space<Message>(Length::fill(), Length::shrink())));
  if (sw.show_close_button) c.push_back(icon_button(ti::kClose, "Close editor", msg::CloseEditor{}));
  auto row = ui::Row<Message>(std::move(c)).spacing(4).align_items(ui::Alignment::Center).width(Length::fill());
  return ui::element(
      ui::Container<Message>(ui::element(std::move(row)))
          .width(Length::fill())
          .height(Length::fixed(34))
          .padding({4, 8, 4, 8})
          .align_y(ui::Alignment::Center)
          .style({Color{0.075f, 0.08f, 0.095f, 1}, border(Color{0.16f, 0.18f, 0.22f, 1}, 1, 2), std::nullopt}));
}

E waveform_row(const State& st, const ViewSwitches& sw) {
  double duration = 0.0;
  if (st.document)
    duration = static_cast<double>(frame_count(*st.document)) / std::max<uint32_t>(st.document->sample_rate, 1);
  if (!st.document) duration = 0.0;
  const auto [z0, z1] = st.zoom.value_or(std::pair{0.0f, 1.0f});
  std::vector<E> c;
  c.push_back(ui::element(TimelineRuler<Message>(z0 * duration, z1 * duration)));
  c.push_back(ui::element(ui::Container<Message>(waveform(st))
                              .width(Length::fill())
                              .height(Length::fill())
                              .style({Color::transparent(), border(kFrameBorder, 1, 4), std::nullopt})));
  if (st.zoom) {
    const float span = std::clamp(z1 - z0, 0.0f, 1.0f);
    ScrollBarGeometry g{true, span, 1.0f, z0 / (1.0f - (z1 - z0)), 12.0f};
    c.push_back(ui::element(ZoomScrollBar<Message>(g, [](float p) -> Message { return msg::ViewScrolled{p}; })));
  }
  std::vector<E> r;
  r.push_back(ui::element(ui::Column<Message>(std::move(c)).width(Length::fill()).height(Length::fill()).spacing(4)));
  if (sw.show_level_meter) {
    const auto levels = playhead_levels(st);
    const size_t n = std::max<size_t>(levels.size(), 1);
    r.push_back(ui::element(widgets::LevelMeter<Message>(n, widgets::meter_levels(levels, n))));
  }
  return ui::element(ui::Row<Message>(std::move(r)).spacing(8).width(Length::fill()).height(Length::fill()));
}

E progress_row(const State& st) {
  const float p = std::clamp(st.progress, 0.0f, 1.0f);
  const int pct = std::clamp(static_cast<int>(std::round(p * 100.0f)), 0, 255);
  return ui::element(
      ui::Row<Message>()
          .spacing(8)
          .width(Length::fill())
          .align_items(ui::Alignment::Center)
          .push(ui::element(ui::Container<Message>(
                                ui::element(ui::ProgressBar<Message>(0.0f, 1.0f, p).width(Length::fill()).height(30)))
                                .width(Length::fill())))
          .push(ui::element(ui::Text<Message>(std::to_string(pct) + "%").size(12).width(Length::fixed(44)))));
}

// ---- menu bar

E menu_entry(std::string label, Length width, Message m) {
  return ui::element(
      ui::ButtonWidget<Message>(
          ui::element(ui::Text<Message>(std::move(label)).line_height(1.3f).align_y(ui::TextAlign::Center)))
          .width(width)
          .padding({4, 8, 4, 8})
          .style(ui::menu_entry_style)
          .on_press(std::move(m)));
}

E menu_bar() {
  using Menu = typename ui::MenuBar<Message>::Menu;
  std::vector<Menu> menus;
  Menu file{menu_entry("File", Length::shrink(), msg::Noop{}), {}};
  file.entries.push_back(menu_entry("Open", Length::fill(), msg::OpenFile{}));
  file.entries.push_back(menu_entry("Close", Length::fill(), msg::CloseEditor{}));
  file.entries.push_back(menu_entry("Save", Length::fill(), msg::Save{}));
  file.entries.push_back(menu_entry("Save As", Length::fill(), msg::SaveAs{}));
  Menu edit{menu_entry("Edit", Length::shrink(), msg::Noop{}), {}};
  edit.entries.push_back(menu_entry("Undo", Length::fill(), msg::Undo{}));
  edit.entries.push_back(menu_entry("Redo", Length::fill(), msg::Redo{}));
  edit.entries.push_back(menu_entry("Next Zero Crossing", Length::fill(), msg::NextZeroCrossing{}));
  edit.entries.push_back(menu_entry("Reverse", Length::fill(), msg::ReverseClip{}));
  edit.entries.push_back(menu_entry("Detect Markers", Length::fill(), msg::OpenDetectMarkers{}));
  edit.entries.push_back(menu_entry("Export Markers", Length::fill(), msg::ExportMarkers{}));
  edit.entries.push_back(menu_entry("Preferences", Length::fill(), msg::OpenPreferences{}));
  menus.push_back(std::move(file));
  menus.push_back(std::move(edit));
  return ui::element(
      ui::MenuBar<Message>(std::move(menus)).menu_width(180).menu_padding(Padding::all(5)).menu_spacing(5).offset(15));
}

// ---- dialog panels

const ui::ContainerStyle kPanelStyle{Color{0.12f, 0.13f, 0.16f, 1},
                                     ui::Border{Color{0.34f, 0.42f, 0.56f, 0.72f}, 1.0f, ui::Radius::all(0)},
                                     std::nullopt};

E panel(float width, std::vector<E> children) {
  return ui::element(
      ui::Container<Message>(ui::element(ui::Column<Message>(std::move(children)).spacing(10).width(Length::fill())))
          .padding(Padding::all(12))
          .width(Length::fixed(width))
          .height(Length::fill())
          .style(kPanelStyle));
}

E button_row(std::string ok, std::optional<Message> on_ok, std::string cancel, Message on_cancel) {
  return ui::element(
      ui::Row<Message>()
          .spacing(10)
          .push(
              ui::element(ui::button<Message>(std::move(ok)).padding({5, 10, 5, 10}).on_press_maybe(std::move(on_ok))))
          .push(ui::element(ui::button<Message>(std::move(cancel))
                                .padding({5, 10, 5, 10})
                                .style(ui::button_style::secondary)
                                .on_press(std::move(on_cancel)))));
}

E device_row(const std::string& label, const std::vector<AudioDeviceInfo>& devices,
             const std::optional<AudioDeviceInfo>& selected, const std::string& placeholder, bool output) {
  auto list = ui::PickList<Message, AudioDeviceInfo>(
                  devices, selected,
                  output ? std::function<Message(AudioDeviceInfo)>([](AudioDeviceInfo d) -> Message {
                    return msg::PreferencesOutputSelected{std::move(d)};
                  })
                         : std::function<Message(AudioDeviceInfo)>([](AudioDeviceInfo d) -> Message {
                             return msg::PreferencesInputSelected{std::move(d)};
                           }),
                  [](const AudioDeviceInfo& d) { return d.id; })
                  .placeholder(placeholder)
                  .padding({5, 10, 5, 10})
                  .width(Length::fill());
  return ui::element(ui::Row<Message>()
                         .spacing(10)
                         .align_items(ui::Alignment::Center)
                         .width(Length::fill())
                         .push(ui::element(ui::Text<Message>(label).width(Length::fixed(160))))
                         .push(ui::element(std::move(list))));
}

std::optional<E> dialog_panel(const State& st) {
  if (const auto& p = st.preferences_dialog) {
    std::vector<E> c;
    c.push_back(ui::element(ui::Text<Message>("Preferences")));
    c.push_back(device_row("Default input device:", p->input_devices, p->selected_input, "Choose input device", false));
    c.push_back(
        device_row("Default output device:", p->output_devices, p->selected_output, "Choose output device", true));
    c.push_back(button_row("Save", msg::SavePreferences{}, "Cancel", msg::ClosePreferences{}));
    return panel(420, std::move(c));
  }
  if (const auto& x = st.export_dialog) {
    static const std::vector<std::string> kFormats{"WAV", "FLAC", "OGG FLAC", "MP3"};
    static const std::vector<std::string> kRates{"22050 Hz", "44100 Hz", "48000 Hz",
                                                 "88200 Hz", "96000 Hz", "192000 Hz"};
    static const std::vector<std::string> kDepths{"16-bit", "24-bit", "32-bit"};
    const auto pick = [](const std::vector<std::string>& opts, uint8_t sel, Message (*to)(uint8_t)) {
      const std::vector<std::string>& o = opts;
      return ui::element(
          ui::pick_list<Message>(o, o[std::min<size_t>(sel, o.size() - 1)],
                                 [&o, to](std::string s) {
                                   return to(static_cast<uint8_t>(std::find(o.begin(), o.end(), s) - o.begin()));
                                 })
              .padding({5, 10, 5, 10})
              .width(Length::fill()));
    };
    std::vector<E> c;
    c.push_back(ui::element(ui::Text<Message>("Export Marker Ranges")));
    c.push_back(
        ui::element(ui::button<Message>("Choose Directory...").padding({5, 10, 5, 10}).on_press(msg::ExportMarkers{})));
    c.push_back(text(x->directory ? to_valid_utf8(*x->directory) : "No directory selected", 12));
    c.push_back(text("Format", 12));
    c.push_back(pick(kFormats, x->format, [](uint8_t i) -> Message { return msg::ExportFormatSelected{i}; }));
    c.push_back(text("Sample rate", 12));
    c.push_back(
        pick(kRates, x->sample_rate_index, [](uint8_t i) -> Message { return msg::ExportSampleRateSelected{i}; }));
    c.push_back(text("Bit depth", 12));
    if (x->format == 3) {
      c.push_back(ui::element(ui::Text<Message>("MP3 uses 16-bit PCM internally.").size(12).width(Length::fill())));
    } else {
      c.push_back(
          pick(kDepths, x->bit_depth_index, [](uint8_t i) -> Message { return msg::ExportBitDepthSelected{i}; }));
    }
    c.push_back(button_row("Export", x->directory ? std::optional<Message>(msg::ExportMarkersConfirm{}) : std::nullopt,
                           "Cancel", msg::ExportMarkersCancel{}));
    return panel(360, std::move(c));
  }
  if (const auto& d = st.detect_dialog) {
    const bool valid =
        parse_threshold(d->threshold_text).has_value() && parse_count(d->silent_samples_text).value_or(0) > 0;
    std::vector<E> c;
    c.push_back(ui::element(ui::Text<Message>("Detect Markers")));
    c.push_back(text("Silence threshold (dB)", 12));
    c.push_back(
        ui::element(ui::TextInput<Message>("-60.0", d->threshold_text)
                        .id(ui::Id("edit-detect-markers-threshold-input"))
                        .on_input([](std::string s) -> Message { return msg::DetectThresholdChanged{std::move(s)}; })
                        .on_submit(msg::DetectMarkersConfirm{})
                        .padding(Padding::all(5))));
    c.push_back(text("Silent samples", 12));
    c.push_back(ui::element(
        ui::TextInput<Message>("1000", d->silent_samples_text)
            .on_input([](std::string s) -> Message { return msg::DetectSilentSamplesChanged{std::move(s)}; })
            .on_submit(msg::DetectMarkersConfirm{})
            .padding(Padding::all(5))));
    c.push_back(button_row("Detect", valid ? std::optional<Message>(msg::DetectMarkersConfirm{}) : std::nullopt,
                           "Cancel", msg::DetectMarkersCancel{}));
    return panel(320, std::move(c));
  }
  if (const auto& a = st.add_marker_dialog) {
    const bool named = !trim_unicode_white_space(a->name).empty();
    std::vector<E> c;
    c.push_back(ui::element(ui::Text<Message>("Add Marker")));
    c.push_back(ui::element(ui::TextInput<Message>("Enter marker name", a->name)
                                .id(ui::Id("edit-marker-name-input"))
                                .on_input([](std::string s) -> Message { return msg::MarkerNameChanged{std::move(s)}; })
                                .on_submit(msg::AddMarkerConfirm{})
                                .padding(Padding::all(5))));
    c.push_back(button_row("Create", named ? std::optional<Message>(msg::AddMarkerConfirm{}) : std::nullopt, "Cancel",
                           msg::DismissDialogs{}));
    return panel(320, std::move(c));
  }
  if (const auto& q = st.question_panel) {
    const uint64_t w = q->window;
    std::vector<E> c;
    c.push_back(ui::element(ui::Text<Message>("Unsaved Changes")));
    c.push_back(ui::element(
        ui::Text<Message>("You have unsaved changes. Save before closing?").size(12).width(Length::fill())));
    c.push_back(ui::element(
        ui::Row<Message>()
            .spacing(10)
            .push(ui::element(ui::button<Message>("Yes").on_press(msg::CloseChoice{QuestionAnswer::Yes, w})))
            .push(ui::element(ui::button<Message>("No").on_press(msg::CloseChoice{QuestionAnswer::No, w})))
            .push(ui::element(ui::button<Message>("Cancel")
                                  .style(ui::button_style::secondary)
                                  .on_press(msg::CloseChoice{QuestionAnswer::Cancel, w})))));
    return panel(320, std::move(c));
  }
  return std::nullopt;
}

}  // namespace

std::vector<float> playhead_levels(const State& st) {
  if (!st.document) return {-90.0f, -90.0f};
  const auto& ch = st.document->rendered()->channels;
  const size_t n = std::clamp<size_t>(ch.size(), 1, 2);
  const uint64_t frames = ch.empty() ? 0 : ch[0].size();
  const uint64_t start = std::min(st.playhead, frames), end = std::min(start + 2048, frames);
  if (start >= end || ch.empty()) return std::vector<float>(n, -90.0f);
  std::vector<float> peak(n, 0.0f);
  for (size_t k = 0; k < n; ++k)
    for (uint64_t i = start; i < end; ++i) {
      const float v = std::fabs(ch[k][i]);
      if (v > peak[k]) peak[k] = v;
    }
  for (float& p : peak) p = p <= 1e-9f ? -90.0f : std::clamp(20.0f * std::log10(p), -90.0f, 20.0f);
  return peak;
}

std::string time_readout_text(const State& st) {
  const double rate = st.document ? std::max<uint32_t>(st.document->sample_rate, 1) : 48000.0;
  const double t = static_cast<double>(st.playhead) / rate;
  const auto minutes = saturating_cast<uint64_t>(std::floor(t / 60.0));
  const auto seconds = saturating_cast<uint64_t>(std::floor(std::fmod(t, 60.0)));
  const auto millis = saturating_cast<uint64_t>(std::floor((t - std::trunc(t)) * 1000.0));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu.%03llu", static_cast<unsigned long long>(minutes),
                static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(millis));
  return buf;
}

ui::Element<Message> sample_editor_view(const State& st, ViewSwitches sw) {
  std::vector<E> c;
  if (sw.show_menu_bar) c.push_back(menu_bar());
  c.push_back(toolbar(st, sw));
  c.push_back(ui::element(ui::Container<Message>(waveform_row(st, sw)).width(Length::fill()).height(Length::fill())));
  if (st.loading) c.push_back(progress_row(st));
  c.push_back(text(st.status, 12));
  auto col = ui::Column<Message>(std::move(c))
                 .width(Length::fill())
                 .height(Length::fill())
                 .padding(Padding::all(12))
                 .spacing(10);
  E main = ui::element(ui::Container<Message>(ui::element(std::move(col)))
                           .width(Length::fill())
                           .height(Length::fill())
                           .style({Color{0.055f, 0.06f, 0.075f, 1}, ui::Border{}, kText}));
  auto dialog = dialog_panel(st);
  if (!dialog) return main;
  return ui::element(
      ui::Row<Message>().width(Length::fill()).height(Length::fill()).push(std::move(main)).push(std::move(*dialog)));
}

ui::Element<Message> editor_view(const State& st) { return sample_editor_view(st, ViewSwitches{}); }

}  // namespace orvane::sample_editor
