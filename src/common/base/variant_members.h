// Copy and move of a variant with many alternatives, one alternative at a
// time. The standard library's own copy and move build the alternative
// through every level of its storage before it, so a variant of a hundred
// alternatives costs thousands of functions to compile for each of them;
// these cost one function per alternative. For the message types of the
// editors, whose special members and constructors from one alternative are
// written with these once, in one file: a file that only builds and passes
// messages then instantiates none of the variant's members.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

namespace variant_members_detail {

template <typename V, std::size_t I>
void copy_one(V& to, const V& from) {
  to.template emplace<I>(*std::get_if<I>(&from));
}
template <typename V, std::size_t I>
void move_one(V& to, V& from) noexcept {
  to.template emplace<I>(std::move(*std::get_if<I>(&from)));
}
template <typename V, std::size_t... I>
constexpr auto copy_table(std::index_sequence<I...>) {
  return std::array<void (*)(V&, const V&), sizeof...(I)>{&copy_one<V, I>...};
}
template <typename V, std::size_t... I>
constexpr auto move_table(std::index_sequence<I...>) {
  return std::array<void (*)(V&, V&) noexcept, sizeof...(I)>{&move_one<V, I>...};
}

}  // namespace variant_members_detail

// Whether `T` is one of the alternatives of the std::variant `V`.
template <typename T, typename V>
inline constexpr bool is_variant_alternative = false;
template <typename T, typename... A>
inline constexpr bool is_variant_alternative<T, std::variant<A...>> = (std::is_same_v<T, A> || ...);

// `to` (a std::variant `V`, holding anything) made a copy of `from`. A
// `from` left valueless by an exception gives the first alternative.
template <typename V>
void variant_copy_into(V& to, const V& from) {
  static constexpr auto table =
      variant_members_detail::copy_table<V>(std::make_index_sequence<std::variant_size_v<V>>{});
  if (from.valueless_by_exception()) {
    to.template emplace<0>();
    return;
  }
  table[from.index()](to, from);
}

// `to` given the value of `from`, moved; `from` keeps its alternative, moved
// from. The alternatives' moves must not throw.
template <typename V>
void variant_move_into(V& to, V& from) noexcept {
  static constexpr auto table =
      variant_members_detail::move_table<V>(std::make_index_sequence<std::variant_size_v<V>>{});
  if (from.valueless_by_exception()) {
    to.template emplace<0>();
    return;
  }
  table[from.index()](to, from);
}

}  // namespace orvane

// Declares, inside a message type `Type` (a struct deriving from the
// std::variant `Base`), the members ORVANE_VARIANT_MEMBERS defines in one
// file.
#define ORVANE_VARIANT_MEMBER_DECLARATIONS(Type, Base)                \
  Type();                                                             \
  template <typename T>                                               \
  requires ::orvane::is_variant_alternative<T, Base> Type(T message); \
  Type(const Type& other);                                            \
  Type(Type&& other) noexcept;                                        \
  Type& operator=(const Type& other);                                 \
  Type& operator=(Type&& other) noexcept;                             \
  ~Type()

// Defines the members a message type `Type` (a struct deriving from the
// std::variant `Base`) declares: its default constructor, copy, move and
// destruction, and its constructor from any one alternative, which the file
// that uses this then instantiates for every alternative, one line each.
#define ORVANE_VARIANT_MEMBERS(Type, Base)                                                        \
  Type::Type() = default;                                                                         \
  Type::Type(const Type& other) : Base() { ::orvane::variant_copy_into<Base>(*this, other); }     \
  Type::Type(Type&& other) noexcept : Base() { ::orvane::variant_move_into<Base>(*this, other); } \
  Type& Type::operator=(const Type& other) {                                                      \
    if (this != &other) {                                                                         \
      Type copy(other);                                                                           \
      *this = std::move(copy);                                                                    \
    }                                                                                             \
    return *this;                                                                                 \
  }                                                                                               \
  Type& Type::operator=(Type&& other) noexcept {                                                  \
    if (this != &other) ::orvane::variant_move_into<Base>(*this, other);                          \
    return *this;                                                                                 \
  }                                                                                               \
  Type::~Type() = default;                                                                        \
  template <typename T>                                                                           \
  requires ::orvane::is_variant_alternative<T, Base> Type::Type(T message) : Base() {             \
    this->template emplace<T>(std::move(message));                                                \
  }
