#pragma once
// Base of the observable model objects: a setter compares, stores, then names the property.
// Not deleted through this base (its destructor is protected), so it carries no vtable: every
// profile and each of its option entries is one, and a pointer each adds up.

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "model/observer_list.h"

namespace ZorvWeb {

class Observable {
 public:
  using PropertyHandler = std::function<void(const std::string& name)>;

  Observable() = default;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  // Handlers run synchronously inside the setter that raises the name.
  Connection OnPropertyChanged(PropertyHandler handler) { return property_changed_.Connect(std::move(handler)); }

  // How many handlers are connected now.
  std::size_t HandlerCount() const { return property_changed_.HandlerCount(); }

 protected:
  ~Observable() = default;

  void Raise(const char* name) {
    if (property_changed_.MayHaveHandlers()) property_changed_(std::string(name));
  }

  // Stores only when the value differs; says whether it did.
  template <class T, class U>
  static bool Store(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
  }

  // Stores and raises only when the value differs; says whether it did.
  template <class T, class U>
  bool SetField(T& field, U&& value, const char* name) {
    const bool changed = Store(field, std::forward<U>(value));
    if (changed) Raise(name);
    return changed;
  }

 private:
  ObserverList<const std::string&> property_changed_;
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
