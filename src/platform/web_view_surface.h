#pragma once
// Drawing a headless page somewhere else: frames of the page as images, input sent back.
// A window backend (GTK) uses this to show a page inside a tab.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/task.h"

namespace ZorvWeb::platform {

struct ScreencastOptions {
  std::string format = "jpeg";  // "jpeg" or "png"
  int quality = 80;             // jpeg only, 0..100
  int max_width = 0;            // 0: the page's own size
  int max_height = 0;
  int every_nth_frame = 1;
  // Off: each frame is acknowledged when the handler returns. On: the frame carries `ack`,
  // which the receiver calls once it has painted (or dropped) the frame; until then the
  // browser sends no further frame, so a slow receiver gets fewer by itself.
  bool ack_by_receiver = false;
};

struct ScreencastFrame {
  std::vector<std::uint8_t> image;  // encoded in the requested format
  double device_width = 0;          // the page area the frame shows, in CSS pixels
  double device_height = 0;
  double page_scale_factor = 1;
  double offset_top = 0;
  double scroll_x = 0;
  double scroll_y = 0;
  double timestamp = 0;  // seconds since 1970, 0 when the browser gave none
  // Set when the screencast was started with ack_by_receiver. Dispatcher thread; only the
  // first call counts; nothing once the view has closed.
  std::function<void()> ack;
};

enum InputModifiers : int { kModAlt = 1, kModCtrl = 2, kModMeta = 4, kModShift = 8 };

struct MouseInput {
  std::string type;             // "mousePressed", "mouseReleased", "mouseMoved", "mouseWheel"
  double x = 0, y = 0;          // CSS pixels from the page's top-left corner
  std::string button = "none";  // "none", "left", "middle", "right", "back", "forward"
  int buttons = 0;              // pressed buttons as a bit mask (1 left, 2 right, 4 middle)
  int click_count = 0;
  double delta_x = 0, delta_y = 0;  // wheel only
  int modifiers = 0;                // InputModifiers
};

struct KeyInput {
  std::string type;  // "keyDown", "keyUp", "rawKeyDown", "char"
  std::string key;   // DOM key value, "Enter", "a"
  std::string code;  // DOM code, "Enter", "KeyA"
  std::string text;  // text the key produces, empty for none
  int windows_virtual_key_code = 0;
  int modifiers = 0;
};

class WebViewSurface {
 public:
  using FrameHandler = std::function<void(const ScreencastFrame&)>;
  using HelperMessageHandler = std::function<void(const std::string& json)>;
  virtual ~WebViewSurface() = default;

  // Dispatcher thread. Starts frames; each reaches `on_frame` on the dispatcher thread and is
  // acknowledged after the handler returns. Replaces an earlier screencast. Error when closed.
  virtual Status StartScreencast(const ScreencastOptions& options, FrameHandler on_frame) = 0;
  // Dispatcher thread. No more frames; does nothing when none were asked for.
  virtual void StopScreencast() = 0;
  // Dispatcher thread. Sends the input to the page at once, in call order; ignored when closed.
  virtual void DispatchMouseEvent(const MouseInput& input) = 0;
  virtual void DispatchKeyEvent(const KeyInput& input) = 0;
  // Dispatcher thread. Types `text` (any script, Chinese included) into the focused element.
  virtual void InsertText(const std::string& text) = 0;
  // Dispatcher thread. Shows `text` as the input method's uncommitted text at the caret, the
  // selection inside it in UTF-16 units; empty text ends the composition. Ignored when closed.
  virtual void SetComposition(const std::string& text, int selection_start, int selection_end) = 0;

  // Dispatcher thread. Makes the page's viewport `width` x `height` CSS pixels (frames follow
  // a little later); the latest size wins. Ignored when closed or not positive.
  virtual void SetViewportSize(int width, int height) = 0;
  // Dispatcher thread. One still JPEG of the page as it is now: far cheaper than a running
  // screencast for a page that is only looked at. Error when closed or the browser fails.
  virtual Task<Result<ScreencastFrame>> CaptureFrame(int quality) = 0;

  // Dispatcher thread. Runs `function_source`, a JavaScript function expression taking one
  // argument `send(text)`, in a script world of its own (apart from the page's scripts, which
  // cannot see it) in the top document shown now and in every later one; each `send` reaches
  // `on_message` on the dispatcher thread. Replaces an earlier helper. Completes once installed.
  virtual Task<Status> InstallPageHelper(std::string function_source, HelperMessageHandler on_message) = 0;
  // Dispatcher thread. Evaluates `expression` in the helper's world of the top document
  // (promises are awaited); completes with the JSON text of its value, "null" when it threw.
  // Error when closed or no helper world exists yet.
  virtual Task<Result<std::string>> EvaluateInPageHelper(std::string expression) = 0;
  // Dispatcher thread. Saves a resource the top document has loaded (an image it shows, from
  // any site) as a download of the page: in the download folder, under the name its address
  // ends with, reported through DownloadChanged. Error, with nothing saved, when the page holds
  // no such resource, no download folder is set, or the view is closed.
  virtual Task<Status> SaveResource(std::string url) = 0;
};

}  // namespace ZorvWeb::platform
