#pragma once
// One entry of the option lists, the cookie-set list and the favourites.

#include <cstdint>
#include <memory>
#include <string>

#include "model/compact_text.h"
#include "model/observable.h"

namespace ZorvWeb {

class EdgeControlModel;

#define ZORV_DLISTHSTRING_MEMBERS(X) \
  X(CompactText, Name)               \
  X(CompactText, Name2)              \
  X(CompactText, Index2)

// The standard setter, which also tells the owning profile (see `owner_`) of a change.
#define ZORV_DLISTHSTRING_ACCESSORS(type, name)                  \
  ::ZorvWeb::GetterType<type> name() const { return name##_; } \
  void name(type value) {                                      \
    if (SetField(name##_, std::move(value), #name)) Written(); \
  }

class DlistHstring final : public Observable {
 public:
  ZORV_DLISTHSTRING_MEMBERS(ZORV_DLISTHSTRING_ACCESSORS)

  // Never raised; only the owning profile is told of a change.
  std::int32_t Index() const { return Index_; }
  void Index(std::int32_t value) {
    if (Index_ == value) return;
    Index_ = value;
    Written();
  }

  static std::shared_ptr<DlistHstring> Make(std::string name, std::int32_t index = 0, std::string name2 = {},
                                            std::string index2 = {});

 private:
  friend class EdgeControlModel;
  void Written() const;

  ZORV_DLISTHSTRING_MEMBERS(ZORV_PLAIN_STORAGE)
  std::int32_t Index_ = 0;
  // The profile whose own choice entry this is, while that profile lives; null for list items.
  // A profile watches its entries through this one pointer, not a handler on each.
  const EdgeControlModel* owner_ = nullptr;
};

#undef ZORV_DLISTHSTRING_ACCESSORS

using DlistHstringPtr = std::shared_ptr<DlistHstring>;

}  // namespace ZorvWeb
