// Where each profile lives on disk, its identifiers, the default profiles and copies of a
// profile. Data folders are named by position; profile folders are private to the user.

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "platform/dispatcher.h"
#include "platform/shell.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace fs = std::filesystem;
namespace {

std::atomic<std::uint32_t> g_id_counter{0};

// Creates the missing folders of `path` (0700 each); existing ones are left as they are.
void MakePrivateDirs(const fs::path& path) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (ec) throw fs::filesystem_error("exists", path, ec);
  if (exists) return;
  fs::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (fs::exists(partial, ec)) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw fs::filesystem_error("create_directories", partial, std::error_code(errno, std::generic_category()));
    }
  }
}

}  // namespace

std::string Tool::HashString(std::string_view text) {
  std::uint64_t h = 14695981039346656037ULL;
  for (char16_t unit : Utf8ToUtf16(text)) {
    for (unsigned char byte : {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)}) {
      h ^= byte;
      h *= 1099511628211ULL;
    }
  }
  return std::to_string(h);
}

std::string Tool::ToBase62(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  do {
    out.push_back(kDigits[value % 62]);
    value /= 62;
  } while (value != 0);
  return std::string(out.rbegin(), out.rend());
}

std::string Tool::NewProfileId() {
  const auto now = services.dispatcher ? services.dispatcher->Now() : std::chrono::system_clock::now();
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  return ToBase62((ms << 10) | (g_id_counter.fetch_add(1) & 0x3FF));
}

void Tool::EnsureProfiles() {
  auto& items = *mdWiewMode->Items();
  if (items.Empty()) {
    auto list = MakeVector<EdgeControlModel>();
    const std::pair<const char*, const char*> defaults[] = {{"Rovka指纹浏览器", kSettingDefaultUrl1},
                                                            {"Rovka电视浏览器", kSettingDefaultUrl2}};
    for (std::size_t i = 0; i < 2; ++i) {
      auto p = std::make_shared<EdgeControlModel>();
      p->Index(static_cast<std::int32_t>(i));
      p->Title(defaults[i].first);
      p->IsE(true);
      p->Url(settings.Get(defaults[i].second));
      list->Append(p);
    }
    mdWiewMode->Items(list);
  }
  // Path always reads Index + 1, never empty, so no profile ever needs an identifier here.
  const std::size_t n = items.Size();
  for (std::size_t i = 0; i < n; ++i) items.GetAt(i)->Index(static_cast<std::int32_t>(i));
}

void Tool::OpenProfileFolder(std::int32_t position) {
  const auto& items = *mdWiewMode->Items();
  if (position < 0 || static_cast<std::size_t>(position) >= items.Size()) {
    throw std::out_of_range("no profile at position " + std::to_string(position));
  }
  const std::string folder = GetProfileDir(items.GetAt(static_cast<std::size_t>(position))->Path());
  if (services.shell) services.shell->OpenFolder(folder);
}

EdgeControlModelPtr Tool::CloneProfile(const EdgeControlModelPtr& source) {
  auto p = std::make_shared<EdgeControlModel>();
  p->IsE(source->IsE());
  p->Issjzw(source->Issjzw());
  p->IsGpu(source->IsGpu());
  p->Title(source->Title());
  p->Url(source->Url());
  p->JSName(source->JSName());
  p->Path(NewProfileId());
  // Read without making the source's entry objects.
  const auto choice = [](const EdgeControlModel::ChoiceView& v) {
    return DlistHstring::Make(std::string(v.name), v.index);
  };
  p->Pt(choice(source->PtValue()));
  p->Sq(choice(source->SqValue()));
  p->Yy(choice(source->YyValue()));
  p->Zt(choice(source->ZtValue()));
  p->Index(source->Index());
  p->Dl(source->Dl());
  p->Dlid(source->Dlid());
  p->Add(source->Add());
  p->Xxjc(source->Xxjc());
  p->Xxjcid(source->Xxjcid());
  p->Cj(source->Cj());
  p->Fy(source->Fy());
  return p;
}

std::string Tool::GetProfileDir(const std::string& name) {
  const fs::path folder = fs::path(GetExeDir()) / "data" / name;
  MakePrivateDirs(folder);
  return folder.string();
}

std::string Tool::GetExtensionDir(std::int32_t index) {
  const fs::path folder = fs::path(GetExeDir()) / std::to_string(index) / "data/EBWebView/Default/extension";
  MakePrivateDirs(folder);
  return folder.string();
}

}  // namespace ZorvWeb
