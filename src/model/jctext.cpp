/*
 * Clones a script set text by text; handlers on the original stay behind.
 */
#include "model/jctext.h"

namespace ZorvWeb {

std::shared_ptr<Jctext> Jctext::Clone() const {
  auto c = std::make_shared<Jctext>();
#define ZORV_COPY(type, name) c->name(name##_);
  ZORV_JCTEXT_MEMBERS(ZORV_COPY)
#undef ZORV_COPY
  return c;
}

}  // namespace ZorvWeb
