// The widget interface, the retained state tree kept of a widget tree, the
// shell a widget reports to during an update, widget operations and overlays.
//
// A view builds a fresh tree of widgets after every update; what must outlive
// a rebuild (a drag in progress, a canvas's cache) lives in the state tree,
// kept by position and by the widget's tag (the type of its state). A widget
// at a position whose tag changed starts with fresh state.
#pragma once

#include <any>
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/clipboard.h"
#include "ui/event.h"
#include "ui/layout.h"
#include "ui/renderer.h"
#include "ui/theme.h"

namespace orvane::ui {

// The type of a widget's state; two widgets share a state only when their
// tags are equal. A stateless widget has the tag of no type.
class Tag {
 public:
  Tag() = default;
  template <typename T>
  static Tag of() {
    static const char marker = 0;
    return Tag(&marker);
  }
  static Tag stateless() { return Tag(); }
  bool operator==(const Tag&) const = default;

 private:
  explicit Tag(const void* p) : id_(p) {}
  const void* id_ = nullptr;
};

// One node of the state tree.
struct Tree {
  Tag tag;
  std::any state;
  std::vector<Tree> children;

  template <typename T>
  T& state_as() {
    return *std::any_cast<T>(&state);
  }
  template <typename T>
  const T& state_as() const {
    return *std::any_cast<T>(&state);
  }
};

// A widget identity: given by the view, or unique from a process-wide counter.
class Id {
 public:
  explicit Id(std::string name) : name_(std::move(name)) {}
  static Id unique() {
    static std::atomic<uint64_t> counter{1};
    Id id;
    id.number_ = counter.fetch_add(1, std::memory_order_relaxed);
    return id;
  }
  bool operator==(const Id&) const = default;

 private:
  Id() = default;
  std::string name_;
  uint64_t number_ = 0;
};

// A walk over the widget tree. Each widget offers what it is; `finish` may
// give a follow-up operation that runs over the tree next.
class Operation {
 public:
  virtual ~Operation() = default;
  // A widget with children: the operation decides whether to go into them.
  virtual void container(const Id* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) {
    children(*this);
  }
  virtual void focusable(std::any& state, const Id* id) {}
  virtual void scrollable(std::any& state, const Id* id, const Rectangle& bounds, const Rectangle& content) {}
  virtual void text_input(std::any& state, const Id* id) {}
  virtual void text(const Id* id, const Rectangle& bounds, std::string_view content) {}
  virtual void custom(std::any& state, const Id* id) {}
  virtual std::unique_ptr<Operation> finish() { return nullptr; }
};

// The clipboard, as widgets see it (the window's clipboard behind it). The
// widgets use the standard clipboard; a platform's clipboard also serves the
// primary selection.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> read() { return std::nullopt; }
  virtual void write(std::string text) {}
  // One selection; without a primary selection of its own the clipboard has
  // no text there and refuses to take it (false: the text was dropped).
  virtual std::optional<std::string> read(ClipboardKind kind) {
    return kind == ClipboardKind::Standard ? read() : std::nullopt;
  }
  virtual bool write(ClipboardKind kind, std::string text) {
    if (kind != ClipboardKind::Standard) return false;
    write(std::move(text));
    return true;
  }
  // Whether the clipboard has a primary selection.
  virtual bool has_primary() const { return false; }
};

// What every widget draws with beside the renderer.
struct Theme {
  Color background{1, 1, 1, 1};
  Color text{0, 0, 0, 1};
  Color primary{0.37f, 0.49f, 0.89f, 1};
  Palette palette = light_palette();
  ExtendedPalette extended = extend(light_palette());

  static Theme from_palette(const Palette& p) { return Theme{p.background, p.text, p.primary, p, extend(p)}; }
  // The one theme every editor uses (dark).
  static Theme editor() { return from_palette(editor_palette()); }
  static Theme light() { return from_palette(light_palette()); }
  // The toolkit's theme for the system's preference: dark for dark, light
  // otherwise.
  static Theme default_for(ThemeMode system) { return system == ThemeMode::Dark ? editor() : light(); }
  ThemeMode mode() const { return mode_of(palette); }
  BaseStyle base_style() const { return ui::base_style(palette); }
};
struct Style {
  Color text_color{0, 0, 0, 1};
};

// A message with its type erased, as the widgets keep and publish it. The
// toolkit's widgets are compiled once, for every editor: they hold messages
// of the editor's own type only as these, made by the typed layer the
// editor calls (`of<M>`), and the editor's runtime takes its own type back
// out (`take<M>`). A message of any other type there is a broken invariant.
class AnyMessage {
 public:
  // An erased message stays itself: code written once for every editor
  // builds its widgets with the typed builders over AnyMessage.
  template <typename M>
  static AnyMessage of(M m) {
    if constexpr (std::is_same_v<M, AnyMessage>) {
      return m;
    } else {
      AnyMessage a;
      a.type_ = Tag::of<M>();
      a.value_ = std::make_shared<M>(std::move(m));
      return a;
    }
  }
  template <typename M>
  bool holds() const {
    return type_ == Tag::of<M>();
  }
  template <typename M>
  M take() const& {
    return get<M>();
  }
  // The message itself when nothing else holds it (a task's result), else a
  // copy (a widget keeps its own for the next event).
  template <typename M>
  M take() && {
    if (!holds<M>()) wrong_type();
    if (value_.use_count() == 1) return std::move(*static_cast<M*>(const_cast<void*>(value_.get())));
    return *static_cast<const M*>(value_.get());
  }
  template <typename M>
  const M& get() const {
    if (!holds<M>()) wrong_type();
    return *static_cast<const M*>(value_.get());
  }

 private:
  [[noreturn]] static void wrong_type();
  Tag type_;
  std::shared_ptr<const void> value_;
};

// A function giving a typed message, made one giving it erased (none stays
// none).
template <typename M, typename... Args>
std::function<AnyMessage(Args...)> erase_message(std::function<M(Args...)> f) {
  if constexpr (std::is_same_v<M, AnyMessage>) {
    return f;
  } else {
    if (!f) return {};
    return [f = std::move(f)](Args... args) { return AnyMessage::of<M>(f(std::forward<Args>(args)...)); };
  }
}
template <typename M>
std::optional<AnyMessage> erase_message(std::optional<M> m) {
  if (!m) return std::nullopt;
  return AnyMessage::of<M>(std::move(*m));
}

// What a widget tells the tree while it handles an event.
class EventShell {
 public:
  explicit EventShell(std::vector<AnyMessage>& messages) : messages_(messages) {}

  void publish(AnyMessage m) { messages_.push_back(std::move(m)); }
  // The event is the widget's: no widget below or behind it sees it.
  void capture_event() { captured_ = true; }
  bool is_event_captured() const { return captured_; }
  void request_redraw() { redraw_ = redraw_.earliest(RedrawRequest::next_frame()); }
  void request_redraw_at(Instant t) { redraw_ = redraw_.earliest(RedrawRequest::at_instant(t)); }
  // Another shell's or program's request, passed on whole (its deadline too).
  void request(const RedrawRequest& r) { redraw_ = redraw_.earliest(r); }
  RedrawRequest redraw_request() const { return redraw_; }
  // The layout no longer fits the widgets (a size changed): lay out again.
  void invalidate_layout() { layout_invalid_ = true; }
  bool is_layout_invalid() const { return layout_invalid_; }
  // The widgets themselves are stale: the view must be built again.
  void invalidate_widgets() { widgets_invalid_ = true; }
  bool are_widgets_invalid() const { return widgets_invalid_; }

  void reset_capture() { captured_ = false; }
  void revalidate_layout() { layout_invalid_ = false; }

 private:
  std::vector<AnyMessage>& messages_;
  bool captured_ = false;
  RedrawRequest redraw_;
  bool layout_invalid_ = false;
  bool widgets_invalid_ = false;
};

// The shell as a widget written for one message type sees it: everything of
// the erased shell, publishing its own type.
template <typename Message>
class Shell {
 public:
  explicit Shell(EventShell& shell) : shell_(shell) {}

  void publish(Message m) { shell_.publish(AnyMessage::of<Message>(std::move(m))); }
  void capture_event() { shell_.capture_event(); }
  bool is_event_captured() const { return shell_.is_event_captured(); }
  void request_redraw() { shell_.request_redraw(); }
  void request_redraw_at(Instant t) { shell_.request_redraw_at(t); }
  void request(const RedrawRequest& r) { shell_.request(r); }
  RedrawRequest redraw_request() const { return shell_.redraw_request(); }
  void invalidate_layout() { shell_.invalidate_layout(); }
  bool is_layout_invalid() const { return shell_.is_layout_invalid(); }
  void invalidate_widgets() { shell_.invalidate_widgets(); }
  bool are_widgets_invalid() const { return shell_.are_widgets_invalid(); }
  void reset_capture() { shell_.reset_capture(); }
  void revalidate_layout() { shell_.revalidate_layout(); }
  EventShell& erased() { return shell_; }

 private:
  EventShell& shell_;
};

class AnyOverlay;

// A widget, whatever the message type of the view it is in. The toolkit's
// widgets derive from this directly and are compiled once, in the toolkit;
// an editor's own widget derives from `Widget<Message>` below.
class AnyWidget {
 public:
  virtual ~AnyWidget();

  virtual LengthSize size() const = 0;
  virtual LengthSize size_hint() const { return size(); }
  virtual Node layout(Tree& tree, Renderer& renderer, const Limits& limits) = 0;
  virtual void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout,
                    Cursor cursor, const Rectangle& viewport) const = 0;
  virtual Tag tag() const { return Tag::stateless(); }
  virtual std::any state() const { return {}; }
  virtual std::vector<Tree> children() const { return {}; }
  // Brings the state tree in step with this widget (after a rebuild).
  virtual void diff(Tree& tree) const { tree.children.clear(); }
  virtual void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) {}
  virtual void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                        Clipboard& clipboard, EventShell& shell, const Rectangle& viewport) {}
  virtual MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                             Renderer& renderer) const {
    return MouseInteraction::None;
  }
  virtual std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) {
    return nullptr;
  }
};

using AnyElement = std::unique_ptr<AnyWidget>;
// An element of a view of `Message`s (the widget tree is the same for every
// message type; the type is the view's own record of what it publishes).
template <typename Message>
using Element = AnyElement;

// An overlay: drawn above the whole tree at a position of its own, first to
// receive events.
class AnyOverlay {
 public:
  virtual ~AnyOverlay();
  // `bounds` is the window's logical size.
  virtual Node layout(Renderer& renderer, Size bounds) = 0;
  virtual void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor) const = 0;
  virtual void on_event(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                        EventShell& shell) {}
  virtual MouseInteraction mouse_interaction(Layout layout, Cursor cursor, Renderer& renderer) const {
    return MouseInteraction::None;
  }
  virtual void operate(Layout layout, Renderer& renderer, Operation& operation) {}
  // Whether the pointer at `p` is over the overlay (and so hidden from the
  // widgets below).
  virtual bool is_over(Layout layout, Renderer& renderer, Point p) const { return layout.bounds().contains(p); }
};

// An overlay written for one message type.
template <typename Message>
class OverlayElement : public AnyOverlay {
 public:
  virtual void update(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                      Shell<Message>& shell) {}

 private:
  void on_event(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell) final {
    Shell<Message> typed(shell);
    update(event, layout, cursor, renderer, clipboard, typed);
  }
};

// A widget written for one message type: an editor's own widget, which
// publishes its messages through a typed shell.
template <typename Message>
class Widget : public AnyWidget {
 public:
  virtual void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                      Clipboard& clipboard, Shell<Message>& shell, const Rectangle& viewport) {}
  virtual std::unique_ptr<OverlayElement<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                           Vector translation) {
    return nullptr;
  }

 private:
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) final {
    Shell<Message> typed(shell);
    update(tree, event, layout, cursor, renderer, clipboard, typed, viewport);
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) final {
    return overlay(tree, layout, renderer, translation);
  }
};

// A fresh state tree for a widget.
inline Tree make_tree(const AnyWidget& w) { return Tree{w.tag(), w.state(), w.children()}; }

// Keeps `tree` for `w` when the tags agree (and brings its children in step),
// else starts afresh.
void diff_tree(Tree& tree, const AnyWidget& w);

// Children's state trees kept by position: surplus ones go, missing ones are
// made, each kept one is diffed against the widget now at its place.
void diff_children(Tree& tree, const std::vector<AnyElement>& children);

}  // namespace orvane::ui
