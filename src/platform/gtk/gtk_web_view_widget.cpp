#include "platform/gtk/gtk_web_view_widget.h"

#include <boost/json.hpp>
#include <cmath>

#include "platform/gtk/gtk_web_view_helper_script.h"
#include "platform/gtk/gtk_web_view_popups.h"
#include "platform/json_fields.h"
#include "platform/log.h"
#include "platform/web_view_keys.h"

namespace ZorvWeb::platform::gtk {

namespace json = boost::json;

namespace {

// The zoom levels browsers offer.
constexpr double kZoomLevels[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
// A wheel notch scrolls this many CSS pixels, as in Chromium on Linux.
constexpr double kWheelStep = 53.0;

// Takes GDK's button numbers, where 2 is the middle button and 3 the right one. An unlisted button
// becomes "none", and ButtonBit gives it no bit either.
std::string ButtonName(guint button) {
  switch (button) {
    case 1: return "left";
    case 2: return "middle";
    case 3: return "right";
    case 8: return "back";
    case 9: return "forward";
    default: return "none";
  }
}

// The order differs from GDK's numbering: right (3) is bit 2 and middle (2) is bit 4. With left
// and right held, buttons_ is 1 | 2 = 3. An unlisted button gives 0, so adding or clearing it
// leaves buttons_ as it was.
int ButtonBit(guint button) {
  switch (button) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    case 8: return 8;
    case 9: return 16;
    default: return 0;
  }
}

// UTF-16 units in the first `chars` characters of `text`.
int Utf16Units(const Glib::ustring& text, int chars) {
  // A character above U+FFFF takes a surrogate pair, hence two units. For "a", an emoji and "b"
  // with chars = 2, the result is 1 + 2 = 3. A count beyond the end of the text stops at its end.
  int units = 0, i = 0;
  for (auto it = text.begin(); it != text.end() && i < chars; ++it, ++i) units += *it > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

// surface_ is read from the member view_, because the parameter has already been moved from. A
// null view is accepted: the widget is still built with its input controllers and pop-ups, but the
// steps after the surface_ check are left out.
GtkWebViewWidget::GtkWebViewWidget(Dispatcher& dispatcher, std::shared_ptr<WebView> view, GtkWebViewOptions options)
    : dispatcher_(dispatcher),
      view_(std::move(view)),
      surface_(view_ ? view_->Surface() : nullptr),
      options_(options),
      alive_(std::make_shared<GtkWebViewWidget*>(this)),
      policy_(dispatcher_, options.frame_rate,
              {[this](FrameMode m) { OnModeChanged(m); }, [this] { TakeStill(); }}) {
  set_focusable(true);
  set_focus_on_click(true);
  set_hexpand(true);
  set_vexpand(true);
  set_overflow(Gtk::Overflow::HIDDEN);
  decoder_ = std::make_unique<FrameDecoder>(dispatcher_, [this](std::uint64_t s, GdkTexture* t) { OnDecoded(s, t); });
  popups_ = std::make_unique<GtkWebViewPopups>(*this, dispatcher_);
  SetUpInput();
  if (!surface_) return;
  // The shown page counts as focused and visible, as a page in a browser window does.
  view_->CallDevToolsProtocolMethod("Emulation.setFocusEmulationEnabled", R"({"enabled":true})").Detach();
  // The folder from the options wins, then the desktop's download folder, then "Downloads" under
  // the home directory. Mode 0700 applies to directories created here; an existing one keeps its
  // permissions.
  std::string downloads = options_.download_folder;
  if (downloads.empty()) downloads = Glib::get_user_special_dir(Glib::UserDirectory::DOWNLOAD);
  if (downloads.empty()) downloads = Glib::build_filename(Glib::get_home_dir(), "Downloads");
  g_mkdir_with_parents(downloads.c_str(), 0700);
  view_->SetDownloadFolder(downloads);
  // The helper's callback can arrive after the widget is gone, so it captures the shared pointer
  // and not this.
  auto alive = alive_;
  surface_->InstallPageHelper(PageHelperScript(), [alive](const std::string& json) {
    if (auto* self = *alive) self->OnHelperMessage(json);
  }).Detach();
}

GtkWebViewWidget::~GtkWebViewWidget() {
  *alive_ = nullptr;
  // The GTK object may outlive this one (a window still holds it as its focus), so nothing of
  // it may call back here any more.
  // When the GTK object went first (its window was destroyed), there is nothing to detach.
  const bool widget_alive = gobj() && GTK_IS_WIDGET(gobj());
  if (widget_alive) {
    for (auto& c : controllers_) remove_controller(c);
    if (move_tick_) remove_tick_callback(move_tick_);
  }
  controllers_.clear();
  if (surface_ && !view_->IsClosed()) surface_->StopScreencast();
  popups_.reset();
  decoder_.reset();
  if (im_) {
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_widget(im_, nullptr);
    g_object_unref(im_);
    im_ = nullptr;
  }
}

// --- frames ---

void GtkWebViewWidget::OnModeChanged(FrameMode mode) {
  // policy_ calls this on a change of mode. Streaming starts the screencast and any other mode
  // stops it; stills are then asked for separately through TakeStill.
  if (!surface_ || view_->IsClosed()) return;
  if (mode == FrameMode::Streaming) {
    ScreencastOptions o;
    o.quality = options_.screencast_quality;
    // The browser's acknowledgement comes with each frame as frame.ack, and this widget has to
    // call it, whether the frame is painted or discarded. A forgotten one would hold up the
    // screencast.
    o.ack_by_receiver = true;
    auto alive = alive_;
    auto started = surface_->StartScreencast(o, [alive](const ScreencastFrame& f) {
      if (auto* self = *alive) self->OnFrame(f, false);
    });
    if (!started) LogWarning("webview", "no screencast: " + started.ErrorText());
  } else {
    surface_->StopScreencast();
  }
}

// While the widget lives, a request for a still ends in policy_.StillDone(): here when there is no
// open page, in the coroutine when the capture fails or comes too late, otherwise in OnDecoded or
// the job's dropped callback. A new path must keep to this, or the policy goes on waiting.
void GtkWebViewWidget::TakeStill() {
  if (!surface_ || view_->IsClosed()) {
    policy_.StillDone();
    return;
  }
  // The coroutine is a static function with parameters because those are copied into its frame and
  // survive the co_await. The captures of a temporary lambda would be gone by then.
  struct Still {
    static Task<void> Run(std::shared_ptr<GtkWebViewWidget*> alive, std::shared_ptr<WebView> view, int quality) {
      auto shot = co_await view->Surface()->CaptureFrame(quality);
      auto* self = *alive;
      if (!self) co_return;
      // A still taken before the screencast restarted would draw an older page over newer frames.
      if (!shot || self->policy_.Mode() != FrameMode::Stills) {
        self->policy_.StillDone();
        co_return;
      }
      self->OnFrame(shot.Value(), true);
    }
  };
  Still::Run(alive_, view_, options_.still_quality).Detach();
}

void GtkWebViewWidget::OnFrame(const ScreencastFrame& frame, bool still) {
  std::uint64_t sequence = ++next_sequence_;
  PendingFrame pending;
  // Without the browser's word on the frame's size, the picture's own size tells it.
  pending.css_width = static_cast<int>(std::lround(frame.device_width));
  pending.css_height = static_cast<int>(std::lround(frame.device_height));
  pending.ack = frame.ack;
  pending.still = still;
  pending_frames_[sequence] = std::move(pending);
  auto alive = alive_;
  FrameDecoder::Job job;
  job.sequence = sequence;
  job.bytes = frame.image;
  job.dropped = [alive, sequence] {
    auto* self = *alive;
    if (!self) return;
    auto it = self->pending_frames_.find(sequence);
    if (it == self->pending_frames_.end()) return;
    auto p = std::move(it->second);
    self->pending_frames_.erase(it);
    if (p.ack) p.ack();
    if (p.still) self->policy_.StillDone();
  };
  decoder_->Decode(std::move(job));
}

void GtkWebViewWidget::OnDecoded(std::uint64_t sequence, GdkTexture* texture) {
  auto it = pending_frames_.find(sequence);
  if (it == pending_frames_.end()) {
    if (texture) g_object_unref(texture);
    return;
  }
  PendingFrame p = std::move(it->second);
  pending_frames_.erase(it);
  if (p.still) policy_.StillDone();
  // Never an older frame over a newer one.
  if (!texture || sequence < shown_sequence_) {
    if (texture) g_object_unref(texture);
    if (p.ack) p.ack();
    return;
  }
  shown_sequence_ = sequence;
  texture_ = Glib::wrap(texture);  // takes the reference
  frame_css_width_ = p.css_width > 0 ? p.css_width : texture_->get_width();
  frame_css_height_ = p.css_height > 0 ? p.css_height : texture_->get_height();
  if (p.ack) acks_after_paint_.push_back(std::move(p.ack));
  texture_fresh_ = true;
  queue_draw();
  AskAgainForAKeptSize();
}

void GtkWebViewWidget::AskAgainForAKeptSize() {
  // A page that still has another size than the one asked for (the request came before the
  // browser could take it, or failed) is asked again, at most once a second; the surface
  // sends nothing for a size it has already set.
  if (!surface_ || options_.fixed_viewport || viewport_width_ <= 0 || viewport_height_ <= 0) return;
  if (std::abs(frame_css_width_ - viewport_width_) <= 1 && std::abs(frame_css_height_ - viewport_height_) <= 1) return;
  const auto now = dispatcher_.SteadyNow();
  if (asked_again_ && now - *asked_again_ < std::chrono::seconds(1)) return;
  asked_again_ = now;
  LogDebug("webview", "the page kept " + std::to_string(frame_css_width_) + "x" + std::to_string(frame_css_height_) +
                          ", asked again");
  surface_->SetViewportSize(viewport_width_, viewport_height_);
}

void GtkWebViewWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
  graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, w, h);
  // White fills what the page doesn't cover: the whole widget before the first frame, and the
  // margin when the last frame is smaller than a widget that has just grown.
  snapshot->append_color(Gdk::RGBA("white"), &all);
  if (texture_) {
    // Frames are CSS-pixel sized; GTK scales them to the zoom and the display's scale.
    graphene_rect_t page = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(ToWidget(frame_css_width_)),
                                              static_cast<float>(ToWidget(frame_css_height_)));
    snapshot->append_texture(texture_, &page);
  }
  // GTK also repaints for its own reasons, such as a resize. Without a new texture there is
  // nothing to acknowledge, and neither the count of drawn frames nor the drawn event should move.
  if (!texture_fresh_) return;
  texture_fresh_ = false;
  ++frames_drawn_;
  // The list is emptied before posting, so acknowledgements for frames decoded in the meantime
  // wait for their own paint. The posted task calls these even if the widget has died by then;
  // alive guards just the event.
  auto acks = std::move(acks_after_paint_);
  acks_after_paint_.clear();
  auto alive = alive_;
  // Acknowledged once this paint is done: the browser sends the next frame only then.
  dispatcher_.Post([alive, acks = std::move(acks)] {
    for (const auto& ack : acks) ack();
    if (auto* self = *alive) self->frame_drawn_.Raise();
  });
}

void GtkWebViewWidget::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                     int& minimum_baseline, int& natural_baseline) const {
  // A minimum of 1 lets the window shrink freely, since the page is laid out again for whatever
  // size it gets. 800 by 600 is a natural size, not a limit. A baseline of -1 tells GTK there is
  // none.
  minimum = 1;
  natural = orientation == Gtk::Orientation::HORIZONTAL ? 800 : 600;
  minimum_baseline = natural_baseline = -1;
}

void GtkWebViewWidget::size_allocate_vfunc(int width, int height, int baseline) {
  Gtk::Widget::size_allocate_vfunc(width, height, baseline);
  if (popups_) popups_->Present();
  ApplyViewport();
}

void GtkWebViewWidget::ApplyViewport() {
  if (!surface_ || options_.fixed_viewport || get_width() <= 0 || get_height() <= 0) return;
  int w = std::max(1, static_cast<int>(std::floor(ToPage(get_width()))));
  int h = std::max(1, static_cast<int>(std::floor(ToPage(get_height()))));
  if (w == viewport_width_ && h == viewport_height_) return;
  viewport_width_ = w;
  viewport_height_ = h;
  LogDebug("webview", "viewport asked " + std::to_string(w) + "x" + std::to_string(h));
  surface_->SetViewportSize(w, h);
  Interacted();  // the page reflows: show it at full rate
}

void GtkWebViewWidget::on_map() {
  Gtk::Widget::on_map();
  policy_.SetVisible(true);
  // Whatever was asked before (perhaps while the browser was still starting, or with a call
  // that failed) is asked again whenever the page comes into view; the surface skips a size
  // it already has.
  viewport_width_ = viewport_height_ = 0;
  ApplyViewport();
}

void GtkWebViewWidget::on_unmap() {
  // The policy is told while the widget is still mapped, in the reverse order of on_map.
  policy_.SetVisible(false);
  Gtk::Widget::on_unmap();
}

void GtkWebViewWidget::Interacted() { policy_.NoteInput(); }

// --- zoom ---

void GtkWebViewWidget::SetZoom(double zoom) {
  // Out-of-range values are clamped, so 10 becomes 5.0 and 0 becomes 0.25. Values between the
  // listed levels are kept as they are.
  zoom = std::clamp(zoom, kZoomLevels[0], kZoomLevels[std::size(kZoomLevels) - 1]);
  if (std::abs(zoom - zoom_) < 1e-9) return;
  zoom_ = zoom;
  // Must follow the change of zoom_, which the conversion to page pixels depends on. The redraw is
  // asked for separately because ApplyViewport may return early, and the frame at hand has to be
  // scaled anew in any case.
  ApplyViewport();
  queue_draw();
}

void GtkWebViewWidget::ZoomIn() {
  // Takes the first level above the current zoom, so 1.0 goes to 1.1 and a zoom of 0.85 goes to
  // 0.9. The small margin stops rounding errors from choosing the current level again. At 5.0
  // nothing is found and nothing happens.
  for (double level : kZoomLevels) {
    if (level > zoom_ + 1e-6) {
      SetZoom(level);
      return;
    }
  }
}

void GtkWebViewWidget::ZoomOut() {
  // Searches from the largest level down, so the first one below the current zoom is the nearest:
  // 1.0 goes to 0.9, and 0.25 stays.
  for (auto it = std::rbegin(kZoomLevels); it != std::rend(kZoomLevels); ++it) {
    if (*it < zoom_ - 1e-6) {
      SetZoom(*it);
      return;
    }
  }
}

// --- input ---

void GtkWebViewWidget::SetUpInput() {
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_motion().connect([this](double x, double y) {
    pointer_x_ = x;
    pointer_y_ = y;
    pending_move_ = {x, y};
    Interacted();
    // One move per frame of the display, however many the pointer reports.
    if (!move_tick_) {
      // The callback runs once: it clears move_tick_ so that the next motion can register a new
      // one, and returning false removes it. A position reported before then just overwrites
      // pending_move_.
      move_tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        move_tick_ = 0;
        FlushMove();
        return false;
      });
    }
  });
  add_controller(motion);
  controllers_.push_back(motion);

  auto click = Gtk::GestureClick::create();
  // Button 0 makes the gesture listen to every button; the handlers then ask which one it was.
  click->set_button(0);
  auto* c = click.get();
  click->signal_pressed().connect([this, c](int n, double x, double y) {
    grab_focus();
    Interacted();
    // The waiting move goes out first, so the page sees the pointer arrive before the press. It
    // must also come before buttons_ changes, or that move would look like a drag.
    FlushMove();
    guint button = c->get_current_button();
    buttons_ |= ButtonBit(button);
    pointer_x_ = x;
    pointer_y_ = y;
    SendMouse("mousePressed", x, y, ButtonName(button), n);
  });
  click->signal_released().connect([this, c](int n, double x, double y) {
    Interacted();
    // The last move of a drag is sent while the button still counts as held. The bit is cleared
    // next, so the release itself reports just the buttons that remain down.
    FlushMove();
    guint button = c->get_current_button();
    buttons_ &= ~ButtonBit(button);
    SendMouse("mouseReleased", x, y, ButtonName(button), n);
  });
  add_controller(click);
  controllers_.push_back(click);

  auto scroll = Gtk::EventControllerScroll::create();
  scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
  auto* s = scroll.get();
  // Carries fractions of a zoom step from one scroll event to the next. Three touchpad events with
  // dy = 20 add 0.4 each: at 1.2 the zoom goes out one level and 0.2 is left over.
  auto zoom_steps = std::make_shared<double>(0.0);
  scroll->signal_scroll().connect(
      [this, s, zoom_steps](double dx, double dy) {
        Interacted();
        bool wheel = gtk_event_controller_scroll_get_unit(s->gobj()) == GDK_SCROLL_UNIT_WHEEL;
        auto state = s->get_current_event_state();
        if ((state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK) {
          // The host zooms; a page never sees Ctrl+wheel (headless would ignore it anyway).
          *zoom_steps += wheel ? dy : dy / 50.0;
          while (*zoom_steps <= -1) {
            ZoomIn();
            *zoom_steps += 1;
          }
          while (*zoom_steps >= 1) {
            ZoomOut();
            *zoom_steps -= 1;
          }
          return true;
        }
        // A wheel event carries the last known pointer position, so the page should have seen the
        // pointer move there first.
        FlushMove();
        MouseInput m;
        m.type = "mouseWheel";
        m.x = ToPage(pointer_x_);
        m.y = ToPage(pointer_y_);
        m.buttons = buttons_;
        m.modifiers = Modifiers(state);
        // Wheel units are notches, so a dy of 0.5 scrolls 26.5 CSS pixels at any zoom. Other
        // devices report distances in widget pixels, which are converted like coordinates.
        m.delta_x = wheel ? dx * kWheelStep : ToPage(dx);
        m.delta_y = wheel ? dy * kWheelStep : ToPage(dy);
        if (surface_) surface_->DispatchMouseEvent(m);
        return true;
      },
      false);
  add_controller(scroll);
  controllers_.push_back(scroll);

  im_ = gtk_im_multicontext_new();
  gtk_im_context_set_client_widget(im_, GTK_WIDGET(gobj()));
  gtk_im_context_set_use_preedit(im_, TRUE);
  g_signal_connect(im_, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer self) {
                     static_cast<GtkWebViewWidget*>(self)->OnCommit(text ? text : "");
                   }),
                   this);
  g_signal_connect(im_, "preedit-changed", G_CALLBACK(+[](GtkIMContext*, gpointer self) {
                     static_cast<GtkWebViewWidget*>(self)->OnPreeditChanged();
                   }),
                   this);
  // Clears the composition text in the page if one is still open. OnCommit or an empty preedit may
  // already have reset composing_, and then nothing is sent.
  g_signal_connect(im_, "preedit-end", G_CALLBACK(+[](GtkIMContext*, gpointer data) {
                     auto* self = static_cast<GtkWebViewWidget*>(data);
                     if (self->composing_ && self->surface_) self->surface_->SetComposition("", 0, 0);
                     self->composing_ = false;
                   }),
                   this);

  auto key = Gtk::EventControllerKey::create();
  auto* k = key.get();
  key->signal_key_pressed().connect(
      [this, k](guint keyval, guint keycode, Gdk::ModifierType state) {
        // The event belongs to the controller and is borrowed for the length of OnKey, which needs
        // the original event for the input method. It is reset afterwards so that no stale pointer
        // remains.
        current_key_event_ = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k->gobj()));
        bool handled = OnKey(true, keyval, keycode, state);
        current_key_event_ = nullptr;
        return handled;
      },
      false);
  key->signal_key_released().connect([this, k](guint keyval, guint keycode, Gdk::ModifierType state) {
    current_key_event_ = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k->gobj()));
    OnKey(false, keyval, keycode, state);
    current_key_event_ = nullptr;
  });
  add_controller(key);
  controllers_.push_back(key);

  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_enter().connect([this] {
    if (im_) gtk_im_context_focus_in(im_);
  });
  focus->signal_leave().connect([this] {
    if (im_) gtk_im_context_focus_out(im_);
  });
  add_controller(focus);
  controllers_.push_back(focus);
}

int GtkWebViewWidget::Modifiers(Gdk::ModifierType state) const {
  // Compares with the full mask, as Gdk::ModifierType is a typed enum without a conversion to
  // bool. Super counts as Meta below.
  auto has = [&](Gdk::ModifierType m) { return (state & m) == m; };
  int out = 0;
  if (has(Gdk::ModifierType::ALT_MASK)) out |= kModAlt;
  if (has(Gdk::ModifierType::CONTROL_MASK)) out |= kModCtrl;
  if (has(Gdk::ModifierType::META_MASK) || has(Gdk::ModifierType::SUPER_MASK)) out |= kModMeta;
  if (has(Gdk::ModifierType::SHIFT_MASK)) out |= kModShift;
  return out;
}

// Sends buttons_ as it stands, so callers update it before a press or release. The modifiers are
// read from the pointer device, because a move sent later has no event of its own; outside a
// window they keep their default.
void GtkWebViewWidget::SendMouse(const std::string& type, double x, double y, const std::string& button,
                                 int click_count) {
  if (!surface_) return;
  MouseInput m;
  m.type = type;
  m.x = ToPage(x);
  m.y = ToPage(y);
  m.button = button;
  m.buttons = buttons_;
  m.click_count = click_count;
  if (auto* root = get_root()) {
    if (auto seat = root->get_display()->get_default_seat()) {
      if (auto pointer = seat->get_pointer()) m.modifiers = Modifiers(pointer->get_modifier_state());
    }
  }
  surface_->DispatchMouseEvent(m);
}

void GtkWebViewWidget::FlushMove() {
  if (!pending_move_) return;
  auto [x, y] = *pending_move_;
  pending_move_.reset();
  // A move names one held button, left before right before middle. With buttons_ = 6, that is
  // right and middle, it says "right", while the full mask travels in the event's buttons.
  SendMouse("mouseMoved", x, y, buttons_ & 1 ? "left" : buttons_ & 2 ? "right" : buttons_ & 4 ? "middle" : "none", 0);
}

bool GtkWebViewWidget::OnShortcut(guint keyval, Gdk::ModifierType state) {
  // Lock keys are masked out, so F5 still works with Num Lock on. Shift is kept, which makes
  // Shift+F5 go to the page.
  auto mods = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SHIFT_MASK);
  // Shift is allowed along with Ctrl because "+" needs it on many layouts. Alt is not.
  bool ctrl = (mods & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK &&
              (mods & Gdk::ModifierType::ALT_MASK) != Gdk::ModifierType::ALT_MASK;
  bool alt_only = mods == Gdk::ModifierType::ALT_MASK;
  // What a browser window's own keys do; headless has no window to do them.
  if (keyval == GDK_KEY_F5 && mods == Gdk::ModifierType{}) {
    view_->Reload();
    return true;
  }
  if (alt_only && (keyval == GDK_KEY_Left || keyval == GDK_KEY_Right)) {
    if (keyval == GDK_KEY_Left) {
      view_->GoBack();
    } else {
      view_->GoForward();
    }
    return true;
  }
  if (!ctrl) return false;
  switch (keyval) {
    case GDK_KEY_r:
      view_->Reload();
      return true;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      ZoomIn();
      return true;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      ZoomOut();
      return true;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      ResetZoom();
      return true;
    default:
      return false;
  }
}

// Offers a key first to the shortcuts, then to the input method, then to paste, and last to the
// page. Shortcuts act on the press alone; their release runs through the remaining steps.
bool GtkWebViewWidget::OnKey(bool pressed, guint keyval, guint keycode, Gdk::ModifierType state) {
  if (!surface_) return false;
  if (pressed && OnShortcut(keyval, state)) return true;
  Interacted();
  FlushMove();
  DesktopKey desktop{keyval, gdk_keyval_to_unicode(keyval), keycode, Modifiers(state), pressed};
  KeyInput in = MapDesktopKey(desktop);
  bool filtered = false;
  // While in_key_filter_ is set, OnCommit stores its text in key_commit_ and doesn't insert it.
  // That lets the code below compare the committed text with the key's own before deciding how the
  // page gets it.
  key_commit_.reset();
  if (current_key_event_) {
    in_key_filter_ = true;
    filtered = gtk_im_context_filter_keypress(im_, current_key_event_);
    in_key_filter_ = false;
  }
  if (filtered) {
    if (!pressed) {
      surface_->DispatchKeyEvent(in);
    } else if (key_commit_ && !composing_ && !in.text.empty() && *key_commit_ == in.text) {
      // Ordinary typing through a simple input method: the page sees the key itself.
      surface_->DispatchKeyEvent(in);
    } else {
      // The input method took the key: the page sees it as one being composed.
      KeyInput process = in;
      process.type = "rawKeyDown";
      process.key = "Process";
      // Without this the page would insert the key's character besides the input method's text.
      process.text.clear();
      process.windows_virtual_key_code = 229;
      surface_->DispatchKeyEvent(process);
      // After a dead acute accent, pressing e commits "é" while the key's own text is "e". They
      // differ, so the page gets the key as one in process and then "é" as inserted text.
      if (key_commit_) surface_->InsertText(*key_commit_);
    }
    return true;
  }
  // Shift is left out of the mask, so Ctrl+Shift+V pastes as well.
  bool ctrl_only = (in.modifiers & (kModCtrl | kModAlt | kModMeta)) == kModCtrl;
  if (pressed && ctrl_only && in.code == "KeyV") {
    // The page's clipboard is not the desktop's: the desktop's text goes there first.
    popups_->PasteFromDesktop(in);
    return true;
  }
  // The press of V is sent by the paste once the text has arrived. A release passed on before that
  // would reach the page ahead of its press, so it is swallowed.
  if (!pressed && ctrl_only && in.code == "KeyV" && popups_->PasteInProgress()) return true;
  surface_->DispatchKeyEvent(in);
  return true;
}

void GtkWebViewWidget::OnCommit(const std::string& text) {
  if (in_key_filter_) {
    // Appends, since an input method may commit more than once for a single key.
    key_commit_ = key_commit_.value_or(std::string()) + text;
    return;
  }
  // Reached when the text comes outside a key press, for instance from a candidate picked with the
  // mouse. It ends the composition and goes to the page directly.
  composing_ = false;
  Interacted();
  if (surface_) surface_->InsertText(text);
}

void GtkWebViewWidget::OnPreeditChanged() {
  char* raw = nullptr;
  int cursor = 0;
  gtk_im_context_get_preedit_string(im_, &raw, nullptr, &cursor);
  Glib::ustring text(raw ? raw : "");
  g_free(raw);
  bool was = composing_;
  composing_ = !text.empty();
  Interacted();
  // An empty preedit is sent once, when a composition was open, to clear it in the page. GTK
  // counts the cursor in characters, so it is converted to UTF-16 units; equal start and end make
  // it a caret, not a selection.
  if (surface_ && (composing_ || was)) {
    int at = Utf16Units(text, cursor);
    surface_->SetComposition(text.raw(), at, at);
  }
  // Asks for the caret when a composition begins, not on each change, as the answer takes a round
  // trip to the page.
  if (composing_ && !was) PlaceCandidateWindow();
}

void GtkWebViewWidget::PlaceCandidateWindow() {
  if (!surface_) return;
  struct Caret {
    static Task<void> Run(std::shared_ptr<GtkWebViewWidget*> alive, std::shared_ptr<WebView> view) {
      auto answer = co_await view->Surface()->EvaluateInPageHelper("caretRect()");
      auto* self = *alive;
      if (!self || !answer) co_return;
      boost::system::error_code ec;
      auto v = json::parse(answer.Value(), ec);
      if (ec || !v.is_object()) co_return;
      const auto& r = v.as_object();
      Gdk::Rectangle area(static_cast<int>(self->ToWidget(JsonNumber(r, "x"))), static_cast<int>(self->ToWidget(JsonNumber(r, "y"))),
                          std::max(1, static_cast<int>(self->ToWidget(JsonNumber(r, "w")))),
                          std::max(1, static_cast<int>(self->ToWidget(JsonNumber(r, "h")))));
      gtk_im_context_set_cursor_location(self->im_, area.gobj());
      self->caret_area_ = area;
    }
  };
  Caret::Run(alive_, view_).Detach();
}

// Reads the message's kind from "t". Cursor changes are handled here and other kinds go to the
// pop-ups with the whole object. Text that isn't a JSON object with a string "t" is ignored.
void GtkWebViewWidget::OnHelperMessage(const std::string& text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  if (ec || !v.is_object()) return;
  const auto& o = v.as_object();
  const auto* t = o.if_contains("t");
  if (!t || !t->is_string()) return;
  if (t->as_string() == "cursor") {
    const auto* c = o.if_contains("v");
    if (c && c->is_string()) SetPageCursor(std::string(c->as_string()));
    return;
  }
  popups_->OnHelperMessage(std::string(t->as_string()), o);
}

void GtkWebViewWidget::SetPageCursor(const std::string& css_name) {
  // Repeated reports of the same name leave GTK's cursor alone.
  if (css_name == page_cursor_) return;
  page_cursor_ = css_name;
  // CSS cursor names are the names GDK's cursors go by.
  set_cursor(css_name == "auto" ? Glib::ustring("default") : Glib::ustring(css_name));
}

}  // namespace ZorvWeb::platform::gtk
