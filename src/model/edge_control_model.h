#pragma once
// The record of one browser profile.

#include <cstdint>
#include <memory>
#include <string>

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

  // Copying setters: the profile keeps its own entry and copies fields into it.
  const DlistHstringPtr& Sq() const { return Sq_; }
  void Sq(const DlistHstringPtr& value);
  const DlistHstringPtr& Yy() const { return Yy_; }
  void Yy(const DlistHstringPtr& value);
  const DlistHstringPtr& Pt() const { return Pt_; }
  void Pt(const DlistHstringPtr& value);  // also fills an empty Ua from the default user agents
  const DlistHstringPtr& DlT() const { return DlT_; }
  void DlT(const DlistHstringPtr& value);
  // Replacing setters: Zt ignores null, Ck accepts it. Until one is read or set, its empty
  // entry is not made: a load replaces Zt at once, and Ck is rarely chosen.
  const DlistHstringPtr& Zt() const;
  void Zt(const DlistHstringPtr& value);
  const DlistHstringPtr& Ck() const;
  void Ck(const DlistHstringPtr& value);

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
  // The table's members, texts first and flags packed after them (in table order the flags
  // sat between texts, each run padded to 8 bytes).
  CompactText Title_, Url_, Zsjzw_, Xxjcid_, Cdp_, Dlid_, Ua_, Add_, JSPath_, JSString_, DRCK_, DCCK_, DCCKKEY_;
  Color MColor_{};
  bool IsE_{}, IsDev_{}, IsRwl_{}, Issjzw_{}, IsGpu_{}, IsGpuInfo_{}, IsTimeZone_{}, IsWebrtc_{}, IsLang_{}, IsFont_{},
      IsAudio_{}, IsClientRects_{}, IsWh_{}, IsT_{}, Xxjc_{}, Dl_{}, IsCdp_{}, IsUa_{}, IsAi_{}, IsAicl_{}, IsAifh_{},
      Cj_{}, Fy_{}, QDl_{};
  CompactText Path_;
  CompactText JSName_;
  // Sq, Yy, Pt and DlT share one block; each pointer names its own entry in it.
  DlistHstringPtr Sq_, Yy_, Pt_, DlT_;
  mutable DlistHstringPtr Zt_, Ck_;
  std::int32_t Index_ = 0;
  std::int32_t MsgC_ = 0;
  std::int32_t Cheight_ = 0;
  bool IsOpen_ = false;
  mutable bool ck_made_ = false;  // Ck_ may be null by choice
};

using EdgeControlModelPtr = std::shared_ptr<EdgeControlModel>;

inline constexpr const char* kNoScriptName = "没有脚本";

}  // namespace ZorvWeb
