// Result<T>: a value or an error message. Used for every failure that comes from
// outside (host, files, user input); broken internal invariants use fatal().
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// E is the error type: by default an Error, whose message error() returns;
// a module with errors of several kinds can carry its own type instead.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  decltype(auto) error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return (std::get<1>(data_).message);
    } else {
      return (std::get<1>(data_));
    }
  }

 private:
  std::variant<T, E> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace orvane
