// A small editor for the runtime's window tests: it paints its whole window
// one colour, and on request writes text to the clipboard at a redraw and
// reads it back at a later one (or has a task do both at its first refresh),
// runs a timer, keeps a job running and holds a parameter gesture open. What
// it sees goes to a record the test keeps.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/framework/param_store.h"
#include "ui/layout.h"
#include "window/runtime/editor_runtime.h"

namespace orvane::window::testing {

struct SwatchRecord {
  std::mutex lock;
  ui::Color color{1, 0, 0, 1};
  std::vector<std::string> updates;
  std::atomic<int> redraws{0};
  std::atomic<bool> destroyed{false};
  // Clipboard: written at the first redraw, read at a later one.
  std::string clipboard_text;
  bool clipboard_written = false;
  std::optional<std::string> clipboard_read;
  bool clipboard_by_task = false;  // a task writes and reads, not the widget
  bool clipboard_task_started = false;
  bool with_timer = false;
  bool with_job = false;
  std::weak_ptr<int> job_token;  // alive while the job is
  ParamStore* store = nullptr;   // a gesture on id 0 is held open while set
  uint32_t gesture_id = 0;

  int count(const std::string& m) {
    std::lock_guard g(lock);
    int n = 0;
    for (const auto& u : updates) n += u == m;
    return n;
  }
};

// Fills its bounds with the record's colour.
class Swatch : public ui::Widget<std::string> {
 public:
  Swatch(std::shared_ptr<SwatchRecord> r, ui::Color color) : r_(std::move(r)), color_(color) {}
  ui::LengthSize size() const override { return {ui::Length::fill(), ui::Length::fill()}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits& l) override { return ui::Node::leaf(l.max); }
  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout, ui::Cursor,
            const ui::Rectangle&) const override {
    renderer.fill_quad(ui::Quad{layout.bounds(), color_, {}});
  }
  void update(ui::Tree&, const ui::Event& event, ui::Layout, ui::Cursor, ui::Renderer&, ui::Clipboard& clipboard,
              ui::Shell<std::string>& shell, const ui::Rectangle&) override {
    if (!std::holds_alternative<input::RedrawRequested>(event)) return;
    ++r_->redraws;
    std::lock_guard g(r_->lock);
    if (r_->clipboard_text.empty() || r_->clipboard_by_task || r_->clipboard_read) return;
    if (!r_->clipboard_written) {
      clipboard.write(r_->clipboard_text);
      r_->clipboard_written = true;
      shell.request_redraw();
    } else {
      r_->clipboard_read = clipboard.read().value_or("");
    }
  }

 private:
  std::shared_ptr<SwatchRecord> r_;
  ui::Color color_;
};

// A job that never yields, holding a token while it is alive.
class Endless : public ui::Stream<std::string> {
 public:
  explicit Endless(std::shared_ptr<int> token) : token_(std::move(token)) {}
  ui::Poll<std::string> poll(const ui::Waker&) override { return ui::Poll<std::string>::pending(); }

 private:
  std::shared_ptr<int> token_;
};

// Asks the runtime to write `text` to the clipboard, then to read it back;
// what it read comes back as the message "read: <text>" ("read nothing" when
// the clipboard held no text, or the reply was cancelled).
inline ui::Task<std::string> clipboard_round_trip(std::string text) {
  namespace rr = runtime_request;
  using Answer = ui::Reply<std::optional<std::string>>;
  auto [reply_tx, reply_rx] = ui::oneshot<std::optional<std::string>>();
  std::vector<ui::Task<std::string>> steps;
  steps.push_back(ui::Task<std::string>::request(rr::WriteClipboard{ClipboardTarget::Standard, std::move(text)}));
  steps.push_back(ui::Task<std::string>::request(rr::ReadClipboard{ClipboardTarget::Standard, std::move(reply_tx)}));
  steps.push_back(ui::Task<std::string>::run(std::make_unique<ui::streams::Map<Answer, std::string>>(
      std::make_unique<ui::OneShotReceiver<std::optional<std::string>>>(std::move(reply_rx)),
      [](Answer a) { return a.value && *a.value ? "read: " + **a.value : std::string("read nothing"); })));
  return ui::Task<std::string>::batch(std::move(steps));
}

inline std::optional<std::string> on_refresh(const ui::RuntimeEvent& e) {
  if (is_refresh_marker(e)) return std::string("refresh");
  return std::nullopt;
}

struct SwatchProgram {
  using Message = std::string;
  std::shared_ptr<SwatchRecord> r;

  explicit SwatchProgram(std::shared_ptr<SwatchRecord> record) : r(std::move(record)) {
    if (r->store != nullptr) param_gesture_begin(*r->store, r->gesture_id);
  }
  SwatchProgram(SwatchProgram&& o) noexcept : r(std::move(o.r)) {}
  ~SwatchProgram() {
    if (r) r->destroyed = true;
  }

  // The program and its first task: the endless job when asked for.
  static std::pair<SwatchProgram, ui::Task<Message>> make(std::shared_ptr<SwatchRecord> record) {
    ui::Task<Message> first = ui::Task<Message>::none();
    if (record->with_job) {
      auto token = std::make_shared<int>(0);
      record->job_token = token;
      first = ui::Task<Message>::run(std::make_unique<Endless>(std::move(token)));
    }
    return {SwatchProgram(std::move(record)), std::move(first)};
  }

  ui::Task<Message> update(Message m) {
    std::lock_guard g(r->lock);
    if (m.rfind("read", 0) == 0) r->clipboard_read = m;
    const bool start_clipboard_task = m == "refresh" && r->clipboard_by_task && !r->clipboard_task_started;
    r->updates.push_back(std::move(m));
    if (!start_clipboard_task) return ui::Task<Message>::none();
    r->clipboard_task_started = true;
    return clipboard_round_trip(r->clipboard_text);
  }
  ui::Element<Message> view() const {
    std::lock_guard g(r->lock);
    return std::make_unique<Swatch>(r, r->color);
  }
  ui::Subscription<Message> subscription() const {
    std::vector<ui::Subscription<Message>> subs;
    subs.push_back(shell_event_subscription<Message>(&on_refresh));
    if (r->with_timer)
      subs.push_back(ui::every(std::chrono::milliseconds(5)).map(+[](ui::Instant) { return std::string("tick"); }));
    return ui::Subscription<Message>::batch(std::move(subs));
  }
  std::string title() const { return "Swatch"; }
  void end_gestures() {
    if (r->store != nullptr) end_editor_gestures(*r->store);
  }
};

}  // namespace orvane::window::testing
