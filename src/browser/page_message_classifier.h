#pragma once
// What one page message of a profile's browser means to the program: a pure decision of the
// message, the control's last report, the profile's switches and the clock. The handler
// (page_message_handler.h) carries the effects out.

#include <optional>
#include <string>
#include <string_view>

#include "model/color.h"
#include "platform/dispatcher.h"

namespace ZorvWeb::browser {

// Page-message markers, compared case-sensitively.
inline constexpr std::string_view kReportMarker = "qudogaochuizi";         // a new chat message
inline constexpr std::string_view kPaidReportMarker = "qudogaochuizifh";   // a buyer has paid
// How the paid-order report of the chat hook begins: the marker, then a comma.
inline constexpr std::string_view kPaidOrderPrefix = "qudogaochuizifh,";
inline constexpr std::string_view kFavoritesMarker = "qudoscj";            // the favourites page's data
inline constexpr std::string_view kKeyActivity = "keydown";
inline constexpr std::string_view kMouseActivity = "mousemove";

// The tab highlight of a profile with unread reports (the platform's Red, opaque).
inline constexpr Color kUnreadColor{255, 255, 0, 0};

struct PageMessage {
  std::optional<std::string> text;  // unset when the page posted something other than a string
  bool from_favorites_page = false;  // the top document is the favourites page the host showed
};

struct PageMessageContext {
  std::string last_report;  // the control's last page message that carried a report
  bool auto_shipping = false;  // the profile's IsAifh
  platform::Dispatcher::SteadyTime now{};
};

struct PageMessageEffects {
  // False for a message that is not a string: nothing else happens, not even the time stamp.
  bool handled = false;
  // Tool::LastAiMsg := this (what follows the first report marker).
  std::optional<std::string> last_ai_message;
  // One more unread report: the profile's MsgC := 1, its MColor := kUnreadColor, and the
  // view model's unread text is recomputed.
  bool new_unread = false;
  // The control's last report := this.
  std::optional<std::string> last_report;
  // Start the automatic-shipping task.
  bool start_shipping = false;
  // Start saving the favourites page's data with this whole message.
  std::optional<std::string> save_favorites;
  // A favourites message from any other page, which is not acted on.
  bool favorites_refused = false;
  // Tool::ActiveTick := Tool::TickCount.
  bool user_activity = false;
  // The control's last page-message time := this.
  std::optional<platform::Dispatcher::SteadyTime> message_time;
};

PageMessageEffects ClassifyPageMessage(const PageMessage& message, const PageMessageContext& context);

}  // namespace ZorvWeb::browser
