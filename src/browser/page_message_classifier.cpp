#include "browser/page_message_classifier.h"

namespace ZorvWeb::browser {

PageMessageEffects ClassifyPageMessage(const PageMessage& message, const PageMessageContext& context) {
  PageMessageEffects out;
  if (!message.text) return out;
  out.handled = true;
  const std::string& text = *message.text;

  // Containing the marker implies the length each rule asks for.
  const bool paid = text.find(kPaidReportMarker) != std::string::npos;
  if (auto at = text.find(kReportMarker); at != std::string::npos) {
    out.last_ai_message = text.substr(at + kReportMarker.size());
    out.new_unread = text != context.last_report;
    out.last_report = text;
    // Only the paid-order report itself ("qudogaochuizifh," + ids + text) starts the task, a
    // repeat that raised no count included; a page text that merely holds the word does not.
    out.start_shipping = paid && context.auto_shipping && text.starts_with(kPaidOrderPrefix);
  }
  if (text.find(kFavoritesMarker) != std::string::npos) {
    if (message.from_favorites_page) {
      out.save_favorites = text;
    } else {
      out.favorites_refused = true;
    }
  }
  out.user_activity = text == kKeyActivity || text == kMouseActivity;
  out.message_time = context.now;
  return out;
}

}  // namespace ZorvWeb::browser
