#pragma once
// Base of the observable model objects: a setter compares, stores, then names the property.

#include <boost/signals2/signal.hpp>
#include <boost/signals2/signal_type.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace ZorvWeb {

class Observable {
 public:
  using PropertyHandler = std::function<void(const std::string& name)>;

  Observable() = default;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;
  virtual ~Observable() = default;

  // Handlers run synchronously inside the setter that raises the name.
  boost::signals2::connection OnPropertyChanged(PropertyHandler handler) {
    if (!property_changed_) property_changed_ = std::make_unique<Signal>();
    return property_changed_->connect(std::move(handler));
  }

  // How many handlers are connected now.
  std::size_t HandlerCount() const { return property_changed_ ? property_changed_->num_slots() : 0; }

 protected:
  void Raise(const char* name) {
    if (property_changed_) (*property_changed_)(std::string(name));
  }

  // Stores and raises only when the value differs; says whether it did.
  template <class T, class U>
  bool SetField(T& field, U&& value, const char* name) {
    if (field == value) return false;
    field = std::forward<U>(value);
    Raise(name);
    return true;
  }

 private:
  // Slots hold the handler as it is given, not wrapped once more in a boost::function.
  using Signal =
      boost::signals2::signal_type<void(const std::string&),
                                   boost::signals2::keywords::slot_function_type<PropertyHandler>>::type;
  // Made by the first handler: most objects (a profile's own option entries, a profile being
  // read) are never watched, and a signal costs several allocations.
  std::unique_ptr<Signal> property_changed_;
};

// Scalars by value, everything else by const reference.
template <class T>
using GetterType = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

}  // namespace ZorvWeb

// Declares a plain property: getter `name()`, setter `name(value)` with the standard rule,
// and its storage `name##_`. Used with a table macro of (type, name) rows.
#define ZORV_PLAIN_ACCESSORS(type, name)                                        \
  ::ZorvWeb::GetterType<type> name() const { return name##_; }                \
  void name(type value) { SetField(name##_, std::move(value), #name); }
#define ZORV_PLAIN_STORAGE(type, name) type name##_{};
