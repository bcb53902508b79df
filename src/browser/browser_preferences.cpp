#include "browser/browser_preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ZorvWeb::browser {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

json::object& Child(json::object& parent, const char* key) {
  auto& slot = parent[key];
  if (!slot.is_object()) slot = json::object();
  return slot.as_object();
}

}  // namespace

platform::Status WriteBrowserPreferences(const std::string& user_data_folder, const BrowserPreferences& prefs) {
  std::error_code ec;
  const fs::path dir = fs::path(user_data_folder) / "Default";
  fs::create_directories(dir, ec);
  if (ec) return platform::Fail("cannot create " + dir.string() + ": " + ec.message());
  const fs::path file = dir / "Preferences";
  json::object root;
  if (std::ifstream in(file, std::ios::binary); in) {
    std::stringstream text;
    text << in.rdbuf();
    json::error_code jec;
    auto parsed = json::parse(text.str(), jec);
    if (!jec && parsed.is_object()) root = std::move(parsed.as_object());
  }
  auto& autofill = Child(root, "autofill");
  autofill["enabled"] = prefs.autofill;
  autofill["profile_enabled"] = prefs.autofill;
  autofill["credit_card_enabled"] = prefs.autofill;
  root["credentials_enable_service"] = prefs.password_saving;
  Child(root, "profile")["password_manager_enabled"] = prefs.password_saving;
  if (!prefs.accept_languages.empty()) Child(root, "intl")["accept_languages"] = prefs.accept_languages;

  const std::string out = json::serialize(root);
  const fs::path temp = dir / "Preferences.zorv-tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return platform::Fail("cannot write " + temp.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < out.size()) {
    const ssize_t n = ::write(fd, out.data() + written, out.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      fs::remove(temp, ec);
      return platform::Fail("cannot write " + temp.string() + ": " + why);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    fs::remove(temp, ec);
    return platform::Fail("cannot write " + temp.string());
  }
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return platform::Fail("cannot replace " + file.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace ZorvWeb::browser
