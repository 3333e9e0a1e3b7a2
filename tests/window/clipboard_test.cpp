// The X clipboard on a private Xvfb server: a text written by one window
// read by another, a read of our own selection answered locally, a selection
// lost to another client read from that client, an owner that never answers,
// and the repair of what an owner sends.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "support/xvfb.h"
#include "ui/clipboard.h"
#include "window/x11/clipboard.h"

namespace orvane::ui {
namespace {

using window::X11Clipboard;

class ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new testsupport::Xvfb("640x480x24"); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (xvfb_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
  }
  const char* display() const { return xvfb_->display().c_str(); }
  static testsupport::Xvfb* xvfb_;
};
testsupport::Xvfb* ClipboardTest::xvfb_ = nullptr;

// A client that takes a selection and then never answers a request.
class SilentOwner {
 public:
  SilentOwner(const char* display, const char* selection) {
    conn_ = xcb_connect(display, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    const xcb_window_t w = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    auto* atom = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(selection)), selection), nullptr);
    xcb_set_selection_owner(conn_, w, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));  // a round trip
  }
  ~SilentOwner() { xcb_disconnect(conn_); }

 private:
  xcb_connection_t* conn_;
};

TEST_F(ClipboardTest, TextWrittenByOneWindowIsReadByAnotherOnBothSelections) {
  auto a = X11Clipboard::connect(display());
  auto b = X11Clipboard::connect(display());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->write(ClipboardKind::Standard, "grüße, clipboard"));
  ASSERT_TRUE(b->write(ClipboardKind::Primary, "primary text"));
  EXPECT_EQ(b->read(ClipboardKind::Standard), "grüße, clipboard");
  EXPECT_EQ(a->read(ClipboardKind::Primary), "primary text");
  // Our own selection is answered from what we hold.
  EXPECT_EQ(a->read(ClipboardKind::Standard), "grüße, clipboard");
  // A takes over B's PRIMARY: B now reads A's text, not its stale own.
  ASSERT_TRUE(a->write(ClipboardKind::Primary, "taken over"));
  EXPECT_EQ(b->read(ClipboardKind::Primary), "taken over");
  EXPECT_EQ(b->read(ClipboardKind::Standard), "grüße, clipboard");
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersGivesNone) {
  auto a = X11Clipboard::connect(display());
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->write(ClipboardKind::Standard, "ours"));
  SilentOwner stuck(display(), "CLIPBOARD");
  EXPECT_EQ(a->read(ClipboardKind::Standard), std::nullopt);
  // Still usable afterwards.
  ASSERT_TRUE(a->write(ClipboardKind::Standard, "again"));
  EXPECT_EQ(a->read(ClipboardKind::Standard), "again");
}

TEST_F(ClipboardTest, NoDisplayGivesNoClipboard) { EXPECT_EQ(X11Clipboard::connect(":9999"), nullptr); }

TEST(Utf8Repair, InvalidSequencesAreReplacedAndTheCapCutsBetweenCharacters) {
  struct Case {
    const char* name;
    std::string in;
    size_t cap;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"valid", "abc é", 100, "abc é"},
      {"stray continuation", "a\x80z", 100, "a" + r + "z"},
      {"overlong slash", "\xC0\xAFx", 100, r + r + "x"},
      {"surrogate", "\xED\xA0\x80", 100, r + r + r},
      {"truncated at the end", "ok\xE2\x82", 100, "ok" + r + r},
      {"cap inside a character", "ab€", 4, "ab"},
      {"cap inside a repair", "ab\xFF", 4, "ab"},
      {"cap exact", "abcd", 4, "abcd"},
  };
  for (const auto& c : cases) EXPECT_EQ(repair_utf8(c.in, c.cap), c.out) << c.name;
}

TEST_F(ClipboardTest, PastedTextIsCappedAtOneMebibyte) {
  // A megabyte through a sanitized build on a busy machine may take longer
  // than an editor waits: this reader waits longer.
  auto a = X11Clipboard::connect(display());
  auto b = X11Clipboard::connect(display(), std::chrono::seconds(10));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->write(ClipboardKind::Standard, std::string(kClipboardCap + 1000, 'x')));
  auto got = b->read(ClipboardKind::Standard);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), kClipboardCap);
}

}  // namespace
}  // namespace orvane::ui
