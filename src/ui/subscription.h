// Subscriptions: the lasting sources of messages an editor declares after
// every update (a periodic timer, listeners of window events or keys). Each
// recipe has an identity made of its kind and parameters; the tracker keeps
// running a recipe declared again with the same identity, starts new ones
// and stops the ones no longer declared. Running recipes receive every event
// the window broadcasts, with its window id and whether a widget captured it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ui/channel.h"
#include "ui/event.h"
#include "ui/executor.h"
#include "ui/task.h"
#include "ui/theme.h"

namespace orvane::ui {

// The system's light-or-dark preference changed.
struct SystemThemeChanged {
  ThemeMode mode = ThemeMode::None;
};

// Broadcast once per frame in which the plug-in side raised the window's
// refresh flag.
struct RefreshMarker {};

// The window manager asked to close a window whose editor decides whether
// it closes (only such windows broadcast it).
struct CloseRequested {};

// What the window broadcasts to its subscriptions.
struct RuntimeEvent {
  uint64_t window_id = 0;
  std::variant<Event, SystemThemeChanged, RefreshMarker, CloseRequested> event;
  Status status = Status::Ignored;
};

// FNV-1a over the bytes fed to it: the identity of a recipe.
class Hasher {
 public:
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) hash_ = (hash_ ^ b[i]) * 1099511628211ull;
  }
  template <typename T>
  void value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&v, sizeof v);
  }
  void type(const std::type_info& t) { value(t.hash_code()); }
  uint64_t finish() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

template <typename M>
class Recipe {
 public:
  virtual ~Recipe() = default;
  virtual void identity(Hasher& h) const = 0;
  // The messages of this recipe, given the window's events.
  virtual BoxStream<M> stream(BoxStream<RuntimeEvent> events) = 0;
};

// A list of recipes; an editor's whole declaration.
template <typename M>
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::unique_ptr<Recipe<M>> r) { recipes_.push_back(std::move(r)); }

  static Subscription none() { return {}; }
  static Subscription batch(std::vector<Subscription> subs) {
    Subscription out;
    for (auto& s : subs)
      for (auto& r : s.recipes_) out.recipes_.push_back(std::move(r));
    return out;
  }
  // The same recipes with their messages turned by `f`, a plain function:
  // its address is part of the identity, so a recipe mapped by another
  // function is another recipe.
  template <typename N>
  Subscription<N> map(N (*f)(M)) && {
    Subscription<N> out;
    for (auto& r : recipes_) out.push(std::make_unique<Mapped<N>>(std::move(r), f));
    return out;
  }

  void push(std::unique_ptr<Recipe<M>> r) { recipes_.push_back(std::move(r)); }
  std::vector<std::unique_ptr<Recipe<M>>>& recipes() { return recipes_; }
  bool empty() const { return recipes_.empty(); }

 private:
  template <typename N>
  class Mapped : public Recipe<N> {
   public:
    Mapped(std::unique_ptr<Recipe<M>> inner, N (*f)(M)) : inner_(std::move(inner)), f_(f) {}
    void identity(Hasher& h) const override {
      h.type(typeid(Mapped));
      h.value(f_);
      inner_->identity(h);
    }
    BoxStream<N> stream(BoxStream<RuntimeEvent> events) override {
      auto f = f_;
      return std::make_unique<streams::Map<M, N>>(inner_->stream(std::move(events)), [f](M m) { return f(m); });
    }

   private:
    std::unique_ptr<Recipe<M>> inner_;
    N (*f_)(M);
  };

  std::vector<std::unique_ptr<Recipe<M>>> recipes_;
};

namespace recipes {

// The instant of every tick, one per `interval`; identity: the interval.
class Every : public Recipe<Instant> {
 public:
  explicit Every(Clock::duration interval) : interval_(interval) {}
  void identity(Hasher& h) const override;
  BoxStream<Instant> stream(BoxStream<RuntimeEvent>) override;

 private:
  Clock::duration interval_;
};

// The window's events turned into messages by `f` (none: skipped).
template <typename M>
class FilteredEvents : public Stream<M> {
 public:
  using Filter = std::function<std::optional<M>(const RuntimeEvent&)>;
  FilteredEvents(BoxStream<RuntimeEvent> events, Filter f) : events_(std::move(events)), f_(std::move(f)) {}
  Poll<M> poll(const Waker& waker) override {
    for (;;) {
      Poll<RuntimeEvent> p = events_->poll(waker);
      if (p.is_pending()) return Poll<M>::pending();
      if (p.is_end()) return Poll<M>::end();
      if (auto m = f_(*p.item)) return Poll<M>::ready(std::move(*m));
    }
  }

 private:
  BoxStream<RuntimeEvent> events_;
  Filter f_;
};

// The window's events filtered by a plain function (its address is the
// identity): it sees every event with its status and window id.
template <typename M>
class Listen : public Recipe<M> {
 public:
  using Filter = std::optional<M> (*)(const RuntimeEvent&);
  explicit Listen(Filter f) : f_(f) {}
  void identity(Hasher& h) const override {
    h.type(typeid(Listen));
    h.value(f_);
  }
  BoxStream<M> stream(BoxStream<RuntimeEvent> events) override {
    return std::make_unique<FilteredEvents<M>>(std::move(events), f_);
  }

 private:
  Filter f_;
};

// Key presses that no widget captured (a focused text input keeps its keys,
// but not Escape), given to a plain function with the key and modifiers.
template <typename M>
class KeyPresses : public Recipe<M> {
 public:
  using Filter = std::optional<M> (*)(const Key& key, ModifierSet modifiers);
  explicit KeyPresses(Filter f) : f_(f) {}
  void identity(Hasher& h) const override {
    h.type(typeid(KeyPresses));
    h.value(f_);
  }
  BoxStream<M> stream(BoxStream<RuntimeEvent> events) override {
    return std::make_unique<FilteredEvents<M>>(std::move(events), [f = f_](const RuntimeEvent& e) -> std::optional<M> {
      if (e.status != Status::Ignored) return std::nullopt;
      const auto* event = std::get_if<Event>(&e.event);
      const auto* k = event ? std::get_if<input::KeyPressed>(event) : nullptr;
      if (!k) return std::nullopt;
      return f(k->key, k->modifiers);
    });
  }

 private:
  Filter f_;
};

// The window's close requests, given to a plain function with the window id.
template <typename M>
class CloseRequests : public Recipe<M> {
 public:
  using Filter = std::optional<M> (*)(uint64_t window_id);
  explicit CloseRequests(Filter f) : f_(f) {}
  void identity(Hasher& h) const override {
    h.type(typeid(CloseRequests));
    h.value(f_);
  }
  BoxStream<M> stream(BoxStream<RuntimeEvent> events) override {
    return std::make_unique<FilteredEvents<M>>(std::move(events), [f = f_](const RuntimeEvent& e) -> std::optional<M> {
      if (!std::holds_alternative<CloseRequested>(e.event)) return std::nullopt;
      return f(e.window_id);
    });
  }

 private:
  Filter f_;
};

}  // namespace recipes

Subscription<Instant> every(Clock::duration interval);
template <typename M>
Subscription<M> listen_with(typename recipes::Listen<M>::Filter f) {
  return Subscription<M>(std::make_unique<recipes::Listen<M>>(f));
}
template <typename M>
Subscription<M> on_key_press(typename recipes::KeyPresses<M>::Filter f) {
  return Subscription<M>(std::make_unique<recipes::KeyPresses<M>>(f));
}
template <typename M>
Subscription<M> on_close_request(typename recipes::CloseRequests<M>::Filter f) {
  return Subscription<M>(std::make_unique<recipes::CloseRequests<M>>(f));
}

// The running subscriptions of a window, keyed by identity. Each runs as a
// task on the executor, fed with the broadcast events through a channel of
// its own, its messages handed to `sink`.
template <typename M>
class Tracker {
 public:
  using Sink = std::function<bool(M)>;
  Tracker(Executor& executor, Sink sink) : executor_(executor), sink_(std::move(sink)) {}
  ~Tracker() { update(Subscription<M>::none()); }
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Brings the running set in line with `declared`: identical recipes keep
  // running untouched, new ones start, missing ones stop. A recipe declared
  // twice runs once.
  void update(Subscription<M> declared) {
    Executor::Enter enter(executor_);
    std::unordered_map<uint64_t, Running> next;
    for (auto& recipe : declared.recipes()) {
      Hasher h;
      recipe->identity(h);
      const uint64_t id = h.finish();
      if (next.count(id)) continue;
      if (auto it = running_.find(id); it != running_.end()) {
        next.emplace(id, std::move(it->second));
        running_.erase(it);
        continue;
      }
      auto [tx, rx] = channel<RuntimeEvent>();
      const uint64_t task =
          executor_.spawn<M>(recipe->stream(std::make_unique<Receiver<RuntimeEvent>>(std::move(rx))), sink_);
      next.emplace(id, Running{task, std::move(tx)});
    }
    for (auto& [id, r] : running_) executor_.cancel(r.task);
    running_ = std::move(next);
  }

  // Hands `event` to every running subscription.
  void broadcast(const RuntimeEvent& event) {
    for (auto& [id, r] : running_) r.events.send(event);
  }
  size_t size() const { return running_.size(); }

 private:
  struct Running {
    uint64_t task;
    Sender<RuntimeEvent> events;
  };
  Executor& executor_;
  Sink sink_;
  std::unordered_map<uint64_t, Running> running_;
};

}  // namespace orvane::ui
