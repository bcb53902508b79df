#include "model/dwiew_mode.h"

#include "model/model_environment.h"

namespace ZorvWeb {

DWiewMode::DWiewMode()
    : JctextItems_(MakeVector<Jctext>()),
      Jctexto_(std::make_shared<Jctext>()),
      Items_(MakeVector<EdgeControlModel>()),
      ItemsE_(MakeVector<EdgeControlModel>()) {}

DWiewMode::~DWiewMode() = default;

void DWiewMode::Dssxip(bool value) {
  if (value == Dssxip_) return;
  Dssxip_ = value;
  auto* env = GetModelEnvironment();
  // Whole seconds since 1970, cut to 32 bits as the stored field is.
  Dssxipd_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(env ? env->UnixSeconds() : 0));
  Raise("Dssxip");
}

void DWiewMode::Dssxipc(std::int32_t value) {
  if (value == Dssxipc_) return;
  if (value > 10) Dssxipc_ = value;
  Raise("Dssxipc");
}

void DWiewMode::Dssxc(std::int32_t value) {
  if (value == Dssxc_) return;
  if (value > 9) Dssxc_ = value;
  Raise("Dssxc");
}

const std::string& DWiewMode::MsgC() {
  MsgC_ = "您有新消息（" + std::to_string(MsgTotal()) + "）";
  return MsgC_;
}

void DWiewMode::MsgC(const std::string&) { Raise("MsgC"); }

std::int32_t DWiewMode::MsgTotal() const {
  std::int32_t total = 0;
  for (const auto& p : *Items_) total += p->MsgC();
  return total;
}

void DWiewMode::JctextItems(const VectorPtr<Jctext>& value) {
  if (value == JctextItems_) return;
  JctextItems_ = value;
  Raise("JctextItems");
}

void DWiewMode::Jctexto(const JctextPtr& value) {
  if (value == Jctexto_) return;
  Jctexto_ = value;
  Raise("Jctexto");
}

void DWiewMode::Items(const VectorPtr<EdgeControlModel>& value) {
  if (value && CopyInto(*Items_, value.get())) Raise("Items");
}

void DWiewMode::ItemsE(const VectorPtr<EdgeControlModel>& value) {
  if (value) return;
  ItemsE_->Clear();
  for (const auto& p : *Items_) {
    if (p->IsE()) ItemsE_->Append(p);
  }
  Raise("ItemsE");
}

}  // namespace ZorvWeb
