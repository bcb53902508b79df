#include "model/edge_control_model.h"

#include "model/dwiew_mode.h"
#include "model/model_environment.h"

namespace ZorvWeb {
namespace {

std::shared_ptr<DWiewMode> ViewModel() {
  auto* env = GetModelEnvironment();
  return env ? env->CurrentViewModel() : nullptr;
}

// One of the current view model's option lists, or null without a view model.
VectorPtr<DlistHstring> FromViewModel(const VectorPtr<DlistHstring>& (DWiewMode::*list)() const) {
  auto vm = ViewModel();
  return vm ? ((*vm).*list)() : nullptr;
}

// Copies the listed fields into the profile's own entry through that entry's setters.
enum Fields : unsigned { kName = 1, kName2 = 2, kIndex = 4, kIndex2 = 8 };

bool CopyEntry(DlistHstring& own, const DlistHstringPtr& given, unsigned fields) {
  if (!given || given.get() == &own) return false;
  if (fields & kName) own.Name(given->Name());
  if (fields & kName2) own.Name2(given->Name2());
  if (fields & kIndex) own.Index(given->Index());
  if (fields & kIndex2) own.Index2(given->Index2());
  return true;
}

// The entries the copying setters fill: one allocation instead of four.
struct OwnEntries {
  DlistHstring sq, yy, pt, dlt;
};

}  // namespace

EdgeControlModel::EdgeControlModel() {
  const auto own = std::make_shared<OwnEntries>();
  Sq_ = DlistHstringPtr(own, &own->sq);
  Yy_ = DlistHstringPtr(own, &own->yy);
  Pt_ = DlistHstringPtr(own, &own->pt);
  DlT_ = DlistHstringPtr(own, &own->dlt);
}

std::string EdgeControlModel::ImageSource() const {
  auto* env = GetModelEnvironment();
  if (!env) return {};
  const int slot = (env->IsEdge() ? 2 : 0) + (IsOpen_ ? 0 : 1);
  return env->BrowserIcon(slot);
}

void EdgeControlModel::Index(std::int32_t value) {
  Index_ = value;
  Raise("Index");
  Raise("IndexS");
}

void EdgeControlModel::MsgC(std::int32_t value) {
  MsgC_ = value == 1 ? MsgC_ + 1 : 0;
  Raise("MsgC");
}

void EdgeControlModel::Sq(const DlistHstringPtr& value) {
  if (CopyEntry(*Sq_, value, kName | kName2 | kIndex | kIndex2)) Raise("Sq");
}

void EdgeControlModel::Yy(const DlistHstringPtr& value) {
  if (CopyEntry(*Yy_, value, kName | kIndex)) Raise("Yy");
}

void EdgeControlModel::Pt(const DlistHstringPtr& value) {
  if (!CopyEntry(*Pt_, value, kName | kIndex)) return;
  Raise("Pt");
  auto* env = GetModelEnvironment();
  if (!Ua_.empty() || !env) return;
  const auto& agents = env->DefaultUserAgents();
  const std::int32_t i = value->Index();
  if (i >= 0 && static_cast<std::size_t>(i) < agents.size()) Ua(agents[static_cast<std::size_t>(i)]);
}

void EdgeControlModel::DlT(const DlistHstringPtr& value) {
  if (CopyEntry(*DlT_, value, kName | kIndex)) Raise("DlT");
}

const DlistHstringPtr& EdgeControlModel::Zt() const {
  if (!Zt_) Zt_ = std::make_shared<DlistHstring>();
  return Zt_;
}

void EdgeControlModel::Zt(const DlistHstringPtr& value) {
  if (!value || value == Zt_) return;
  Zt_ = value;
  Raise("Zt");
}

const DlistHstringPtr& EdgeControlModel::Ck() const {
  if (!ck_made_) {
    Ck_ = std::make_shared<DlistHstring>();
    ck_made_ = true;
  }
  return Ck_;
}

void EdgeControlModel::Ck(const DlistHstringPtr& value) {
  if (ck_made_ && value == Ck_) return;
  Ck_ = value;
  ck_made_ = true;
  Raise("Ck");
}

void EdgeControlModel::IsOpen(bool value) {
  if (value == IsOpen_) return;
  IsOpen_ = value;
  Raise("IsOpen");
  Raise("ImageSource");
}

const CompactText& EdgeControlModel::JSName() {
  if (JSName_.empty()) JSName_ = kNoScriptName;
  return JSName_;
}

VectorPtr<DlistHstring> EdgeControlModel::SQItems() const { return FromViewModel(&DWiewMode::SQItems); }
VectorPtr<DlistHstring> EdgeControlModel::YYItems() const { return FromViewModel(&DWiewMode::YYItems); }
VectorPtr<DlistHstring> EdgeControlModel::PTItems() const { return FromViewModel(&DWiewMode::PTItems); }
VectorPtr<DlistHstring> EdgeControlModel::ZTItems() const { return FromViewModel(&DWiewMode::ZTItems); }
VectorPtr<DlistHstring> EdgeControlModel::CKItems() const { return FromViewModel(&DWiewMode::CKItems); }
VectorPtr<DlistHstring> EdgeControlModel::DlTItems() const {
  auto* env = GetModelEnvironment();
  return env ? env->ProxyTypeChoices() : nullptr;
}

std::int32_t EdgeControlModel::Cwidth() const {
  auto vm = ViewModel();
  return vm ? vm->Width() : 0;
}

void EdgeControlModel::Cwidth(std::int32_t value) {
  if (value != -1) return;
  Raise("Cwidth");
  Raise("Cheight");
}

std::int32_t EdgeControlModel::Cheight() const {
  auto vm = ViewModel();
  return vm ? vm->Height() : 0;
}

}  // namespace ZorvWeb
