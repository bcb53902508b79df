#pragma once
// The favourites page of a tab: the page text scj.html with its stored data (scj.json, which
// only the page reads) put in place of every "favoriteshtml". The data goes in as a JavaScript
// string literal that stays one inside a <script> element, so stored text is always data and
// never markup or script.

#include <string>
#include <string_view>

namespace ZorvWeb::browser {

inline constexpr std::string_view kFavoritesPlaceholder = "favoriteshtml";
inline constexpr std::string_view kFavoritesSavePrefix = "qudoscj-";
inline constexpr std::string_view kFavoritesAnswerPrefix = "scjjson-";

// `data` as a double-quoted string literal: JSON escapes, and "<", ">", "&", U+2028 and U+2029
// written as \u escapes.
std::string FavoritesDataLiteral(std::string_view data);

// `page` with every placeholder replaced by FavoritesDataLiteral(data).
std::string BuildFavoritesPage(const std::string& page, const std::string& data);

// What a page message asks to store: the message less every "qudoscj-".
std::string FavoritesPayload(const std::string& message);

}  // namespace ZorvWeb::browser
