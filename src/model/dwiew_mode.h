#pragma once
// The application-wide view model: global settings, profiles, option lists, cookie sets,
// favourites, script sets and the unread-message text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/dlist_hstring.h"
#include "model/edge_control_model.h"
#include "model/jctext.h"
#include "model/observable.h"
#include "model/observable_vector.h"

namespace ZorvWeb {

// Members with the standard setter.
#define ZORV_DWIEWMODE_MEMBERS(X) \
  X(std::string, Chromeadd)       \
  X(bool, Dssx)                   \
  X(bool, Dscl)                   \
  X(std::int32_t, Dscls)          \
  X(std::int32_t, Dsclf)          \
  X(std::int32_t, Dssxipd)        \
  X(bool, IStb)                   \
  X(std::int32_t, Width)          \
  X(std::int32_t, Height)         \
  X(bool, Syts)                   \
  X(std::string, Sytss)           \
  X(std::string, HttpSlist)       \
  X(bool, Tcxx)                   \
  X(bool, Kjqd)                   \
  X(bool, Sygball)                \
  X(bool, IsTel)                  \
  X(std::int32_t, Ccount)

class DWiewMode final : public Observable {
 public:
  DWiewMode();
  ~DWiewMode();

  ZORV_DWIEWMODE_MEMBERS(ZORV_PLAIN_ACCESSORS)

  // Stamps Dssxipd with the current time (without raising it) whenever the switch changes.
  bool Dssxip() const { return Dssxip_; }
  void Dssxip(bool value);
  // Only values above 10 are stored; a differing value is raised either way.
  std::int32_t Dssxipc() const { return Dssxipc_; }
  void Dssxipc(std::int32_t value);
  // Only values above 9 are stored; a differing value is raised either way.
  std::int32_t Dssxc() const { return Dssxc_; }
  void Dssxc(std::int32_t value);

  // "您有新消息（N）" with N the sum of the profiles' counts; reading also refreshes MsgTotal.
  const std::string& MsgC();
  // Ignores the text and raises "MsgC": some profile's count changed.
  void MsgC(const std::string& ignored);
  // The total of unread reports, summed when read, so it is current whatever changed (a
  // profile's count, the profile list) and whether or not anything reads MsgC.
  std::int32_t MsgTotal() const;

  // Replacing setters.
  const VectorPtr<Jctext>& JctextItems() const { return JctextItems_; }
  void JctextItems(const VectorPtr<Jctext>& value);
  const JctextPtr& Jctexto() const { return Jctexto_; }
  void Jctexto(const JctextPtr& value);

  // Copying setters: the stored vector stays the same object.
  const VectorPtr<EdgeControlModel>& Items() const { return Items_; }
  void Items(const VectorPtr<EdgeControlModel>& value);
  // Non-null is ignored; null rebuilds the list from the IsE profiles of Items, in order.
  const VectorPtr<EdgeControlModel>& ItemsE() const { return ItemsE_; }
  void ItemsE(const VectorPtr<EdgeControlModel>& value);

#define ZORV_DWIEWMODE_LISTS(X) X(SQItems) X(YYItems) X(PTItems) X(ZTItems) X(CKItems) X(SCItems)
#define ZORV_LIST_ACCESSORS(name)                                       \
  const VectorPtr<DlistHstring>& name() const { return name##_; }       \
  void name(const VectorPtr<DlistHstring>& value) {                     \
    if (value && CopyInto(*name##_, value.get())) Raise(#name);         \
  }
  ZORV_DWIEWMODE_LISTS(ZORV_LIST_ACCESSORS)
#undef ZORV_LIST_ACCESSORS

 private:
  ZORV_DWIEWMODE_MEMBERS(ZORV_PLAIN_STORAGE)
  bool Dssxip_ = false;
  std::int32_t Dssxipc_ = 0;
  std::int32_t Dssxc_ = 0;
  std::string MsgC_;
  VectorPtr<Jctext> JctextItems_;
  JctextPtr Jctexto_;
  VectorPtr<EdgeControlModel> Items_;
  VectorPtr<EdgeControlModel> ItemsE_;
#define ZORV_LIST_STORAGE(name) VectorPtr<DlistHstring> name##_ = MakeVector<DlistHstring>();
  ZORV_DWIEWMODE_LISTS(ZORV_LIST_STORAGE)
#undef ZORV_LIST_STORAGE
};

using DWiewModePtr = std::shared_ptr<DWiewMode>;

}  // namespace ZorvWeb
