// The sample player's file browser: its labels, the messages its entries
// send, a directory that cannot be read, a WAV carried from the browser to
// the key map and played, and the panels' picture.
#include <gtest/gtest.h>

#include "sampler_keymap_fixture.h"

namespace orvane::sampler::editor::testing {
namespace {

TEST(SamplerBrowser, LabelsNameDirectoriesAndEntries) {
  const std::vector<std::pair<fs::path, std::string>> dirs = {
      {"/", "/"}, {"/a/b", "b"}, {"/a/b/", "b"}, {"/a/..", "/a/.."}, {"rel/x", "x"}, {"/a/\xff\x01", "\uFFFD\uFFFD"},
      {"", ""},
  };
  for (const auto& [dir, want] : dirs) EXPECT_EQ(browser_dir_label(dir), want) << dir;
  const std::vector<std::pair<BrowserEntry, std::string>> entries = {
      {{"..", "/a", BrowserEntryKind::Directory}, "../"},
      {{"Drums", "/a/b/Drums", BrowserEntryKind::Directory}, "Drums/"},
      {{"piano.sfz", "/a/b/piano.sfz", BrowserEntryKind::Instrument}, "piano.sfz *"},
      {{"kick.wav", "/a/b/kick.wav", BrowserEntryKind::Audio}, "kick.wav"},
      {{"bad\nname.wav", "/x", BrowserEntryKind::Audio}, "bad\uFFFDname.wav"},
  };
  for (const auto& [entry, want] : entries) EXPECT_EQ(browser_entry_label(entry), want);
}

// A listing as the browser shows it, without a disk behind it.
void fake_listing(State& s) {
  s.browser_dir = "/samples/Library";
  s.browser_entries = {{"..", "/samples", BrowserEntryKind::Directory},
                       {"Drums", "/samples/Library/Drums", BrowserEntryKind::Directory},
                       {"kick.wav", "/samples/Library/kick.wav", BrowserEntryKind::Audio},
                       {"piano.sfz", "/samples/Library/piano.sfz", BrowserEntryKind::Instrument},
                       {"snare.wav", "/samples/Library/snare.wav", BrowserEntryKind::Audio}};
}

TEST_F(SamplerPanels, EntriesNavigateLoadOrPickUpTheirFile) {
  fake_listing(state());
  open();
  EXPECT_TRUE(find_text("Library"));
  struct Case {
    const char* label;
    std::vector<std::string> on_press, on_release;
  };
  const std::vector<Case> cases = {
      {"Drums/", {}, {"navigate /samples/Library/Drums"}},
      {"../", {}, {"navigate /samples"}},
      {"kick.wav", {"pick /samples/Library/kick.wav"}, {"released"}},
  };
  for (const Case& c : cases) {
    fake_listing(state());
    rebuild();
    const std::optional<ui::Point> at = find_text(c.label);
    ASSERT_TRUE(at) << c.label;
    move(at->x, at->y);
    EXPECT_EQ(describe(press(at->x, at->y)), c.on_press) << c.label;
    EXPECT_EQ(describe(release(at->x, at->y)), c.on_release) << c.label;
  }
  EXPECT_EQ(state().dragged_file, fs::path("/samples/Library/kick.wav"));
  // An instrument file loads on its click (this one fails: no such file,
  // which the status shows and the browser does not).
  fake_listing(state());
  rebuild();
  const ui::Point piano = *find_text("piano.sfz *");
  press(piano.x, piano.y);
  EXPECT_EQ(describe(release(piano.x, piano.y)), std::vector<std::string>{"load /samples/Library/piano.sfz"});
  take_instrument();
}

TEST_F(SamplerPanels, AnUnreadableDirectoryShowsItsWayUpAndTheRest) {
  TempDir dir("unreadable");
  install_zones({{40, 50, 0, 127}});
  state().browser_dir = dir.path / "gone";
  state().browser_entries = list_browser_directory(dir.path / "gone");
  open();
  EXPECT_TRUE(find_text("gone"));
  EXPECT_TRUE(find_text("../"));
  EXPECT_TRUE(find_text("Zones"));
  EXPECT_TRUE(find_text("z0"));
}

TEST_F(SamplerPanels, AWavPressedInTheBrowserAndReleasedHighOverKey64MakesAZoneThatPlaysIt) {
  TempDir dir("drop");
  write_wav(dir.path / "sine.wav");
  browser_dir_ = dir.path;
  apply(Message{msg::BrowserNavigate{dir.path}});
  open();
  take_instrument();
  EXPECT_LT(rms(play(64, 2)), 1e-4f);

  const ui::Point wav = *find_text("sine.wav");
  move(wav.x, wav.y);
  EXPECT_EQ(describe(press(wav.x, wav.y)), std::vector<std::string>{"pick " + (dir.path / "sine.wav").string()});
  const ui::Rectangle c = canvas_bounds(size_);
  const KeyMapGeometry g = keymap_geometry(c.width, c.height);
  const float x = c.x + 64.5f * g.kw, y = c.y + 10;
  move(x, y);
  EXPECT_EQ(state().hover_key, 64u);
  EXPECT_EQ(describe(release(x, y)),
            (std::vector<std::string>{"dropped 64 " + std::to_string(keymap_velocity_at(g, 10)), "released"}));
  ASSERT_EQ(shared().zone_list()->size(), 1u);
  const SamplerZone z = shared().zone_list()->front();
  EXPECT_EQ(z.files, std::vector<std::string>{(dir.path / "sine.wav").string()});
  // High in the window: a wide zone around key 64.
  EXPECT_LE(z.start_note, 10u);
  EXPECT_GE(z.end_note, 120u);
  EXPECT_FALSE(state().dragged_file);
  take_instrument();
  EXPECT_GT(rms(play(64, 2)), 0.01f);
  EXPECT_EQ(allocations_, 0u);
}

// The three panels at the window's size: two groups, five zones, one
// marked, one being renamed, a file hovering over the key map.
TEST_F(SamplerPanels, PanelsPicture) {
  install_zones({{36, 47, 0, 127, "Drums", "Kick"},
                 {48, 59, 0, 63, "Drums", "Snare soft"},
                 {48, 59, 64, 127, "Drums", "Snare hard"},
                 {60, 72, 20, 110, "Keys", "Piano C4"},
                 {84, 96, 0, 127, "Keys", "Bells"}},
                {"Drums", "Keys"});
  fake_listing(state());
  apply(msg::PageOpened{ZoneAt{3}});
  apply(msg::ZoneRenameStarted{1});
  apply(msg::ZoneRenameInput{"Snare soft 2"});
  state().dragged_file = "/samples/Library/kick.wav";
  state().hover_key = 112;
  state().hover_velocity = 90;
  state().hover_y = 640.0f;
  for (const float scale : {1.0f, 2.0f}) {
    open();
    testsupport::expect_picture(render(scale), scale == 1.0f ? "sampler_panels_x1" : "sampler_panels_x2");
  }
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
