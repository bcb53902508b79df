#pragma once
// One named script set: the page script and the task scripts a profile refers to by name.

#include <memory>
#include <string>

#include "model/observable.h"

namespace ZorvWeb {

#define ZORV_JCTEXT_MEMBERS(X) \
  X(std::string, JSName)       \
  X(std::string, JSall)        \
  X(std::string, JSall1)       \
  X(std::string, JSall2)       \
  X(std::string, JSall3)       \
  X(std::string, JSall4)       \
  X(std::string, JSall5)

class Jctext final : public Observable {
 public:
  ZORV_JCTEXT_MEMBERS(ZORV_PLAIN_ACCESSORS)

  // A new set whose seven texts are set, in order, through its own setters.
  std::shared_ptr<Jctext> Clone() const;

 private:
  ZORV_JCTEXT_MEMBERS(ZORV_PLAIN_STORAGE)
};

using JctextPtr = std::shared_ptr<Jctext>;

}  // namespace ZorvWeb
