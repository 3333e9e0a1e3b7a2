// The message types' copy and move, written one alternative at a time: every
// pair of alternatives copies, moves and assigns to the same value as the
// standard variant's own members, no alternative is destroyed twice or left
// alive, a copy that throws leaves an assigned message as it was, and a
// message an exception left without a value copies as the first alternative.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/base/variant_members.h"

namespace orvane {
namespace {

// Counts its live instances; its copy throws while `fail_copies` is set.
struct Tracked {
  static inline int alive = 0;
  static inline bool fail_copies = false;
  int value = 0;
  Tracked() { ++alive; }
  explicit Tracked(int v) : value(v) { ++alive; }
  Tracked(const Tracked& o) : value(o.value) {
    if (fail_copies) throw std::runtime_error("copy");
    ++alive;
  }
  Tracked(Tracked&& o) noexcept : value(o.value) { ++alive; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --alive; }
  bool operator==(const Tracked& o) const { return value == o.value; }
};

struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct List {
  std::vector<int> items;
  std::shared_ptr<const int> shared;
  bool operator==(const List&) const = default;
};

using TestVariant = std::variant<Empty, int, Text, List, Tracked>;

struct TestMessage : TestVariant {
  TestMessage();
  template <typename T>
  requires ::orvane::is_variant_alternative<T, TestVariant> TestMessage(T message);
  TestMessage(const TestMessage& other);
  TestMessage(TestMessage&& other) noexcept;
  TestMessage& operator=(const TestMessage& other);
  TestMessage& operator=(TestMessage&& other) noexcept;
  ~TestMessage();
};

ORVANE_VARIANT_MEMBERS(TestMessage, TestVariant)
template TestMessage::TestMessage(Empty);
template TestMessage::TestMessage(int);
template TestMessage::TestMessage(Text);
template TestMessage::TestMessage(List);
template TestMessage::TestMessage(Tracked);

// One value of each alternative, with storage of its own where it has any.
std::vector<TestVariant> samples() {
  return {Empty{}, 42, Text{std::string(64, 'x')}, List{{1, 2, 3}, std::make_shared<const int>(7)}, Tracked{9}};
}
TestMessage message_of(const TestVariant& v) {
  return std::visit([](const auto& a) { return TestMessage(a); }, v);
}
const TestVariant& base(const TestMessage& m) { return m; }

TEST(VariantMembers, EveryPairCopiesMovesAndAssignsAsTheVariantDoes) {
  {
    const std::vector<TestVariant> values = samples();
    for (const TestVariant& from : values) {
      SCOPED_TRACE(from.index());
      const TestMessage source = message_of(from);
      EXPECT_EQ(base(source), from);

      const TestMessage copied(source);
      EXPECT_EQ(base(copied), from);
      EXPECT_EQ(base(source), from);

      TestMessage moved_from = message_of(from);
      const TestMessage moved(std::move(moved_from));
      EXPECT_EQ(base(moved), from);
      EXPECT_EQ(moved_from.index(), from.index());

      for (const TestVariant& to : values) {
        SCOPED_TRACE(to.index());
        TestMessage assigned = message_of(to);
        assigned = source;
        EXPECT_EQ(base(assigned), from);
        TestMessage move_assigned = message_of(to);
        TestMessage temporary = message_of(from);
        move_assigned = std::move(temporary);
        EXPECT_EQ(base(move_assigned), from);
      }
    }
  }
  // Every tracked alternative made above was destroyed exactly once.
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(VariantMembers, ADefaultOrValuelessMessageCopiesAsTheFirstAlternative) {
  EXPECT_EQ(base(TestMessage{}), TestVariant(Empty{}));
  {
    TestMessage broken{Text{"x"}};
    const Tracked tracked{3};
    Tracked::fail_copies = true;
    EXPECT_THROW(static_cast<TestVariant&>(broken).emplace<Tracked>(tracked), std::runtime_error);
    Tracked::fail_copies = false;
    ASSERT_TRUE(broken.valueless_by_exception());
    const TestMessage copied(broken);
    EXPECT_EQ(base(copied), TestVariant(Empty{}));
    TestMessage assigned{Text{"y"}};
    assigned = std::move(broken);
    EXPECT_EQ(base(assigned), TestVariant(Empty{}));
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(VariantMembers, SelfAssignmentKeepsTheValue) {
  for (const TestVariant& v : samples()) {
    SCOPED_TRACE(v.index());
    TestMessage m = message_of(v);
    TestMessage& same = m;
    m = same;
    EXPECT_EQ(base(m), v);
    m = std::move(same);
    EXPECT_EQ(base(m), v);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(VariantMembers, AThrowingCopyLeavesTheAssignedMessageAsItWas) {
  {
    const TestMessage source{Tracked{5}};
    TestMessage target{Text{"kept"}};
    Tracked::fail_copies = true;
    EXPECT_THROW(target = source, std::runtime_error);
    Tracked::fail_copies = false;
    EXPECT_EQ(base(target), TestVariant(Text{"kept"}));
    EXPECT_EQ(base(source), TestVariant(Tracked{5}));
  }
  EXPECT_EQ(Tracked::alive, 0);
}

}  // namespace
}  // namespace orvane
