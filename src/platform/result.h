#pragma once
// Result<T>: a value or the text of the error that kept it from being made. Callers must
// look at it; errors of the platform layer come back this way, never as exceptions.

#include <optional>
#include <string>
#include <utility>

namespace ZorvWeb::platform {

struct Error {
  std::string message;
};

inline Error Fail(std::string message) { return Error{std::move(message)}; }

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}              // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error.message)) {}  // NOLINT
  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  // Only when Ok().
  T& Value() & { return *value_; }
  const T& Value() const& { return *value_; }
  T&& Value() && { return std::move(*value_); }
  T ValueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
  // Empty when Ok().
  const std::string& ErrorText() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : ok_(false), error_(std::move(error.message)) {}  // NOLINT
  bool Ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& ErrorText() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

using Status = Result<void>;

}  // namespace ZorvWeb::platform
