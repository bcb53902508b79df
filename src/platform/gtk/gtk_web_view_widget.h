#pragma once
// GtkWebViewWidget: a live page of a headless browser inside a GTK window. It draws the
// page's frames at the widget's size (the page's viewport follows the widget), sends mouse,
// wheel, keys and input-method text back, shows the page's cursor, zooms the page, and
// refreshes cheaply while the page is only looked at (FrameRatePolicy). Pop-ups, menus and
// dialogs that headless does not draw are shown by GTK (gtk_web_view_popups.cpp).
// Dispatcher thread only.

#include <gtkmm.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatcher.h"
#include "platform/gtk/gtk_frame_decoder.h"
#include "platform/web_view.h"
#include "platform/web_view_frame_policy.h"

namespace ZorvWeb::platform::gtk {

class GtkWebViewPopups;

struct GtkWebViewOptions {
  FrameRateSettings frame_rate;
  int screencast_quality = 80;
  int still_quality = 70;
  // A viewport fixed by the profile's device emulation: the widget no longer resizes it.
  bool fixed_viewport = false;
  // Where downloads are saved; empty: the user's download folder.
  std::string download_folder;
};

class GtkWebViewWidget : public Gtk::Widget {
 public:
  GtkWebViewWidget(Dispatcher& dispatcher, std::shared_ptr<WebView> view, GtkWebViewOptions options = {});
  ~GtkWebViewWidget() override;

  const std::shared_ptr<WebView>& View() const { return view_; }

  // Host zoom, 1 = 100 %. Steps through the usual browser levels.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  void ZoomIn();
  void ZoomOut();
  void ResetZoom() { SetZoom(1.0); }

  FrameMode Mode() const { return policy_.Mode(); }
  // Frames drawn so far, and the page size (CSS pixels) of the one on screen.
  std::uint64_t FramesDrawn() const { return frames_drawn_; }
  int FrameCssWidth() const { return frame_css_width_; }
  int FrameCssHeight() const { return frame_css_height_; }
  // The CSS cursor name the page asked for last ("default" before any).
  const std::string& PageCursor() const { return page_cursor_; }
  // The input method the widget feeds (tests drive it as a stand-in input method would).
  GtkIMContext* InputMethod() { return im_; }
  GtkWebViewPopups& Popups() { return *popups_; }
  // Where the candidate window was placed last (widget pixels), once a composition began.
  const std::optional<Gdk::Rectangle>& CaretArea() const { return caret_area_; }

  // Raised on the dispatcher thread after a frame was drawn.
  Event<>& FrameDrawn() { return frame_drawn_; }

  // Widget pixels to page CSS pixels and back.
  double ToPage(double widget) const { return widget / zoom_; }
  double ToWidget(double page) const { return page * zoom_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                     int& minimum_baseline, int& natural_baseline) const override;
  void on_map() override;
  void on_unmap() override;

 private:
  struct PendingFrame {
    int css_width = 0;
    int css_height = 0;
    std::function<void()> ack;
    bool still = false;
  };

  void OnModeChanged(FrameMode mode);
  void OnFrame(const ScreencastFrame& frame, bool still);
  void OnDecoded(std::uint64_t sequence, GdkTexture* texture);
  void TakeStill();
  void ApplyViewport();
  void AskAgainForAKeptSize();
  void Interacted();

  // Input.
  void SetUpInput();
  int Modifiers(Gdk::ModifierType state) const;
  void FlushMove();
  void SendMouse(const std::string& type, double x, double y, const std::string& button, int click_count);
  bool OnKey(bool pressed, guint keyval, guint keycode, Gdk::ModifierType state);
  bool OnShortcut(guint keyval, Gdk::ModifierType state);
  void OnCommit(const std::string& text);
  void OnPreeditChanged();
  void PlaceCandidateWindow();
  void OnHelperMessage(const std::string& json);
  void SetPageCursor(const std::string& css_name);

  Dispatcher& dispatcher_;
  std::shared_ptr<WebView> view_;
  WebViewSurface* surface_;
  GtkWebViewOptions options_;
  std::shared_ptr<GtkWebViewWidget*> alive_;
  FrameRatePolicy policy_;
  std::unique_ptr<FrameDecoder> decoder_;
  std::uint64_t next_sequence_ = 0;
  std::uint64_t shown_sequence_ = 0;
  std::map<std::uint64_t, PendingFrame> pending_frames_;
  Glib::RefPtr<Gdk::Texture> texture_;
  int frame_css_width_ = 0;
  int frame_css_height_ = 0;
  std::deque<std::function<void()>> acks_after_paint_;
  bool texture_fresh_ = false;  // a new frame waits to be painted
  std::uint64_t frames_drawn_ = 0;
  double zoom_ = 1.0;
  int viewport_width_ = 0;
  int viewport_height_ = 0;
  std::optional<Dispatcher::SteadyTime> asked_again_;

  double pointer_x_ = 0, pointer_y_ = 0;
  std::optional<std::pair<double, double>> pending_move_;
  guint move_tick_ = 0;
  int buttons_ = 0;
  GtkIMContext* im_ = nullptr;  // owned; gtkmm 4.8 has no wrapper for it
  bool in_key_filter_ = false;
  std::optional<std::string> key_commit_;
  bool composing_ = false;
  GdkEvent* current_key_event_ = nullptr;  // the key event being handled, not owned
  std::optional<Gdk::Rectangle> caret_area_;
  std::string page_cursor_ = "default";
  std::unique_ptr<GtkWebViewPopups> popups_;
  std::vector<Glib::RefPtr<Gtk::EventController>> controllers_;
  Event<> frame_drawn_;
};

}  // namespace ZorvWeb::platform::gtk
