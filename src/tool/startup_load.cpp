// Start-up loading: templates for missing files, the tab icons, the page scripts, the data
// file and the script sets. Also the script-set file's lookup and save, and the two plain
// file helpers every file of the program goes through.

#include <boost/json.hpp>

#include "platform/log.h"
#include "tool/file_store.h"
#include "tool/page_scripts.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace json = boost::json;
namespace {

// A compiled-in text ends at its first NUL byte.
std::string UpToNul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

const char* const kSetKeys[] = {"JSName", "JSall", "JSall1", "JSall2", "JSall3", "JSall4", "JSall5"};

}  // namespace

std::string Tool::ReadFileText(const std::string& path) {
  std::string data = ReadWholeFile(path);
  if (data.size() >= 3 && std::string_view(data).substr(0, 3) == kUtf8Bom) data.erase(0, 3);
  return data;
}

bool Tool::WriteFileText(const std::string& path, const std::string& text) {
  return ReplaceFileAtomically(path, text);
}

void Tool::Init() {
  const std::string dir = GetExeDir();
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
  if (!FromJson(ReadFileText(DataFile), true)) {
    // The next save would write defaults over it; keep what the user had.
    KeepBadCopy(DataFile, UnixSeconds());
  }
  jsdload();
}

void Tool::jsdload() {
  const std::string dir = GetExeDir();
  const std::string path = dir + "/js.d";
  CopyTemplateIfMissing(path, dir + "/js.dd");
  CopyTemplateIfMissing(dir + "/ZorvAIMsg/config.json", dir + "/ZorvAIMsg/config.jsond");

  json::parse_options opt;
  opt.max_depth = 32;
  boost::system::error_code ec;
  const json::value root = json::parse(ReadFileText(path), ec, {}, opt);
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
    // A later save writes only what was loaded; keep the whole file.
    KeepBadCopy(path, UnixSeconds());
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
  return WriteFileText(GetExeDir() + "/js.d", json::serialize(sets));
}

}  // namespace ZorvWeb
