// The amp modeler's editor headless: gestures as the host hears them, the
// browser's state through its messages (searches, stale answers, filters,
// login), the pictures it reads and decodes from bad input, its worker gate,
// and the window's pixels at scales 1 and 2 against reviewed pictures.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "headless_editor.h"
#include "plugins/modeler/editor/editor.h"
#include "plugins/modeler/params.h"
#include "plugins/modeler/tone3000/http.h"
#include "plugins/modeler/tone3000/session.h"

namespace orvane::modeler {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;
using Message = ModelerEditor::Message;
using Clock = std::chrono::steady_clock;

// HOME and the cache in a scratch directory, so the editor reads no real
// login and writes no real cache.
struct ServiceHome {
  fs::path root;
  ServiceHome() {
    char tmpl[] = "/tmp/modeler-editor-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::unsetenv("TONE3000_ACCESS_TOKEN");
  }
  ~ServiceHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

struct Window : ServiceHome, testeditor::HeadlessEditor<ModelerEditor, ModelerShared> {
  Window() : HeadlessEditor("modeler_editor", ui::Size{720, 600}) {}

  std::vector<Message> right_press(ui::Point p) {
    move(p.x, p.y);
    return send(in::ButtonPressed{{ui::Button::Kind::Right, 0}, {}}, p.x, p.y);
  }
  bool shows(const std::string& s) { return find_text(s).has_value(); }
};

gui::ToneResult result(std::string id, std::string title, std::optional<std::string> picture = std::nullopt) {
  gui::ToneResult r;
  r.id = std::move(id);
  r.title = std::move(title);
  r.creator = "fender-fan";
  r.picture_url = std::move(picture);
  return r;
}

// A picture of w x h pixels: a diagonal gradient from `a` to `b`.
ui::ImageHandle gradient(uint32_t w, uint32_t h, uint32_t a, uint32_t b) {
  auto img = std::make_shared<ui::ImageData>();
  img->width = w;
  img->height = h;
  img->pixels.resize(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t t = (x + y) * 255 / (w + h - 2);
      uint32_t p = 0xff000000u;
      for (int s : {16, 8, 0}) {
        const uint32_t ca = (a >> s) & 0xff, cb = (b >> s) & 0xff;
        p |= ((ca * (255 - t) + cb * t) / 255) << s;
      }
      img->pixels[static_cast<size_t>(y) * w + x] = p;
    }
  return img;
}

std::vector<uint8_t> png_of(int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3, 0x80);
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 3, pixels.data(), w * 3);
  return out;
}

std::vector<uint8_t> jpeg_of(int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 3, pixels.data(), 90);
  return out;
}

// ---------------------------------------------------------------- gestures

TEST(ModelerEditor, AnInputDragReachesTheHostAsBeginValuesEnd) {
  Window w;
  const std::optional<ui::Point> at = w.knob_under("Input");
  ASSERT_TRUE(at);
  w.drain();
  std::vector<std::string> flushes;
  w.move(at->x, at->y);
  w.press(at->x, at->y);
  for (float d = 10; d <= 50; d += 10) {
    w.move(at->x, at->y - d);
    flushes.push_back(w.drain());
  }
  w.release(at->x, at->y - 50);
  flushes.push_back(w.drain());
  EXPECT_EQ(flushes.front().rfind("b0 v0=", 0), 0u) << flushes.front();
  for (size_t i = 1; i + 1 < flushes.size(); ++i) EXPECT_EQ(flushes[i].rfind("v0=", 0), 0u) << flushes[i];
  EXPECT_EQ(flushes.back(), "e0");
  EXPECT_GT(w.shared->params.get(kInput), 0.0);
  EXPECT_FALSE(w.editor.gesture_open(kInput));
}

// A right click on a band knob opens its type list and tells the host
// nothing; choosing "Band EQ" is one whole gesture and closes the list.
TEST(ModelerEditor, ARightClickOnBassOpensItsListAndBandEqIsOneWholeGesture) {
  Window w;
  const std::optional<ui::Point> bass = w.knob_under("Bass");
  ASSERT_TRUE(bass);
  const double before = w.shared->params.get(kBass);
  w.drain();
  w.right_press(*bass);
  w.send(in::ButtonReleased{{ui::Button::Kind::Right, 0}}, bass->x, bass->y);
  EXPECT_EQ(w.drain(), "");
  EXPECT_EQ(w.shared->params.get(kBass), before);
  EXPECT_TRUE(w.editor.bass_mode_menu_open);
  EXPECT_FALSE(w.editor.treble_mode_menu_open);
  ASSERT_TRUE(w.shows("Shelf"));

  // The list opens its menu, and "Band EQ" in it is chosen.
  const ui::Point field = *w.find_text("Shelf");
  w.click(field);
  const std::vector<testeditor::ShownText> texts = w.texts();
  std::optional<ui::Point> band;
  for (const auto& t : texts)
    if (t.text == "Band EQ") band = ui::Point{t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height / 2};
  ASSERT_TRUE(band);
  w.click(*band);
  EXPECT_EQ(w.drain(), "b12 v12=1.00 e12");
  EXPECT_FALSE(w.editor.bass_mode_menu_open);
  EXPECT_FALSE(w.shows("Band EQ"));
}

TEST(ModelerEditor, SwitchesAndOutputModesAreWholeGestures) {
  struct Case {
    const char* label;
    std::string heard;
  };
  const Case cases[] = {
      {"Noise Gate", "b6 v6=0.00 e6"},  // on by default: a click turns it off
      {"EQ", "b7 v7=0.00 e7"},         {"Calibrate", "b9 v9=0.00 e9"},
      {"Raw", "b11 v11=0.00 e11"},     {"Calibrated", "b11 v11=2.00 e11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Window w;
    w.drain();
    const std::optional<ui::Point> at = w.find_text(c.label);
    ASSERT_TRUE(at);
    w.click(*at);
    EXPECT_EQ(w.drain(), c.heard);
  }
}

// ---------------------------------------------------------------- texts

TEST(ModelerEditor, TextsOfSlotsModesNamesAndFilterHeaders) {
  struct Slot {
    std::string path, name, shown;
  };
  for (const Slot& s : std::vector<Slot>{{"", "Plexi", ""},
                                         {"/m/plexi.nam", "", "/m/plexi.nam"},
                                         {"/m/plexi.nam", "   ", "/m/plexi.nam"},
                                         {"/m/plexi.nam", "Plexi", "Plexi"},
                                         {std::string("/m/\xff.nam"), "", "/m/\xEF\xBF\xBD.nam"}})
    EXPECT_EQ(gui::slot_display_text(s.path, s.name), s.shown) << s.path << " / " << s.name;

  const std::pair<double, uint8_t> modes[] = {{0.0, 0}, {1.4, 1}, {1.5, 2}, {2.0, 2}, {-3, 0}, {7, 2}, {NAN, 0}};
  for (auto [v, i] : modes) EXPECT_EQ(gui::output_mode_index(v), i) << v;

  EXPECT_EQ(gui::tone3000_name_of(std::string(" ann "), " /Plexi/ ", " crunch"), "ann/Plexi/crunch");
  EXPECT_EQ(gui::tone3000_name_of(std::nullopt, "//", " "), std::nullopt);
  EXPECT_EQ(gui::tone3000_name_of(std::string(""), "Plexi", ""), "Plexi");

  EXPECT_EQ(gui::gear_text(false, false, false, false), std::nullopt);
  EXPECT_EQ(gui::gear_text(true, false, true, false), "amp_pedal");
  EXPECT_EQ(gui::gear_text(true, true, true, true), "amp_amp-cab_pedal_outboard");

  const std::vector<gui::TaxonomyEntry> tags{{"Metal", "metal", 3}, {"Blues", "blues", 0}};
  EXPECT_EQ(gui::filter_header_text("All tags", tags, {}), "All tags");
  EXPECT_EQ(gui::filter_header_text("All tags", tags, {"blues"}), "Blues");
  EXPECT_EQ(gui::filter_header_text("All tags", tags, {"jazz"}), "jazz");
  EXPECT_EQ(gui::filter_header_text("All tags", tags, {"metal", "jazz"}), "2 selected");
}

TEST(ModelerEditor, KnobValueTextsCarryTheirUnits) {
  Window w;
  w.shared->params.store_raw(kInput, -12.0);
  w.shared->params.store_raw(kMiddle, 4.0);
  w.shared->params.store_raw(kInputCalibrationLevel, 12.0);
  w.rebuild();
  EXPECT_TRUE(w.shows("-12.0 dB"));
  EXPECT_TRUE(w.shows("4.0"));
  EXPECT_TRUE(w.shows("12.0 dBu"));
  EXPECT_TRUE(w.shows("5.0"));  // Bass and Treble at their defaults, one decimal
}

// ---------------------------------------------------------------- browser

void log_in(Window& w) {
  w.editor.update(gui::TokenChecked{true});
  w.editor.update(
      gui::FiltersLoaded{tone3000::Taxonomies{{{"Metal", "metal", 3}}, {{"Marshall", "marshall", 2}}, {}}, ""});
  w.rebuild();
}

TEST(ModelerEditor, AnyStartedSearchEmptiesBothTabsAndResetsTheOther) {
  Window w;
  log_in(w);
  w.editor.update(gui::ResultsLoaded{false, {result("a", "Amp A"), result("b", "Amp B")}, 3, 5});
  w.editor.update(gui::ResultsLoaded{true, {result("c", "Cab C")}, 2, 4});
  w.editor.update(gui::QueryChanged{true, "  cab  "});
  w.editor.ir.page = 2;
  w.editor.update(gui::PageStep{false, true});  // NAM page 4, kept by the search
  EXPECT_EQ(w.editor.nam.page, 4u);
  EXPECT_EQ(w.editor.nam.total_pages, 0u);
  EXPECT_TRUE(w.editor.nam.results.empty());
  EXPECT_TRUE(w.editor.ir.results.empty());
  EXPECT_EQ(w.editor.ir.page, 1u);
  EXPECT_EQ(w.editor.status, "Searching NAM...");

  w.editor.update(gui::PageStep{false, false});
  EXPECT_EQ(w.editor.nam.page, 3u);
  w.editor.nam.page = 1;
  w.editor.status.reset();
  w.editor.update(gui::PageStep{false, false});  // page 1: nothing
  EXPECT_EQ(w.editor.status, std::nullopt);

  w.editor.update(gui::OwnTonesToggled{true});
  EXPECT_EQ(w.editor.status, "Loading your NAMs...");
  w.editor.update(gui::OwnTonesToggled{true});
  EXPECT_EQ(w.editor.status, "Loading your NAMs...");
  w.editor.update(gui::SearchFailed{false, "Tone3000 request failed", w.editor.search_serial});
  EXPECT_EQ(w.editor.status, std::nullopt);
  EXPECT_EQ(w.editor.error, "Tone3000 request failed");
}

// Two searches, the first answered last: whatever it brings (a page or a
// failure, for either tab) changes nothing; the latest search's answer is
// taken.
TEST(ModelerEditor, AnEarlierSearchsLateAnswerIsDropped) {
  Window w;
  log_in(w);
  w.editor.update(gui::Search{false});
  const uint64_t first = w.editor.search_serial;
  w.editor.update(gui::Search{false});
  const uint64_t second = w.editor.search_serial;
  ASSERT_NE(first, second);
  w.editor.update(gui::ResultsLoaded{false, {result("b", "Second B")}, 1, 1, second});
  struct Case {
    const char* name;
    Message late;
  };
  const Case cases[] = {
      {"the first page", gui::ResultsLoaded{false, {result("a", "First A"), result("c", "First C")}, 2, 7, first}},
      {"the first page, for the IR tab", gui::ResultsLoaded{true, {result("a", "First A")}, 1, 1, first}},
      {"the first search's failure", gui::SearchFailed{false, "Tone3000 request failed", first}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.editor.update(c.late);
    ASSERT_EQ(w.editor.nam.results.size(), 1u);
    EXPECT_EQ(w.editor.nam.results[0].title, "Second B");
    EXPECT_EQ(w.editor.nam.total_pages, 1u);
    EXPECT_TRUE(w.editor.ir.results.empty());
    EXPECT_EQ(w.editor.error, std::nullopt);
  }
  w.rebuild();
  EXPECT_TRUE(w.shows("Second B"));
  EXPECT_FALSE(w.shows("First A"));
}

// Answers come back in any order: one for an index or a tone that the page
// no longer shows changes nothing.
TEST(ModelerEditor, AnswersForAnotherPageAreDroppedByIndexAndToneId) {
  Window w;
  log_in(w);
  w.editor.update(gui::ResultsLoaded{false, {result("a", "Amp A"), result("b", "Amp B")}, 1, 2});
  ASSERT_EQ(w.editor.nam.variations_loading, (std::vector<bool>{true, true}));
  const ui::ImageHandle pic = gradient(40, 40, 0xff0000, 0x0000ff);
  struct Case {
    const char* name;
    size_t index;
    const char* tone;
    bool taken;
  };
  const Case cases[] = {
      {"the older page's tone at the same index", 1, "x", false},
      {"an index past the page", 2, "b", false},
      {"the IR tab's answer", 1, "b", false},
      {"the tone at its index", 1, "b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_ir = std::string(c.name).find("IR") != std::string::npos;
    w.editor.update(gui::PictureLoaded{is_ir, c.index, c.tone, pic, std::string("/cache/p"), std::nullopt});
    w.editor.update(gui::VariationsLoaded{is_ir, c.index, c.tone, {{"crunch", "ref-1"}}});
    EXPECT_EQ(w.editor.nam.pictures[1] != nullptr, c.taken);
    EXPECT_EQ(w.editor.nam.variations_loading[1], !c.taken);
    EXPECT_EQ(w.editor.nam.results[1].variations.size(), c.taken ? 1u : 0u);
  }
  // A failed picture leaves the blank; an empty variation list reads "No variations".
  w.editor.update(gui::PictureLoaded{false, 0, "a", nullptr, std::nullopt, std::string("HTTP 500")});
  w.editor.update(gui::VariationsLoaded{false, 0, "a", {}});
  EXPECT_EQ(w.editor.nam.pictures[0], nullptr);
  w.rebuild();
  EXPECT_TRUE(w.shows("No variations"));
  // The pager lies under the window's bottom edge: scrolled to, it reads the page.
  w.send(ui::input::WheelScrolled{0, -20}, 700, 300);
  EXPECT_TRUE(w.shows("Page 1 / 2"));
}

TEST(ModelerEditor, MyTonesHidesGearAndFiltersAndTheIrTabHasNoGear) {
  struct Case {
    bool ir, own;
    bool gear, filters;
  };
  for (const Case& c : {Case{false, false, true, true}, Case{true, false, false, true}, Case{false, true, false, false},
                        Case{true, true, false, false}}) {
    SCOPED_TRACE(std::to_string(c.ir) + std::to_string(c.own));
    Window w;
    log_in(w);
    w.editor.ir_tab = c.ir;
    w.editor.own_tones = c.own;
    w.rebuild();
    EXPECT_EQ(w.shows("Amp Head"), c.gear);
    EXPECT_EQ(w.shows("All tags"), c.filters);
    EXPECT_EQ(w.shows("All creators"), c.filters);
    EXPECT_TRUE(w.shows("Search"));
  }
}

TEST(ModelerEditor, FilterChoicesToggleWithoutDuplicatesAndClearCloses) {
  Window w;
  log_in(w);
  using gui::Filter;
  w.editor.update(gui::FilterMenuToggled{Filter::Tags});
  w.editor.update(gui::FilterToggled{Filter::Tags, "metal", true});
  w.editor.update(gui::FilterToggled{Filter::Tags, "metal", true});
  w.editor.update(gui::FilterToggled{Filter::Tags, "blues", true});
  EXPECT_EQ(w.editor.filter_selected[0], (std::vector<std::string>{"metal", "blues"}));
  EXPECT_EQ(w.editor.selected_filters().tags, (std::vector<std::string>{"metal", "blues"}));
  w.rebuild();
  EXPECT_TRUE(w.shows("2 selected"));
  EXPECT_TRUE(w.shows("Metal (3)"));
  w.editor.update(gui::FilterToggled{Filter::Tags, "metal", false});
  EXPECT_EQ(w.editor.filter_selected[0], (std::vector<std::string>{"blues"}));
  w.editor.update(gui::FilterCleared{Filter::Tags});
  EXPECT_TRUE(w.editor.filter_selected[0].empty());
  EXPECT_FALSE(w.editor.filter_menu_open[0]);

  w.editor.update(gui::CreatorsFound{std::nullopt, "Tone3000 request failed"});
  EXPECT_EQ(w.editor.filters_error, "Tone3000 request failed");
  EXPECT_EQ(w.editor.filter_choices[1].size(), 1u);  // the other lists stay
}

TEST(ModelerEditor, DownloadsCheckTheirReferenceFirst) {
  Window w;
  log_in(w);
  w.editor.status = "Searching NAM...";
  w.editor.update(gui::Download{false, std::nullopt, std::nullopt, "   ", "Amp"});
  EXPECT_EQ(w.editor.error, "Tone3000 NAM variation reference is empty");
  EXPECT_EQ(w.editor.status, "Searching NAM...");
  EXPECT_EQ(w.editor.nam.download, std::nullopt);
  w.editor.update(gui::Download{true, std::nullopt, std::nullopt, "", "Cab"});
  EXPECT_EQ(w.editor.error, "Tone3000 IR variation reference is empty");
  w.editor.update(gui::Download{true, std::nullopt, std::nullopt, " ref-9 ", "Cab"});
  EXPECT_EQ(w.editor.ir.download, "ref-9");
  EXPECT_EQ(w.editor.status, "Downloading IR...");
  EXPECT_EQ(w.editor.error, std::nullopt);
}

TEST(ModelerEditor, EmptyingTheClientIdForgetsTheSavedLogin) {
  Window w;
  tone3000::OAuthSession session;
  session.client_id = "pk_live";
  session.access_token = "tok";
  ASSERT_TRUE(tone3000::save_oauth_session(session));
  const fs::path file = *tone3000::config_dir() / tone3000::kSessionFileName;
  ASSERT_TRUE(fs::exists(file));

  ModelerEditor editor(w.shared);
  EXPECT_EQ(editor.client_id, "pk_live");
  log_in(w);
  w.editor.update(gui::ClientIdChanged{"  pk_new "});
  EXPECT_EQ(w.editor.client_id, "  pk_new ");
  EXPECT_TRUE(w.editor.logged_in);
  w.editor.update(gui::ClientIdChanged{"   "});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(w.editor.logged_in);
  EXPECT_EQ(w.editor.client_id, "");
  EXPECT_TRUE(w.editor.filter_choices[0].empty());
  EXPECT_EQ(w.editor.error, std::nullopt);
  // Forgetting again, with no file left, is no failure.
  w.editor.update(gui::ClientIdChanged{""});
  EXPECT_EQ(w.editor.error, std::nullopt);
}

TEST(ModelerEditor, AnUnreadableSessionShowsWhyAndLeavesTheKeyEmpty) {
  ServiceHome home;
  const fs::path dir = home.root / "home" / ".config" / "orvane-modeler";
  fs::create_directories(dir);
  std::ofstream(dir / "tone3000_oauth.json") << "{\"client_id\": ";
  auto shared = std::make_shared<ModelerShared>();
  shared->status_text.set("Failed to load model 'x': gone");
  ModelerEditor editor(shared);
  EXPECT_EQ(editor.client_id, "");
  ASSERT_TRUE(editor.error);
  EXPECT_EQ(editor.error->rfind("Failed to parse Tone3000 OAuth config '", 0), 0u) << *editor.error;
  EXPECT_FALSE(editor.logged_in);
  EXPECT_FALSE(editor.filters_loading);
}

// ---------------------------------------------------------------- pictures

// What a card or a result row is given can be anything: each bad input
// gives no picture, at once, without reading or decoding it whole.
TEST(ModelerPictures, BadCardFilesAndBadPictureBytesGiveNoPictureAtOnce) {
  ServiceHome home;
  const fs::path fifo = home.root / "card.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = home.root / "big.png";
  {
    std::ofstream out(big, std::ios::binary);
    const std::vector<uint8_t> head = png_of(8, 8);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.seekp((20 << 20) - 1);
    out.put('\0');
  }
  const fs::path good = home.root / "good.png";
  {
    const std::vector<uint8_t> bytes = png_of(400, 100);
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  for (const fs::path& p : {fifo, fs::path("/dev/zero"), home.root, home.root / "missing.png", big}) {
    SCOPED_TRACE(p.string());
    const auto start = Clock::now();
    EXPECT_EQ(gui::read_card_picture(p.string()), nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  }
  // A readable picture is shrunk to the card at scale 2, its shape kept.
  const ui::ImageHandle card = gui::read_card_picture(good.string());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(std::pair(card->width, card->height), std::pair(320u, 80u));

  // A PNG header claiming 100,000 x 100,000 pixels, a cut JPEG, 20 MiB of noise.
  std::vector<uint8_t> huge = png_of(1, 1);
  for (size_t at : {16u, 20u}) {  // IHDR width and height, big-endian
    huge[at] = 0;
    huge[at + 1] = 0x01;
    huge[at + 2] = 0x86;
    huge[at + 3] = 0xa0;
  }
  std::vector<uint8_t> cut = jpeg_of(64, 64);
  cut.resize(cut.size() / 3);
  std::vector<uint8_t> noise(size_t{20} << 20);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  struct Bytes {
    const char* name;
    const std::vector<uint8_t>* bytes;
  };
  for (const Bytes& b : {Bytes{"huge header", &huge}, Bytes{"cut JPEG", &cut}, Bytes{"noise", &noise}}) {
    SCOPED_TRACE(b.name);
    const auto start = Clock::now();
    Result<ui::ImageHandle> r = gui::decode_scaled(*b.bytes, 80, 80);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // A cut JPEG may decode to grey rows; it must never be larger than its cell.
    if (r)
      EXPECT_LE(std::max((*r)->width, (*r)->height), 80u);
    else
      EXPECT_FALSE(r.error().empty());
  }
  EXPECT_FALSE(gui::decode_scaled(huge, 80, 80));
  EXPECT_FALSE(gui::decode_scaled(noise, 80, 80));
}

TEST(ModelerPictures, ScalingAveragesEveryPixelAndKeepsTheShape) {
  // Left half white, right half black, 400 x 200: the 40 x 20 result is white
  // on the left, black on the right, and grey on no column but the middle.
  const int w = 400, h = 200;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = x < w / 2 ? 255 : 0;
  std::vector<uint8_t> png;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, w, h, 3, rgb.data(), w * 3);
  Result<ui::ImageHandle> r = gui::decode_scaled(png, 40, 40);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(std::pair((*r)->width, (*r)->height), std::pair(40u, 20u));
  const auto red = [&](uint32_t x, uint32_t y) { return ((*r)->pixels[y * 40 + x] >> 16) & 0xff; };
  for (uint32_t y : {0u, 10u, 19u}) {
    EXPECT_EQ(red(0, y), 255u);
    EXPECT_EQ(red(19, y), 255u);
    EXPECT_EQ(red(20, y), 0u);
    EXPECT_EQ(red(39, y), 0u);
  }
}

TEST(ModelerPictures, CachedNamesAreSanitisedAndWrittenWhole) {
  ServiceHome home;
  EXPECT_EQ(gui::cached_picture_name("a/b c"), "tone3000-picture-a_b_c");
  EXPECT_EQ(gui::cached_picture_name("///"), "tone3000-picture-___");
  EXPECT_EQ(gui::cached_picture_name(""), "tone3000-picture");
  const std::vector<uint8_t> bytes{1, 2, 3};
  std::optional<std::string> path = gui::save_picture("t/1", bytes);
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path).filename(), "tone3000-picture-t_1");
  EXPECT_EQ(fs::file_size(*path), 3u);
  EXPECT_EQ(gui::save_picture("t/1", {}), std::nullopt);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(fs::path(*path).parent_path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);  // no temporary left behind
}

// ---------------------------------------------------------------- worker gate

// Jobs that hold until released: the gate runs six, queues the rest in
// order, and when the window goes drops what may be dropped.
TEST(ModelerWorkerGate, SixRunTheRestWaitInOrderAndClosingDropsOnlyWhatMayBeDropped) {
  struct Latch {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<int> started;
  };
  auto latch = std::make_shared<Latch>();
  auto gate = gui::WorkerGate::make();
  std::atomic<int> refused{0};
  for (int i = 0; i < 10; ++i) {
    const auto on_close = i == 8 ? gui::WorkerGate::OnClose::RunOn : gui::WorkerGate::OnClose::Abandon;
    gate->submit(
        [latch, i] {
          std::unique_lock lock(latch->m);
          latch->started.push_back(i);
          latch->cv.notify_all();
          latch->cv.wait(lock, [&] { return latch->open; });
        },
        [&refused] { ++refused; }, on_close);
  }
  {
    std::unique_lock lock(latch->m);
    ASSERT_TRUE(latch->cv.wait_for(lock, std::chrono::seconds(5), [&] { return latch->started.size() == 6; }));
  }
  EXPECT_EQ(gate->running(), 6u);
  EXPECT_EQ(gate->waiting(), 4u);
  const auto start = Clock::now();
  gate->close();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(gate->waiting(), 1u);  // the job that runs on
  {
    std::lock_guard lock(latch->m);
    latch->open = true;
    latch->cv.notify_all();
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while ((gate->running() != 0 || gate->waiting() != 0) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard lock(latch->m);
  // The first six start together (their threads in any order); the job that
  // runs on starts after them.
  ASSERT_EQ(latch->started.size(), 7u);
  std::vector<int> first(latch->started.begin(), latch->started.begin() + 6);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(latch->started.back(), 8);
  EXPECT_EQ(refused.load(), 0);
}

// A new search drops the old page's fetches: those waiting never start and
// those running are cancelled, so work queued after them starts at once even
// when every one of them is stalled.
TEST(ModelerWorkerGate, CancellingAGroupFreesItsPlacesForTheWorkBehindIt) {
  auto gate = gui::WorkerGate::make();
  std::atomic<int> started{0}, ended{0};
  auto stalled = [&] {
    ++started;
    while (!tone3000::thread_cancel_raised()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ended;
  };
  for (int i = 0; i < 8; ++i) gate->submit(stalled, nullptr, gui::WorkerGate::OnClose::Abandon, 1);
  std::atomic<bool> search_ran{false};
  gate->submit([&] { search_ran = true; }, nullptr, gui::WorkerGate::OnClose::Abandon);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (started.load() < 6 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(started.load(), 6);
  EXPECT_EQ(gate->waiting(), 3u);
  EXPECT_FALSE(search_ran.load());

  gate->cancel_group(1);
  EXPECT_LE(gate->waiting(), 1u);  // at most the search waits (a freed place may have started it)
  while ((!search_ran.load() || gate->running() != 0) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(search_ran.load());
  EXPECT_EQ(started.load(), 6);
  EXPECT_EQ(ended.load(), 6);
  EXPECT_EQ(gate->running(), 0u);
}

// The editor's tasks answer through the gate: a stream polled with a waker
// is pending (holding no thread) until the job answers.
TEST(ModelerWorkerGate, ATaskIsPendingWithoutAThreadUntilItsJobAnswers) {
  auto gate = gui::WorkerGate::make();
  auto release = std::make_shared<std::atomic<bool>>(false);
  ui::Task<int> task = gui::gate_task<int>(
      gate,
      [release] {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 7;
      },
      -1);
  ui::BoxStream<ui::Action<int>> stream = std::move(task).into_stream();
  std::atomic<int> woken{0};
  ui::Waker waker([&woken] { ++woken; });
  EXPECT_TRUE(stream->poll(waker).is_pending());
  EXPECT_EQ(gate->running(), 1u);
  release->store(true);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (woken.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ui::Poll<ui::Action<int>> p = stream->poll(waker);
  ASSERT_TRUE(p.is_item());
  EXPECT_EQ(std::get<ui::OutputAction<int>>(*p.item).message, 7);
}

// ---------------------------------------------------------------- pictures of the window

TEST(ModelerEditor, TheWindowMatchesItsPicturesAtScales1And2) {
  Window w;
  w.shared->model_path.set("/models/plexi-crunch.nam");
  w.shared->model_display_name.set("Plexi Crunch");
  w.shared->model_tone3000_name.set(std::string("ann/Plexi/crunch"));
  w.shared->ir_path.set("/irs/greenback-4x12.wav");
  w.shared->ir_display_name.set("");
  log_in(w);
  w.editor.update(gui::ResultsLoaded{false,
                                     {result("t1", "Plexi 1969 Super Lead"), result("t2", "JCM800 Lead Channel"),
                                      result("t3", "Tweed Deluxe Edge of Breakup")},
                                     1,
                                     3});
  w.editor.update(gui::PictureLoaded{false, 0, "t1", gradient(40, 40, 0xd08030, 0x402010), std::nullopt, std::nullopt});
  w.editor.update(gui::PictureLoaded{false, 1, "t2", gradient(40, 40, 0x30a0d0, 0x102040), std::nullopt, std::nullopt});
  w.editor.update(gui::VariationsLoaded{false, 0, "t1", {{"Crunch", "r1"}, {"Lead", "r2"}}});
  w.editor.update(gui::VariationsLoaded{false, 2, "t3", {}});
  w.editor.update(gui::Download{false, std::nullopt, std::nullopt, "r1", "Plexi 1969 Super Lead"});
  w.editor.status.reset();
  w.rebuild();
  testeditor::expect_window_matches_goldens(w, "modeler");
}

}  // namespace
}  // namespace orvane::modeler
