#pragma once
// Posts from the browser backend's own threads (pipe reader and parser, process waiter) to a
// dispatcher. Such a thread can outlive the dispatcher: a browser may end after the loop has
// gone. Once the last launcher on a dispatcher has gone, posts to it are dropped instead of
// reaching a dispatcher that may be gone too; a dispatcher without launchers gets them all.

#include <functional>

#include "platform/dispatcher.h"

namespace ZorvWeb::platform::chromium {

// A launcher on `dispatcher` begins (also on a new dispatcher where an old one was); any thread.
void OpenDispatcherGate(Dispatcher& dispatcher);
// A launcher on `dispatcher` ends. When it was the last, this returns only once no post to
// the dispatcher is in progress, and every later one is dropped.
void CloseDispatcherGate(Dispatcher& dispatcher);
// Any thread: `fn` posted to `dispatcher` while its gate is open; dropped otherwise.
void PostThroughGate(Dispatcher* dispatcher, std::function<void()> fn);

}  // namespace ZorvWeb::platform::chromium
