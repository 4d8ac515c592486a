// Failures as values: an operation that can fail returns its value or an
// Error carrying a message text, never both and never by throwing.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

struct Error {
  std::string message;
};

// E is Error, or an error type of an operation's own that carries more
// than the message (a kind of failure beside it, say).
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }

  // REQUIRES: ok()
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }

  // REQUIRES: !ok()
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// The result of an operation that yields nothing but can fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }

  // REQUIRES: !ok()
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace base
