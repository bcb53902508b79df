#include "platform/gtk/gtk_dispatcher.h"

namespace ZorvWeb::platform::gtk {
namespace {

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
  const auto ms = delay.count() < 0 ? 0 : static_cast<guint>(delay.count());
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, RunOnce, new std::function<void()>(std::move(fn)), Destroy);
}

Dispatcher::WallTime GtkDispatcher::Now() const { return std::chrono::system_clock::now(); }
Dispatcher::SteadyTime GtkDispatcher::SteadyNow() const { return std::chrono::steady_clock::now(); }
bool GtkDispatcher::IsDispatcherThread() const { return std::this_thread::get_id() == owner_; }

void GtkDispatcher::Run() { g_main_loop_run(loop_); }

void GtkDispatcher::Quit() {
  Post([this] { g_main_loop_quit(loop_); });
}

void GtkDispatcher::RunUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace ZorvWeb::platform::gtk
