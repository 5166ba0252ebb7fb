// Errors as values: an operation returns `error` (nothing on success, else a message for the user)
// or `result<T>` (a value, or a message). Nothing is thrown across the host's own interfaces.
#pragma once
#include <optional>
#include <string>
#include <utility>

namespace folvan {

using error = std::optional<std::string>;

template <class T> struct result {
  T value{};
  error err;
  static result fail(std::string message) { return result{T{}, std::move(message)}; }
  explicit operator bool() const { return !err; }
};

}  // namespace folvan
