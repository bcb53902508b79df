// The data file: the whole model as one compact JSON document. Integers are written as
// decimal texts and booleans as JSON booleans. Reading is all or nothing: the text is read and
// checked completely before any of it reaches the model, so a failed load or import never
// leaves a half-replaced model for the next save to write. Text is valid UTF-8 both ways: a
// string with bytes in another encoding costs only those bytes (each becomes U+FFFD), never
// the whole file.

#include <boost/json.hpp>
#include <cctype>
#include <charconv>
#include <optional>

#include "platform/log.h"
#include "platform/message_box.h"
#include "tool/file_store.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace json = boost::json;
namespace {

std::string IntText(std::int32_t v) { return std::to_string(v); }

json::object WriteSettings(DWiewMode& m) {
  json::object o;
  o["Chromeadd"] = m.Chromeadd();
  o["HttpSlist"] = m.HttpSlist();
  o["Dssx"] = m.Dssx();
  o["Dscl"] = m.Dscl();
  o["Dscls"] = IntText(m.Dscls());
  o["Dsclf"] = IntText(m.Dsclf());
  o["Dssxip"] = m.Dssxip();
  o["Dssxipd"] = IntText(m.Dssxipd());
  o["Dssxipc"] = IntText(m.Dssxipc());
  o["Dssxc"] = IntText(m.Dssxc());
  o["Width"] = IntText(m.Width());
  o["Ccount"] = IntText(m.Ccount());
  o["Height"] = IntText(m.Height());
  o["Syts"] = m.Syts();
  o["Sytss"] = m.Sytss();
  o["Tcxx"] = m.Tcxx();
  o["Kjqd"] = m.Kjqd();
  o["Sygball"] = m.Sygball();
  return o;
}

json::object WriteProfile(EdgeControlModel& p) {
  json::object o;
  o["IsE"] = p.IsE();
  o["IsWh"] = p.IsWh();
  o["IsRwl"] = p.IsRwl();
  o["IsDev"] = p.IsDev();
  o["Title"] = p.Title();
  o["Url"] = p.Url();
  o["JSPath"] = p.JSPath();
  o["JSString"] = p.JSString();
  o["DRCK"] = p.DRCK();
  o["DCCK"] = p.DCCK();
  o["DCCKKEY"] = p.DCCKKEY();
  o["Index"] = IntText(p.Index());
  o["Pt"] = p.Pt()->Name();
  o["Ptindex"] = IntText(p.Pt()->Index());
  o["Sq"] = p.Sq()->Name();
  o["Sqindex"] = IntText(p.Sq()->Index());
  o["Sq2"] = p.Sq()->Name2();
  o["Sqindex2"] = p.Sq()->Index2();
  o["Yy"] = p.Yy()->Name();
  o["Yyindex"] = IntText(p.Yy()->Index());
  o["Zt"] = p.Zt()->Name();
  o["Ztindex"] = IntText(p.Zt()->Index());
  o["Issjzw"] = p.Issjzw();
  o["Zsjzw"] = p.Zsjzw();
  o["IsGpu"] = p.IsGpu();
  o["IsGpuInfo"] = p.IsGpuInfo();
  o["IsTimeZone"] = p.IsTimeZone();
  o["IsWebrtc"] = p.IsWebrtc();
  o["IsLang"] = p.IsLang();
  o["IsAudio"] = p.IsAudio();
  o["IsFont"] = p.IsFont();
  o["IsT"] = p.IsT();
  o["IsClientRects"] = p.IsClientRects();
  o["Dl"] = p.Dl();
  o["DlT"] = p.DlT()->Name();
  o["DlTindex"] = IntText(p.DlT()->Index());
  o["Dlid"] = p.Dlid();
  o["Add"] = p.Add();
  o["Path"] = p.Path();
  o["Xxjc"] = p.Xxjc();
  o["IsAi"] = p.IsAi();
  o["IsAifh"] = p.IsAifh();
  o["IsAicl"] = p.IsAicl();
  o["Xxjcid"] = p.Xxjcid();
  o["Cj"] = p.Cj();
  o["Fy"] = p.Fy();
  o["Cdp"] = p.Cdp();
  o["IsCdp"] = p.IsCdp();
  o["Ua"] = p.Ua();
  o["IsUa"] = p.IsUa();
  o["JSName"] = p.JSName();
  return o;
}

// ---- reading ----

struct ReadError {};

// Like a standard base-10 text-to-integer conversion: leading white space, an optional sign,
// digits, and whatever follows is ignored. No digits, or a value outside 32 bits, is an error.
std::int32_t ParseIntText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) throw ReadError{};
  std::int64_t v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) throw ReadError{};
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) throw ReadError{};
  return static_cast<std::int32_t>(v);
}

class Members {
 public:
  explicit Members(const json::value& v) {
    if (!v.is_object()) throw ReadError{};
    o_ = &v.as_object();
  }
  const json::value* Find(std::string_view key) const { return o_->if_contains(key); }
  const json::value& Need(std::string_view key) const {
    const auto* v = Find(key);
    if (!v) throw ReadError{};
    return *v;
  }
  std::string Str(std::string_view key) const { return AsString(Need(key)); }
  bool Bool(std::string_view key) const { return AsBool(Need(key)); }
  std::int32_t Int(std::string_view key) const { return ParseIntText(AsString(Need(key))); }
  std::optional<bool> OptBool(std::string_view key) const {
    const auto* v = Find(key);
    return v ? std::optional<bool>(AsBool(*v)) : std::nullopt;
  }
  std::optional<std::int32_t> OptInt(std::string_view key) const {
    const auto* v = Find(key);
    return v ? std::optional<std::int32_t>(ParseIntText(AsString(*v))) : std::nullopt;
  }
  std::optional<std::string> OptStr(std::string_view key) const {
    const auto* v = Find(key);
    return v ? std::optional<std::string>(AsString(*v)) : std::nullopt;
  }
  const json::array& Array(std::string_view key) const { return AsArray(Need(key)); }

  static std::string AsString(const json::value& v) {
    if (!v.is_string()) throw ReadError{};
    return std::string(v.as_string());
  }
  static bool AsBool(const json::value& v) {
    if (!v.is_bool()) throw ReadError{};
    return v.as_bool();
  }
  static const json::array& AsArray(const json::value& v) {
    if (!v.is_array()) throw ReadError{};
    return v.as_array();
  }

 private:
  const json::object* o_;
};

struct Settings1 {
  std::string Chromeadd, HttpSlist;
  bool Dssx;
  std::optional<bool> Dscl;
  std::optional<std::int32_t> Dscls, Dsclf;
  bool Dssxip;
  std::int32_t Dssxipd, Dssxipc, Dssxc, Width, Ccount, Height;
  bool Syts;
  std::string Sytss;
  bool Tcxx, Kjqd, Sygball;
};

Settings1 ReadSettings(const Members& m) {
  Settings1 s;
  s.Chromeadd = m.Str("Chromeadd");
  s.HttpSlist = m.Str("HttpSlist");
  s.Dssx = m.Bool("Dssx");
  s.Dscl = m.OptBool("Dscl");
  s.Dscls = m.OptInt("Dscls");
  s.Dsclf = m.OptInt("Dsclf");
  s.Dssxip = m.Bool("Dssxip");
  s.Dssxipd = m.Int("Dssxipd");
  s.Dssxipc = m.Int("Dssxipc");
  s.Dssxc = m.Int("Dssxc");
  s.Width = m.Int("Width");
  s.Ccount = m.Int("Ccount");
  s.Height = m.Int("Height");
  s.Syts = m.Bool("Syts");
  s.Sytss = m.Str("Sytss");
  s.Tcxx = m.Bool("Tcxx");
  s.Kjqd = m.Bool("Kjqd");
  s.Sygball = m.Bool("Sygball");
  return s;
}

// Through the setters, in the order of the document, so their rules apply.
void ApplySettings(DWiewMode& m, const Settings1& s) {
  m.Chromeadd(s.Chromeadd);
  m.HttpSlist(s.HttpSlist);
  m.Dssx(s.Dssx);
  if (s.Dscl) m.Dscl(*s.Dscl);
  if (s.Dscls) m.Dscls(*s.Dscls);
  if (s.Dsclf) m.Dsclf(*s.Dsclf);
  m.Dssxip(s.Dssxip);
  m.Dssxipd(s.Dssxipd);  // replaces the stamp the switch just made
  m.Dssxipc(s.Dssxipc);
  m.Dssxc(s.Dssxc);
  m.Width(s.Width);
  m.Ccount(s.Ccount);
  m.Height(s.Height);
  m.Syts(s.Syts);
  m.Sytss(s.Sytss);
  m.Tcxx(s.Tcxx);
  m.Kjqd(s.Kjqd);
  m.Sygball(s.Sygball);
}

// A new profile from one entry. It is not yet part of any list, so building it shows nothing.
EdgeControlModelPtr ReadProfile(const json::value& entry, std::int32_t position) {
  const Members m(entry);
  auto p = std::make_shared<EdgeControlModel>();
  p->IsE(m.Bool("IsE"));
  p->IsWh(m.Bool("IsWh"));
  p->IsRwl(m.Bool("IsRwl"));
  p->IsDev(m.Bool("IsDev"));
  p->Issjzw(m.Bool("Issjzw"));
  p->Zsjzw(m.Str("Zsjzw"));
  p->IsT(m.Bool("IsT"));
  p->IsGpu(m.Bool("IsGpu"));
  p->IsGpuInfo(m.Bool("IsGpuInfo"));
  p->IsTimeZone(m.Bool("IsTimeZone"));
  p->IsWebrtc(m.Bool("IsWebrtc"));
  p->IsLang(m.Bool("IsLang"));
  p->IsAudio(m.Bool("IsAudio"));
  p->IsFont(m.Bool("IsFont"));
  p->IsClientRects(m.Bool("IsClientRects"));
  p->Title(m.Str("Title"));
  p->Url(m.Str("Url"));
  p->JSPath(m.Str("JSPath"));
  p->JSString(m.Str("JSString"));
  p->DCCK("");
  p->DRCK("");
  p->DCCKKEY(m.Str("DCCKKEY"));
  {
    auto pt = m.Str("Pt");
    auto pt_index = m.Int("Ptindex");
    p->Pt(DlistHstring::Make(std::move(pt), pt_index));
    auto sq = m.Str("Sq");
    auto sq_index = m.Int("Sqindex");
    auto sq2 = m.Str("Sq2");
    auto sq_index2 = m.Str("Sqindex2");
    p->Sq(DlistHstring::Make(std::move(sq), sq_index, std::move(sq2), std::move(sq_index2)));
    auto yy = m.Str("Yy");
    auto yy_index = m.Int("Yyindex");
    p->Yy(DlistHstring::Make(std::move(yy), yy_index));
    auto zt = m.Str("Zt");
    auto zt_index = m.Int("Ztindex");
    p->Zt(DlistHstring::Make(std::move(zt), zt_index));
    auto dlt = m.Str("DlT");
    auto dlt_index = m.Int("DlTindex");
    p->DlT(DlistHstring::Make(std::move(dlt), dlt_index));
  }
  p->Index(position);
  p->MColor(kTransparent);
  p->Dl(m.Bool("Dl"));
  p->Dlid(m.Str("Dlid"));
  p->Add(m.Str("Add"));
  p->Path(m.Str("Path"));
  p->Xxjc(m.Bool("Xxjc"));
  p->IsAi(m.Bool("IsAi"));
  if (auto v = m.OptBool("IsAifh")) p->IsAifh(*v);
  if (auto v = m.OptBool("IsAicl")) p->IsAicl(*v);
  p->Xxjcid(m.Str("Xxjcid"));
  p->Cj(m.Bool("Cj"));
  p->Fy(m.Bool("Fy"));
  p->IsCdp(m.Bool("IsCdp"));
  p->Cdp(m.Str("Cdp"));
  p->IsUa(m.Bool("IsUa"));
  p->Ua(m.Str("Ua"));  // after Pt: the stored text wins over the default fill
  if (auto v = m.OptStr("JSName")) p->JSName(*v);
  return p;
}

struct Document {
  Settings1 settings;
  VectorPtr<EdgeControlModel> profiles = MakeVector<EdgeControlModel>();
  VectorPtr<DlistHstring> cookie_sets = MakeVector<DlistHstring>();
  VectorPtr<DlistHstring> favourites = MakeVector<DlistHstring>();
  std::vector<std::pair<std::string, std::string>> pairs;
};

Document ReadDocument(const std::string& text) {
  json::parse_options opt;
  opt.max_depth = 32;
  opt.allow_comments = false;
  opt.allow_trailing_commas = false;
  opt.allow_invalid_utf8 = false;
  boost::system::error_code ec;
  json::value root = json::parse(MakeValidUtf8(text), ec, {}, opt);
  if (ec) throw ReadError{};
  const Members r(root);

  Document doc;
  doc.settings = ReadSettings(Members(r.Need("dWiewMode")));

  const auto& web2 = r.Array("web2");
  for (std::size_t i = 0; i < web2.size(); ++i) {
    doc.profiles->Append(ReadProfile(web2[i], static_cast<std::int32_t>(i)));
  }
  for (const auto& entry : r.Array("ck")) {
    const Members m(entry);
    auto name = m.Str("Name");
    doc.cookie_sets->Append(DlistHstring::Make(std::move(name), 0, m.Str("Name2")));
  }
  if (const auto* sc = r.Find("sc")) {
    for (const auto& entry : Members::AsArray(*sc)) {
      const Members m(entry);
      auto name = m.Str("Name");
      auto name2 = m.Str("Name2");
      doc.favourites->Append(DlistHstring::Make(std::move(name), m.Int("Index"), std::move(name2)));
    }
  } else {
    doc.favourites->Append(DlistHstring::Make("Hello", 0, "Hello"));
  }
  if (const auto* a2 = r.Find("a2")) {
    for (const auto& entry : Members::AsArray(*a2)) {
      if (!entry.is_object()) throw ReadError{};
      for (const auto& member : entry.as_object()) {
        doc.pairs.emplace_back(std::string(member.key()), Members::AsString(member.value()));
      }
    }
  }
  return doc;
}

}  // namespace

std::string Tool::ToJson() {
  DWiewMode& m = *mdWiewMode;
  json::array web2, ck, sc, a2;
  for (const auto& p : *m.Items()) web2.push_back(WriteProfile(*p));
  for (const auto& c : *m.CKItems()) {
    json::object o;
    o["Name"] = c->Name();
    o["Name2"] = c->Name2();
    ck.push_back(std::move(o));
  }
  for (const auto& f : *m.SCItems()) {
    json::object o;
    o["Name"] = f->Name();
    o["Index"] = IntText(f->Index());
    o["Name2"] = f->Name2();
    sc.push_back(std::move(o));
  }
  for (const auto& [name, value] : A2) {
    json::object o;
    o[name] = value;
    a2.push_back(std::move(o));
  }
  json::object root;
  root["dWiewMode"] = WriteSettings(m);
  root["web2"] = std::move(web2);
  root["ck"] = std::move(ck);
  root["sc"] = std::move(sc);
  root["a2"] = std::move(a2);
  // The model may hold bytes that are not UTF-8; the document never does.
  return MakeValidUtf8(json::serialize(root));
}

bool Tool::FromJson(const std::string& text, bool initial) {
  Document doc;
  try {
    doc = ReadDocument(text);
  } catch (const ReadError&) {
    ShowMessageBox(kImportFailed, "提示！", platform::kMbIconError);
    return false;
  }
  struct LoadingScope {
    bool& flag;
    explicit LoadingScope(bool& f) : flag(f) { flag = true; }
    ~LoadingScope() { flag = false; }
  } scope(loading_);
  // Only the start-up load replaces the object; nothing is bound to the old one yet.
  DWiewModePtr target = initial ? std::make_shared<DWiewMode>() : mdWiewMode;
  if (initial) mdWiewMode = target;
  ApplySettings(*target, doc.settings);
  target->Items(doc.profiles);
  target->CKItems(doc.cookie_sets);
  target->SCItems(doc.favourites);
  for (auto& [name, value] : doc.pairs) A2[name] = std::move(value);
  return true;
}

bool Tool::SaveDataFile() { return SaveDataFile(ToJson()); }

bool Tool::SaveDataFile(const std::string& json) {
  if (const std::string why = SaveRefusal(DataFile); !why.empty()) {
    platform::LogWarning("file", "not saved: " + DataFile + " " + why);
    return false;
  }
  return WriteFileText(DataFile, json);
}

}  // namespace ZorvWeb
