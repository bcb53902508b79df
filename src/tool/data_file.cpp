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
#include "tool/json_writer.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace json = boost::json;
namespace {

// ReadSettings looks up these same keys, so a rename has to be made on both sides. A value written
// with IntMember must be read with Int or OptInt, which accept a text such as "800" but refuse a
// bare 800.
void WriteSettings(JsonWriter& w, DWiewMode& m) {
  w.BeginObject();
  w.Member("Chromeadd", m.Chromeadd());
  w.Member("HttpSlist", m.HttpSlist());
  w.Member("Dssx", m.Dssx());
  w.Member("Dscl", m.Dscl());
  w.IntMember("Dscls", m.Dscls());
  w.IntMember("Dsclf", m.Dsclf());
  w.Member("Dssxip", m.Dssxip());
  w.IntMember("Dssxipd", m.Dssxipd());
  w.IntMember("Dssxipc", m.Dssxipc());
  w.IntMember("Dssxc", m.Dssxc());
  w.IntMember("Width", m.Width());
  w.IntMember("Ccount", m.Ccount());
  w.IntMember("Height", m.Height());
  w.Member("Syts", m.Syts());
  w.Member("Sytss", m.Sytss());
  w.Member("Tcxx", m.Tcxx());
  w.Member("Kjqd", m.Kjqd());
  w.Member("Sygball", m.Sygball());
  w.EndObject();
}

void WriteProfile(JsonWriter& w, EdgeControlModel& p) {
  w.BeginObject();
  w.Member("IsE", p.IsE());
  w.Member("IsWh", p.IsWh());
  w.Member("IsRwl", p.IsRwl());
  w.Member("IsDev", p.IsDev());
  w.Member("Title", p.Title());
  w.Member("Url", p.Url());
  w.Member("JSPath", p.JSPath());
  w.Member("JSString", p.JSString());
  w.Member("DRCK", p.DRCK());
  w.Member("DCCK", p.DCCK());
  w.Member("DCCKKEY", p.DCCKKEY());
  w.IntMember("Index", p.Index());
  // Read without making the entry objects: a save must not grow every profile.
  const auto pt = p.PtValue(), sq = p.SqValue(), yy = p.YyValue(), zt = p.ZtValue(), dlt = p.DlTValue();
  w.Member("Pt", pt.name);
  w.IntMember("Ptindex", pt.index);
  w.Member("Sq", sq.name);
  w.IntMember("Sqindex", sq.index);
  w.Member("Sq2", sq.name2);
  w.Member("Sqindex2", sq.index2);
  w.Member("Yy", yy.name);
  w.IntMember("Yyindex", yy.index);
  w.Member("Zt", zt.name);
  w.IntMember("Ztindex", zt.index);
  w.Member("Issjzw", p.Issjzw());
  w.Member("Zsjzw", p.Zsjzw());
  w.Member("IsGpu", p.IsGpu());
  w.Member("IsGpuInfo", p.IsGpuInfo());
  w.Member("IsTimeZone", p.IsTimeZone());
  w.Member("IsWebrtc", p.IsWebrtc());
  w.Member("IsLang", p.IsLang());
  w.Member("IsAudio", p.IsAudio());
  w.Member("IsFont", p.IsFont());
  w.Member("IsT", p.IsT());
  w.Member("IsClientRects", p.IsClientRects());
  w.Member("Dl", p.Dl());
  w.Member("DlT", dlt.name);
  w.IntMember("DlTindex", dlt.index);
  w.Member("Dlid", p.Dlid());
  w.Member("Add", p.Add());
  w.Member("Path", p.Path());
  w.Member("Xxjc", p.Xxjc());
  w.Member("IsAi", p.IsAi());
  w.Member("IsAifh", p.IsAifh());
  w.Member("IsAicl", p.IsAicl());
  w.Member("Xxjcid", p.Xxjcid());
  w.Member("Cj", p.Cj());
  w.Member("Fy", p.Fy());
  w.Member("Cdp", p.Cdp());
  w.Member("IsCdp", p.IsCdp());
  w.Member("Ua", p.Ua());
  w.Member("IsUa", p.IsUa());
  w.Member("JSName", p.JSName());
  w.EndObject();
}

// ---- reading ----

struct ReadError {};

// Like a standard base-10 text-to-integer conversion: leading white space, an optional sign,
// digits, and whatever follows is ignored. No digits, or a value outside 32 bits, is an error.
std::int32_t ParseIntText(std::string_view s) {
  // For example " -42px" gives -42 and "12.7" gives 12, while "", "px" and "+-5" throw, since a
  // digit must follow the one optional sign.
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) throw ReadError{};
  std::int64_t v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    v = v * 10 + (s[i] - '0');
    // The loop lets 2147483648 through because its negative is the lowest 32-bit value; the check
    // after the sign refuses it when positive. Stopping here also keeps v from overflowing: before
    // each step v is at most 2147483648, so ten times that plus 9 fits easily in 64 bits.
    if (v > 2147483648LL) throw ReadError{};
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) throw ReadError{};
  return static_cast<std::int32_t>(v);
}

// A checked view of one JSON object: a missing required key or a value of the wrong type becomes a
// ReadError, which ends the whole read. It stores only a pointer, so the parsed tree must outlive
// it. Keys nobody asks for are ignored.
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
  // Only a missing key gives nullopt. A member that is present with the wrong type, JSON null
  // included, still throws; the other two Opt readers do the same.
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

// Holds the settings between reading and applying, so a bad member further on in the document
// leaves the model untouched. The plain numbers and booleans have no initial value and are set by
// ReadSettings; an empty optional means the key was missing.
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
  // An absent value skips the setter: an import keeps what the model has now, and the start-up
  // load keeps what the new object has.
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
    EdgeControlModel::ChoiceValues choices;
    choices.pt = m.Str("Pt");
    choices.pt_index = m.Int("Ptindex");
    choices.sq = m.Str("Sq");
    choices.sq_index = m.Int("Sqindex");
    choices.sq2 = m.Str("Sq2");
    choices.sq_index2 = m.Str("Sqindex2");
    choices.yy = m.Str("Yy");
    choices.yy_index = m.Int("Yyindex");
    choices.zt = m.Str("Zt");
    choices.zt_index = m.Int("Ztindex");
    choices.dlt = m.Str("DlT");
    choices.dlt_index = m.Int("DlTindex");
    p->LoadChoices(std::move(choices));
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

// Everything read from one text, gathered before the model is touched. FromJson hands over the
// lists and merges the pairs.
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
  // Mended only when it needs to be: copying a valid document costs as much as checking it.
  const std::string mended = IsValidUtf8(text) ? std::string() : MakeValidUtf8(text);
  // The tree lives only while it is read: one arena, freed at once.
  json::monotonic_resource arena;
  const std::string_view source = mended.empty() ? std::string_view(text) : std::string_view(mended);
  json::value root = json::parse(source, ec, &arena, opt);
  if (ec) throw ReadError{};
  const Members r(root);

  Document doc;
  doc.settings = ReadSettings(Members(r.Need("dWiewMode")));

  const auto& web2 = r.Array("web2");
  doc.profiles->Reserve(web2.size());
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

// mdWiewMode and its three lists must be set, since they are used unchecked. DataAutosave also
// calls this just to compare documents, so it must not change the model.
std::string Tool::ToJson() {
  DWiewMode& m = *mdWiewMode;
  std::string text;
  // An estimate that saves regrowing the string: ten profiles reserve 16096 bytes, and longer text
  // still fits by growing.
  text.reserve(4096 + 1200 * m.Items()->Size());
  JsonWriter w(text);
  w.BeginObject();
  w.Key("dWiewMode");
  WriteSettings(w, m);
  w.Key("web2");
  w.BeginArray();
  for (const auto& p : *m.Items()) WriteProfile(w, *p);
  w.EndArray();
  w.Key("ck");
  w.BeginArray();
  for (const auto& c : *m.CKItems()) {
    w.BeginObject();
    w.Member("Name", c->Name());
    w.Member("Name2", c->Name2());
    w.EndObject();
  }
  w.EndArray();
  w.Key("sc");
  w.BeginArray();
  for (const auto& f : *m.SCItems()) {
    w.BeginObject();
    w.Member("Name", f->Name());
    w.IntMember("Index", f->Index());
    w.Member("Name2", f->Name2());
    w.EndObject();
  }
  w.EndArray();
  w.Key("a2");
  w.BeginArray();
  for (const auto& [name, value] : A2) {
    w.BeginObject();
    w.Member(name, value);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  // The model may hold bytes that are not UTF-8; the document never does.
  return MakeValidUtf8(std::move(text));
}

// With initial set, a new model object takes the place of the old one and is filled; otherwise the
// current object is filled in place, so pointers to it stay valid. False means the text was
// refused and the model is unchanged.
bool Tool::FromJson(const std::string& text, bool initial) {
  Document doc;
  try {
    doc = ReadDocument(text);
  } catch (const ReadError&) {
    ShowMessageBox(kImportFailed, "提示！", platform::kMbIconError);
    return false;
  }
  // DataAutosave::Flush puts its save off while a load is under way, so the flag must cover all
  // the setter calls below. The destructor lowers it on every way out, an exception included.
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
  // Pairs are merged, not replaced as the lists are: names in A2 that the document lacks keep
  // their values.
  for (auto& [name, value] : doc.pairs) A2[name] = std::move(value);
  return true;
}

bool Tool::SaveDataFile() { return SaveDataFile(ToJson()); }

bool Tool::SaveDataFile(const std::string& json) {
  // SaveRefusal answers with a reason, and an empty one lets the write go ahead. False, from here
  // or from a failed write, tells DataAutosave that its change is still unsaved.
  if (const std::string why = SaveRefusal(DataFile); !why.empty()) {
    platform::LogWarning("file", "not saved: " + DataFile + " " + why);
    return false;
  }
  return WriteFileText(DataFile, json);
}

}  // namespace ZorvWeb
