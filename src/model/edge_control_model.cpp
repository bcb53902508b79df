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
  // The list is returned by value, so it outlives the view model reference held here.
  auto vm = ViewModel();
  return vm ? ((*vm).*list)() : nullptr;
}

// Copies the listed fields into the profile's own entry through that entry's setters.
enum Fields : unsigned { kName = 1, kName2 = 2, kIndex = 4, kIndex2 = 8 };

bool CopyEntry(DlistHstring& own, const DlistHstringPtr& given, unsigned fields) {
  // True means the copy ran, not that a field differed, so callers raise even for an equal entry.
  if (!given || given.get() == &own) return false;
  if (fields & kName) own.Name(given->Name());
  if (fields & kName2) own.Name2(given->Name2());
  if (fields & kIndex) own.Index(given->Index());
  if (fields & kIndex2) own.Index2(given->Index2());
  return true;
}

// A copying setter's work: into the entry object once it exists, else into the values the
// profile keeps for it (nobody can watch an entry that does not exist yet).
bool CopyChoice(DlistHstring* made, CompactText& name, std::int32_t& index, const DlistHstringPtr& value,
                unsigned fields) {
  if (made) return CopyEntry(*made, value, fields);
  if (!value) return false;
  name = value->Name();
  index = value->Index();
  return true;
}

// The entries a profile makes itself: one allocation instead of five.
struct OwnEntries {
  DlistHstring sq, yy, pt, dlt, zt;
};

EdgeControlModel::ChoiceView ViewOf(const DlistHstring& e) { return {e.Name(), e.Index(), e.Name2(), e.Index2()}; }

ObserverList<const EdgeControlModel&, std::string_view>& AnyProfileChanges() {
  static ObserverList<const EdgeControlModel&, std::string_view> list;
  return list;
}

}  // namespace

struct EdgeControlModel::Entries {
  DlistHstringPtr sq, yy, pt, dlt, zt, ck;
  bool own_made = false;  // sq, yy, pt and dlt exist, and zt unless one was stored before
  bool ck_made = false;   // ck may be null by choice
};

EdgeControlModel::EdgeControlModel() = default;

EdgeControlModel::~EdgeControlModel() {
  if (!entries_) return;
  // The entries may outlive the profile; from now on they are nobody's.
  for (const auto* entry : {&entries_->sq, &entries_->yy, &entries_->pt, &entries_->dlt, &entries_->zt}) {
    if (*entry && (*entry)->owner_ == this) (*entry)->owner_ = nullptr;
  }
}

EdgeControlModel::Entries& EdgeControlModel::Made() const {
  if (!entries_) entries_ = std::make_unique<Entries>();
  return *entries_;
}

bool EdgeControlModel::OwnMade() const { return entries_ && entries_->own_made; }

EdgeControlModel::Entries& EdgeControlModel::MadeOwn() const {
  Entries& e = Made();
  if (e.own_made) return e;
  const auto own = std::make_shared<OwnEntries>();
  // Filled before they are handed out or owned, so this raises nothing and tells nobody.
  const auto fill = [this, &own](DlistHstringPtr& slot, DlistHstring& entry, CompactText& name, std::int32_t index) {
    entry.Name(std::move(name));
    entry.Index(index);
    entry.owner_ = this;
    slot = DlistHstringPtr(own, &entry);
  };
  ChoiceTexts& t = choice_texts_;
  const ChoiceIndexes& i = choice_indexes_;
  own->sq.Name2(std::move(t.sq2));
  own->sq.Index2(std::move(t.sq_index2));
  fill(e.sq, own->sq, t.sq, i.sq);
  fill(e.yy, own->yy, t.yy, i.yy);
  fill(e.pt, own->pt, t.pt, i.pt);
  fill(e.dlt, own->dlt, t.dlt, i.dlt);
  if (!e.zt) fill(e.zt, own->zt, t.zt, i.zt);
  e.own_made = true;
  return e;
}

Connection EdgeControlModel::OnAnyProfileChanged(AnyProfileHandler handler) {
  return AnyProfileChanges().Connect(std::move(handler));
}

void EdgeControlModel::Raise(const char* name) {
  // The model-wide list first: a handler of the profile's own may end the profile.
  const auto& all = AnyProfileChanges();
  if (all.MayHaveHandlers()) all(*this, name);
  Observable::Raise(name);
}

void EdgeControlModel::OwnEntryWritten(const EdgeControlModel& profile, const DlistHstring& entry) {
  const auto& all = AnyProfileChanges();
  if (!all.MayHaveHandlers() || !profile.entries_) return;
  const Entries& e = *profile.entries_;
  const char* name = &entry == e.sq.get()    ? "Sq"
                     : &entry == e.yy.get()  ? "Yy"
                     : &entry == e.pt.get()  ? "Pt"
                     : &entry == e.dlt.get() ? "DlT"
                                             : "Zt";
  all(profile, name);
}

std::string EdgeControlModel::ImageSource() const {
  auto* env = GetModelEnvironment();
  if (!env) return {};
  // An Edge profile that is closed gives 2 + 1 = 3; an open one gives 2.
  const int slot = (env->IsEdge() ? 2 : 0) + (IsOpen_ ? 0 : 1);
  return env->BrowserIcon(slot);
}

void EdgeControlModel::Index(std::int32_t value) {
  Index_ = value;
  Raise("Index");
  Raise("IndexS");
}

void EdgeControlModel::MsgC(std::int32_t value) {
  // Setting 1, 1, 5, 1 from zero reads back as 1, 2, 0, 1.
  MsgC_ = value == 1 ? MsgC_ + 1 : 0;
  Raise("MsgC");
}

const DlistHstringPtr& EdgeControlModel::Sq() const { return MadeOwn().sq; }
const DlistHstringPtr& EdgeControlModel::Yy() const { return MadeOwn().yy; }
const DlistHstringPtr& EdgeControlModel::Pt() const { return MadeOwn().pt; }
const DlistHstringPtr& EdgeControlModel::DlT() const { return MadeOwn().dlt; }

void EdgeControlModel::Sq(const DlistHstringPtr& value) {
  const bool made = OwnMade();
  if (!CopyChoice(made ? entries_->sq.get() : nullptr, choice_texts_.sq, choice_indexes_.sq, value,
                  kName | kName2 | kIndex | kIndex2)) {
    return;
  }
  if (!made) {
    choice_texts_.sq2 = value->Name2();
    choice_texts_.sq_index2 = value->Index2();
  }
  Raise("Sq");
}

void EdgeControlModel::Yy(const DlistHstringPtr& value) {
  if (CopyChoice(OwnMade() ? entries_->yy.get() : nullptr, choice_texts_.yy, choice_indexes_.yy, value,
                 kName | kIndex)) {
    Raise("Yy");
  }
}

void EdgeControlModel::Pt(const DlistHstringPtr& value) {
  if (!CopyChoice(OwnMade() ? entries_->pt.get() : nullptr, choice_texts_.pt, choice_indexes_.pt, value,
                  kName | kIndex)) {
    return;
  }
  Raise("Pt");
  auto* env = GetModelEnvironment();
  if (!Ua_.empty() || !env) return;
  const auto& agents = env->DefaultUserAgents();
  const std::int32_t i = value->Index();
  if (i >= 0 && static_cast<std::size_t>(i) < agents.size()) Ua(agents[static_cast<std::size_t>(i)]);
}

void EdgeControlModel::DlT(const DlistHstringPtr& value) {
  if (CopyChoice(OwnMade() ? entries_->dlt.get() : nullptr, choice_texts_.dlt, choice_indexes_.dlt, value,
                 kName | kIndex)) {
    Raise("DlT");
  }
}

const DlistHstringPtr& EdgeControlModel::Zt() const {
  if (entries_ && entries_->zt) return entries_->zt;
  return MadeOwn().zt;
}

void EdgeControlModel::Zt(const DlistHstringPtr& value) {
  if (!value || (entries_ && value == entries_->zt)) return;
  Entries& e = Made();
  if (e.zt && e.zt->owner_ == this) e.zt->owner_ = nullptr;  // no longer this profile's entry
  e.zt = value;
  choice_texts_.zt = CompactText();
  Raise("Zt");
}

const DlistHstringPtr& EdgeControlModel::Ck() const {
  Entries& e = Made();
  if (!e.ck_made) {
    e.ck = std::make_shared<DlistHstring>();
    e.ck_made = true;
  }
  return e.ck;
}

void EdgeControlModel::Ck(const DlistHstringPtr& value) {
  Entries& e = Made();
  if (e.ck_made && value == e.ck) return;
  e.ck = value;
  e.ck_made = true;
  Raise("Ck");
}

EdgeControlModel::ChoiceView EdgeControlModel::SqValue() const {
  if (OwnMade()) return ViewOf(*entries_->sq);
  return {choice_texts_.sq, choice_indexes_.sq, choice_texts_.sq2, choice_texts_.sq_index2};
}

EdgeControlModel::ChoiceView EdgeControlModel::YyValue() const {
  return OwnMade() ? ViewOf(*entries_->yy) : ChoiceView{choice_texts_.yy, choice_indexes_.yy, {}, {}};
}

EdgeControlModel::ChoiceView EdgeControlModel::PtValue() const {
  return OwnMade() ? ViewOf(*entries_->pt) : ChoiceView{choice_texts_.pt, choice_indexes_.pt, {}, {}};
}

EdgeControlModel::ChoiceView EdgeControlModel::DlTValue() const {
  return OwnMade() ? ViewOf(*entries_->dlt) : ChoiceView{choice_texts_.dlt, choice_indexes_.dlt, {}, {}};
}

EdgeControlModel::ChoiceView EdgeControlModel::ZtValue() const {
  if (entries_ && entries_->zt) return ViewOf(*entries_->zt);
  return {choice_texts_.zt, choice_indexes_.zt, {}, {}};
}

void EdgeControlModel::LoadChoices(ChoiceValues v) {
  if (entries_) {
    // Entry objects exist and may be watched: the setters' way, with their notices.
    Pt(DlistHstring::Make(v.pt.str(), v.pt_index));
    Sq(DlistHstring::Make(v.sq.str(), v.sq_index, v.sq2.str(), v.sq_index2.str()));
    Yy(DlistHstring::Make(v.yy.str(), v.yy_index));
    Zt(DlistHstring::Make(v.zt.str(), v.zt_index));
    DlT(DlistHstring::Make(v.dlt.str(), v.dlt_index));
    return;
  }
  choice_texts_ = {std::move(v.pt), std::move(v.sq), std::move(v.sq2), std::move(v.sq_index2),
                   std::move(v.yy), std::move(v.zt), std::move(v.dlt)};
  choice_indexes_ = {v.pt_index, v.sq_index, v.yy_index, v.zt_index, v.dlt_index};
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
  // Asks the environment directly, so this list needs no view model.
  auto* env = GetModelEnvironment();
  return env ? env->ProxyTypeChoices() : nullptr;
}

std::int32_t EdgeControlModel::Cwidth() const {
  auto vm = ViewModel();
  return vm ? vm->Width() : 0;
}

void EdgeControlModel::Cwidth(std::int32_t value) {
  // Other values are dropped, because both sizes are read from the view model.
  if (value != -1) return;
  Raise("Cwidth");
  Raise("Cheight");
}

std::int32_t EdgeControlModel::Cheight() const {
  auto vm = ViewModel();
  return vm ? vm->Height() : 0;
}

}  // namespace ZorvWeb
