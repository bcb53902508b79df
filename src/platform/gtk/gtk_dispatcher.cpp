/*
 * Runs posted functions, delayed functions and descriptor watches on GLib's default main context.
 * A posted function moves to the heap and goes to GLib with its deleter, so it is freed once its
 * source is removed. A descriptor watch shares a small state block with its source, which lets a
 * callback end its own watch. Run and RunUntil drive the same context, so both serve the same
 * work.
 */
#include "platform/gtk/gtk_dispatcher.h"

#include <glib-unix.h>

#include <memory>

namespace ZorvWeb::platform::gtk {
namespace {

// A GLib descriptor source on the default main context, polled level-triggered.
class GtkReadableWatch final : public ReadableWatch {
 public:
  GtkReadableWatch(int fd, std::function<void()> on_readable)
      : state_(std::make_shared<State>(State{std::move(on_readable), true})) {
    source_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 &GtkReadableWatch::Ready, new std::shared_ptr<State>(state_), &GtkReadableWatch::Free);
  }
  ~GtkReadableWatch() override {
    // Cleared first, so a callback that destroys its own watch comes back to Ready and finds it
    // ended.
    state_->active = false;
    g_source_remove(source_);
  }

 private:
  struct State {
    std::function<void()> on_readable;
    bool active;
  };
  static gboolean Ready(gint, GIOCondition, gpointer data) {
    auto state = *static_cast<std::shared_ptr<State>*>(data);  // outlives a watch ended in the call
    if (!state->active) return G_SOURCE_REMOVE;
    state->on_readable();
    return state->active ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  static void Free(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }
  std::shared_ptr<State> state_;
  guint source_ = 0;
};

gboolean RunOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void Destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GtkDispatcher::GtkDispatcher() : loop_(g_main_loop_new(nullptr, FALSE)), owner_(std::this_thread::get_id()) {}

GtkDispatcher::~GtkDispatcher() { g_main_loop_unref(loop_); }

// g_idle_add_full and g_timeout_add_full may be called from any thread; they wake the loop.
void GtkDispatcher::Post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunOnce, new std::function<void()>(std::move(fn)), Destroy);
}

void GtkDispatcher::PostAfter(Duration delay, std::function<void()> fn) {
  // A negative delay counts as none: -5 gives 0, 250 stays 250.
  const auto ms = delay.count() < 0 ? 0 : static_cast<guint>(delay.count());
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, RunOnce, new std::function<void()>(std::move(fn)), Destroy);
}

Dispatcher::WallTime GtkDispatcher::Now() const { return std::chrono::system_clock::now(); }
Dispatcher::SteadyTime GtkDispatcher::SteadyNow() const { return std::chrono::steady_clock::now(); }
bool GtkDispatcher::IsDispatcherThread() const { return std::this_thread::get_id() == owner_; }

std::unique_ptr<ReadableWatch> GtkDispatcher::WatchReadable(int fd, std::function<void()> on_readable) {
  return std::make_unique<GtkReadableWatch>(fd, std::move(on_readable));
}

void GtkDispatcher::Run() { g_main_loop_run(loop_); }

void GtkDispatcher::Quit() {
  // Posted, so that a Quit made before Run is not lost when the loop starts.
  Post([this] { g_main_loop_quit(loop_); });
}

// Each pass waits for an event before testing `done` again, so a change that does not wake the
// context goes unnoticed. Quit does not end this loop.
void GtkDispatcher::RunUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace ZorvWeb::platform::gtk
