#include "browser/favorites_page.h"

#include <boost/json.hpp>

#include "tool/tool.h"

namespace ZorvWeb::browser {

std::string FavoritesDataLiteral(std::string_view data) {
  const std::string json = boost::json::serialize(boost::json::string(data));
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string BuildFavoritesPage(const std::string& page, const std::string& data) {
  return Tool::ReplaceAll(page, std::string(kFavoritesPlaceholder), FavoritesDataLiteral(data));
}

std::string FavoritesPayload(const std::string& message) {
  return Tool::ReplaceAll(message, std::string(kFavoritesSavePrefix), "");
}

}  // namespace ZorvWeb::browser
