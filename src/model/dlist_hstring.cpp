#include "model/dlist_hstring.h"

#include "model/edge_control_model.h"

namespace ZorvWeb {

std::shared_ptr<DlistHstring> DlistHstring::Make(std::string name, std::int32_t index, std::string name2,
                                                 std::string index2) {
  auto d = std::make_shared<DlistHstring>();
  d->Name(std::move(name));
  d->Index(index);
  d->Name2(std::move(name2));
  d->Index2(std::move(index2));
  return d;
}

void DlistHstring::Written() const {
  if (owner_) EdgeControlModel::OwnEntryWritten(*owner_, *this);
}

}  // namespace ZorvWeb
