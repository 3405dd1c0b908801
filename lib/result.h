// Errors as values. GCC 12 has no std::expected, so this is a small one of our own:
// a Result holds either a value or an error, and never throws to get at either.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tallowmere {

// The plain error: the exact text a user may see, plus an optional errno-style code
// for callers that decide by kind (for example "permission denied").
struct Error {
  std::string message;
  int code = 0;

  Error() = default;
  explicit Error(std::string text, int error_code = 0) : message(std::move(text)), code(error_code) {}
  const std::string& text() const { return message; }
  bool operator==(const Error&) const = default;
};

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}
inline Unexpected<Error> fail(std::string text, int code = 0) { return {Error(std::move(text), code)}; }
inline Unexpected<Error> fail(const char* text, int code = 0) { return {Error(text, code)}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : data_(std::in_place_index<0>, value) {}
  Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class U,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                                     !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  Result(Unexpected<G> unexpected) : data_(std::in_place_index<1>, E(std::move(unexpected.error))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T value_or(T fallback) const { return ok() ? std::get<0>(data_) : std::move(fallback); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const {
    assert(!ok());
    return std::get<1>(data_);
  }
  E& error() {
    assert(!ok());
    return std::get<1>(data_);
  }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> unexpected) : error_(E(std::move(unexpected.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

// Discards a result on purpose: the call sites where a failure is ignored say so.
template <class R>
void ignore(R&&) {}

}  // namespace tallowmere
