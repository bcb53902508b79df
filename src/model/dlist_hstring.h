#pragma once
// One entry of the option lists, the cookie-set list and the favourites.

#include <cstdint>
#include <memory>
#include <string>

#include "model/compact_text.h"
#include "model/observable.h"

namespace ZorvWeb {

#define ZORV_DLISTHSTRING_MEMBERS(X) \
  X(CompactText, Name)               \
  X(CompactText, Name2)              \
  X(CompactText, Index2)

class DlistHstring final : public Observable {
 public:
  ZORV_DLISTHSTRING_MEMBERS(ZORV_PLAIN_ACCESSORS)

  // Stored unconditionally, and never raised.
  std::int32_t Index() const { return Index_; }
  void Index(std::int32_t value) { Index_ = value; }

  static std::shared_ptr<DlistHstring> Make(std::string name, std::int32_t index = 0, std::string name2 = {},
                                            std::string index2 = {});

 private:
  ZORV_DLISTHSTRING_MEMBERS(ZORV_PLAIN_STORAGE)
  std::int32_t Index_ = 0;
};

using DlistHstringPtr = std::shared_ptr<DlistHstring>;

}  // namespace ZorvWeb
