#pragma once
// The record of one browser profile.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "model/color.h"
#include "model/compact_text.h"
#include "model/dlist_hstring.h"
#include "model/observable.h"
#include "model/observable_vector.h"

namespace ZorvWeb {

// Members with the standard setter, in the record's interface order.
#define ZORV_EDGE_CONTROL_MODEL_MEMBERS(X) \
  X(CompactText, Title)                    \
  X(CompactText, Url)                      \
  X(bool, IsE)                             \
  X(bool, IsDev)                           \
  X(bool, IsRwl)                           \
  X(bool, Issjzw)                          \
  X(CompactText, Zsjzw)                    \
  X(bool, IsGpu)                           \
  X(bool, IsGpuInfo)                       \
  X(bool, IsTimeZone)                      \
  X(bool, IsWebrtc)                        \
  X(bool, IsLang)                          \
  X(bool, IsFont)                          \
  X(bool, IsAudio)                         \
  X(bool, IsClientRects)                   \
  X(bool, IsWh)                            \
  X(bool, IsT)                             \
  X(bool, Xxjc)                            \
  X(CompactText, Xxjcid)                   \
  X(bool, Dl)                              \
  X(bool, IsCdp)                           \
  X(CompactText, Cdp)                      \
  X(CompactText, Dlid)                     \
  X(bool, IsUa)                            \
  X(bool, IsAi)                            \
  X(bool, IsAicl)                          \
  X(bool, IsAifh)                          \
  X(CompactText, Ua)                       \
  X(bool, Cj)                              \
  X(bool, Fy)                              \
  X(CompactText, Add)                      \
  X(bool, QDl)                             \
  X(CompactText, JSPath)                   \
  X(CompactText, JSString)                 \
  X(CompactText, DRCK)                     \
  X(CompactText, DCCK)                     \
  X(CompactText, DCCKKEY)                  \
  X(Color, MColor)

class EdgeControlModel final : public Observable {
 public:
  EdgeControlModel();
  ~EdgeControlModel();

  ZORV_EDGE_CONTROL_MODEL_MEMBERS(ZORV_PLAIN_ACCESSORS)

  // The tab icon for the browser family and the open state; setting does nothing.
  std::string ImageSource() const;
  void ImageSource(const std::string&) {}

  // Stored without comparing; raises "Index" then "IndexS" every time.
  std::int32_t Index() const { return Index_; }
  void Index(std::int32_t value);
  std::int32_t IndexS() const { return Index_ + 1; }

  // 1 adds one; anything else resets to 0; raises "MsgC" every time.
  std::int32_t MsgC() const { return MsgC_; }
  void MsgC(std::int32_t value);

  // Copying setters: the profile keeps its own entry and copies fields into it. The entry
  // objects are made at the first read of one of them; until then the profile holds their
  // values itself (most profiles are loaded and saved and never opened).
  const DlistHstringPtr& Sq() const;
  void Sq(const DlistHstringPtr& value);
  const DlistHstringPtr& Yy() const;
  void Yy(const DlistHstringPtr& value);
  const DlistHstringPtr& Pt() const;
  void Pt(const DlistHstringPtr& value);  // also fills an empty Ua from the default user agents
  const DlistHstringPtr& DlT() const;
  void DlT(const DlistHstringPtr& value);
  // Replacing setters: Zt ignores null, Ck accepts it. Ck's empty entry is made at its first
  // read (it is rarely chosen).
  const DlistHstringPtr& Zt() const;
  void Zt(const DlistHstringPtr& value);
  const DlistHstringPtr& Ck() const;
  void Ck(const DlistHstringPtr& value);

  // What an entry holds, read without making the entry object. Valid until the profile changes.
  struct ChoiceView {
    std::string_view name;
    std::int32_t index = 0;
    std::string_view name2, index2;
  };
  ChoiceView SqValue() const;
  ChoiceView YyValue() const;
  ChoiceView PtValue() const;
  ChoiceView DlTValue() const;
  ChoiceView ZtValue() const;

  // The entries' values as a data file holds them.
  struct ChoiceValues {
    CompactText pt, sq, sq2, sq_index2, yy, zt, dlt;
    std::int32_t pt_index = 0, sq_index = 0, yy_index = 0, zt_index = 0, dlt_index = 0;
  };
  // A profile read from a file takes its entries' values: as Pt, Sq, Yy, Zt and DlT set each
  // from a new entry holding them, but without making any entry object or raising a name
  // (a profile that was never read raises nothing: nobody can have connected to it).
  void LoadChoices(ChoiceValues values);

  // One list for every profile: each name any profile raises (before its own handlers run),
  // and each write through a profile's own entry object (Sq, Yy, Pt, DlT, or the Zt it made
  // itself), named after that entry, which the profile itself does not raise. Whoever follows
  // all the profiles of a list (the autosave) listens here instead of keeping a handler on each.
  using AnyProfileHandler = std::function<void(const EdgeControlModel& profile, std::string_view name)>;
  static Connection OnAnyProfileChanged(AnyProfileHandler handler);

  bool IsOpen() const { return IsOpen_; }
  void IsOpen(bool value);  // raises "IsOpen" then "ImageSource"

  // The data folder's name: always Index + 1, whatever was stored.
  std::string Path() const { return std::to_string(Index_ + 1); }
  void Path(CompactText value) { SetField(Path_, std::move(value), "Path"); }

  // An empty name reads as "没有脚本", which is then stored (without raising).
  const CompactText& JSName();
  void JSName(CompactText value) { SetField(JSName_, std::move(value), "JSName"); }

  // The view model's lists, so a profile row sees the global choices.
  VectorPtr<DlistHstring> SQItems() const;
  VectorPtr<DlistHstring> YYItems() const;
  VectorPtr<DlistHstring> PTItems() const;
  VectorPtr<DlistHstring> ZTItems() const;
  VectorPtr<DlistHstring> DlTItems() const;
  VectorPtr<DlistHstring> CKItems() const;

  // Tile size of the grid layout, read from the view model. Cwidth(-1) announces a change.
  std::int32_t Cwidth() const;
  void Cwidth(std::int32_t value);
  std::int32_t Cheight() const;
  void Cheight(std::int32_t value) { SetField(Cheight_, value, "Cheight"); }

 private:
  friend class DlistHstring;
  static void OwnEntryWritten(const EdgeControlModel& profile, const DlistHstring& entry);

  // These hide Observable's, so that every name raised also reaches OnAnyProfileChanged.
  void Raise(const char* name);
  template <class T, class U>
  bool SetField(T& field, U&& value, const char* name) {
    const bool changed = Store(field, std::forward<U>(value));
    if (changed) Raise(name);
    return changed;
  }

  struct Entries;
  Entries& Made() const;
  Entries& MadeOwn() const;
  bool OwnMade() const;

  // The members eight bytes wide first, then the narrower ones packed after them (in table
  // order each run of flags between texts was padded to 8 bytes).
  CompactText Title_, Url_, Zsjzw_, Xxjcid_, Cdp_, Dlid_, Ua_, Add_, JSPath_, JSString_, DRCK_, DCCK_, DCCKKEY_;
  CompactText Path_;
  CompactText JSName_;
  // The entries' values while their objects do not exist; the texts are moved into them when
  // they are made. Texts and numbers apart, so the numbers pack with the other narrow members.
  struct ChoiceTexts {
    CompactText pt, sq, sq2, sq_index2, yy, zt, dlt;
  };
  struct ChoiceIndexes {
    std::int32_t pt = 0, sq = 0, yy = 0, zt = 0, dlt = 0;
  };
  mutable ChoiceTexts choice_texts_;
  // The entry objects, once one was read or a replacing setter stored one; null before.
  mutable std::unique_ptr<Entries> entries_;
  ChoiceIndexes choice_indexes_;
  Color MColor_{};
  std::int32_t Index_ = 0;
  std::int32_t MsgC_ = 0;
  std::int32_t Cheight_ = 0;
  bool IsE_{}, IsDev_{}, IsRwl_{}, Issjzw_{}, IsGpu_{}, IsGpuInfo_{}, IsTimeZone_{}, IsWebrtc_{}, IsLang_{}, IsFont_{},
      IsAudio_{}, IsClientRects_{}, IsWh_{}, IsT_{}, Xxjc_{}, Dl_{}, IsCdp_{}, IsUa_{}, IsAi_{}, IsAicl_{}, IsAifh_{},
      Cj_{}, Fy_{}, QDl_{};
  bool IsOpen_ = false;
};

using EdgeControlModelPtr = std::shared_ptr<EdgeControlModel>;

inline constexpr const char* kNoScriptName = "没有脚本";

}  // namespace ZorvWeb
