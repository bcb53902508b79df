// Start-up loading: templates for missing files, the tab icons, the page scripts, the data
// file and the script sets. Also the script-set file's lookup and save, and the two plain
// file helpers every file of the program goes through.

#include <boost/json.hpp>

#include "platform/log.h"
#include "platform/message_box.h"
#include "tool/file_store.h"
#include "tool/page_scripts.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace json = boost::json;
namespace {

// A compiled-in text ends at its first NUL byte.
std::string UpToNul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

const char* const kSetKeys[] = {"JSName", "JSall", "JSall1", "JSall2", "JSall3", "JSall4", "JSall5"};

// A file's bytes as the program's text: less a leading UTF-8 byte-order mark, and valid UTF-8,
// so one byte in another encoding never reaches the model or a later save.
std::string TextOfFile(std::string bytes) {
  if (bytes.size() >= 3 && std::string_view(bytes).substr(0, 3) == kUtf8Bom) bytes.erase(0, 3);
  return MakeValidUtf8(std::move(bytes));
}

// Why a file that exists was not read, in the words of the program's messages.
std::string WhyNotRead(const FileRead& file) {
  switch (file.status) {
    case ReadStatus::NotRegular:
      return "它不是普通文件";
    case ReadStatus::TooLarge:
      return "文件过大";
    default:
      return "无法读取（" + file.error + "）";
  }
}

constexpr const char* kNoCopy = "无法载入，也无法为它保存备份副本";

}  // namespace

std::string Tool::ReadFileText(const std::string& path) {
  FileRead file = ReadRegularFile(path);
  return file.status == ReadStatus::Ok ? TextOfFile(std::move(file.bytes)) : std::string();
}

bool Tool::WriteFileText(const std::string& path, const std::string& text) {
  return ReplaceFileAtomically(path, text);
}

void Tool::Init() {
  const std::string dir = GetExeDir();
  // Saves killed half-way leave their temporary files; nothing else is running on this folder.
  for (const char* name : {"/d.d", "/js.d", "/ZorvAIMsg/config.json"}) RemoveStaleTempFiles(dir + name);
  DataFileW = dir + "/d.d";
  CopyTemplateIfMissing(DataFileW, dir + "/dd.d");

  BrowserIcons = {dir + "/Assets/img/chromes.png", dir + "/Assets/img/chromeh.png", dir + "/Assets/img/edges.png",
                  dir + "/Assets/img/edgeh.png"};

  const std::string bom(kUtf8Bom);
  Scripts[kExtraScript] = ReadFileText(dir + "/System.Web.WebViewWeb.dll");
  Scripts[kPageMonitorScript] = bom + UpToNul(page_scripts::page_monitor);
  Scripts[kWsHookScript] = bom + UpToNul(page_scripts::ws_hook);
  Scripts[kMarketApiScript] = bom + UpToNul(page_scripts::market_api);
  Scripts[kPageHelperScript] = bom + UpToNul(page_scripts::page_helper);
  Scripts[kFingerprintScript] = UpToNul(page_scripts::fingerprint);

  DataFile = dir + "/d.d";
  LoadDataFile();
  jsdload();
}

void Tool::LoadDataFile() {
  FileRead file = ReadRegularFile(DataFile);
  if (file.status == ReadStatus::Missing) {
    FromJson("", true);  // says so and leaves defaults; the first save creates the file
    return;
  }
  if (file.status != ReadStatus::Ok) {
    ShowMessageBox(kImportFailed, "提示！", platform::kMbIconError);
    RefuseSaves(DataFile, WhyNotRead(file));
    return;
  }
  if (FromJson(TextOfFile(std::move(file.bytes)), true)) return;
  // The next save would write defaults over it; keep what the user had, or keep it unsaved.
  if (KeepBadCopy(DataFile, UnixSeconds()).empty()) RefuseSaves(DataFile, kNoCopy);
}

void Tool::RefuseSaves(const std::string& path, const std::string& reason) {
  refused_saves_[path] = reason;
  platform::LogError("file", "saves over " + path + " are refused for this run: " + reason);
  ShowMessageBox(path + "：" + reason + "。\n本次运行不会保存对它的修改，文件保持原样。", "提示！",
                 platform::kMbIconError);
}

std::string Tool::SaveRefusal(const std::string& path) const {
  const auto it = refused_saves_.find(path);
  return it == refused_saves_.end() ? std::string() : it->second;
}

void Tool::jsdload() {
  const std::string dir = GetExeDir();
  const std::string path = dir + "/js.d";
  CopyTemplateIfMissing(path, dir + "/js.dd");
  CopyTemplateIfMissing(dir + "/ZorvAIMsg/config.json", dir + "/ZorvAIMsg/config.jsond");

  FileRead file = ReadRegularFile(path);
  if (file.status != ReadStatus::Ok && file.status != ReadStatus::Missing) {
    platform::LogWarning("scripts", "js.d was not read: " + file.error);
    RefuseSaves(path, WhyNotRead(file));
    return;
  }
  json::parse_options opt;
  opt.max_depth = 32;
  boost::system::error_code ec;
  const json::value root = json::parse(TextOfFile(std::move(file.bytes)), ec, {}, opt);
  const auto& items = mdWiewMode->JctextItems();
  bool damaged = ec || !root.is_array();
  if (!damaged) {
    for (const auto& element : root.as_array()) {
      const auto* o = element.if_object();
      bool whole = o != nullptr;
      for (const char* key : kSetKeys) whole = whole && o->contains(key) && o->at(key).is_string();
      if (!whole) {
        damaged = true;
        break;
      }
      auto set = std::make_shared<Jctext>();
      set->JSName(std::string(o->at("JSName").as_string()));
      set->JSall(std::string(o->at("JSall").as_string()));
      set->JSall1(std::string(o->at("JSall1").as_string()));
      set->JSall2(std::string(o->at("JSall2").as_string()));
      set->JSall3(std::string(o->at("JSall3").as_string()));
      set->JSall4(std::string(o->at("JSall4").as_string()));
      set->JSall5(std::string(o->at("JSall5").as_string()));
      items->Append(set);
    }
  }
  if (damaged) {
    platform::LogWarning("scripts", "js.d could not be read completely; " + std::to_string(items->Size()) +
                                        " script sets were loaded");
    // A later save writes only what was loaded; keep the whole file, or keep it unsaved.
    if (file.status == ReadStatus::Ok && KeepBadCopy(path, UnixSeconds()).empty()) RefuseSaves(path, kNoCopy);
  }
}

JctextPtr Tool::FindJctext(const std::string& name) {
  for (const auto& set : *mdWiewMode->JctextItems()) {
    if (set->JSName() == name) return set;
  }
  return std::make_shared<Jctext>();
}

bool Tool::SaveJsd() {
  json::array sets;
  for (const auto& set : *mdWiewMode->JctextItems()) {
    json::object o;
    o["JSName"] = set->JSName();
    o["JSall"] = set->JSall();
    o["JSall1"] = set->JSall1();
    o["JSall2"] = set->JSall2();
    o["JSall3"] = set->JSall3();
    o["JSall4"] = set->JSall4();
    o["JSall5"] = set->JSall5();
    sets.push_back(std::move(o));
  }
  const std::string path = GetExeDir() + "/js.d";
  if (const std::string why = SaveRefusal(path); !why.empty()) {
    platform::LogWarning("scripts", "not saved: " + path + " " + why);
    return false;
  }
  return WriteFileText(path, MakeValidUtf8(json::serialize(sets)));
}

}  // namespace ZorvWeb
