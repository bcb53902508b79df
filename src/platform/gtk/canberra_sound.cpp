#include "platform/gtk/canberra_sound.h"

#include <filesystem>
#include <string>

#include "platform/log.h"

namespace ZorvWeb::platform::gtk {

CanberraSound::CanberraSound() {
  if (ca_context_create(&context_) != CA_SUCCESS) {
    context_ = nullptr;
    return;
  }
  ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "ZorvWeb", CA_PROP_APPLICATION_ID, "ZorvWeb", nullptr);
}

CanberraSound::~CanberraSound() {
  if (context_) ca_context_destroy(context_);
}

void CanberraSound::Play(const std::string& path) {
  std::error_code ec;
  // No default sound for a missing file: silence, as the setting asks.
  if (!context_ || !std::filesystem::is_regular_file(path, ec)) return;
  // Returns at once; the library plays on a thread of its own.
  const int rc = ca_context_play(context_, next_id_++, CA_PROP_MEDIA_FILENAME, path.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL,
                                 "never", nullptr);
  if (rc != CA_SUCCESS) LogDebug("sound", std::string("not played: ") + ca_strerror(rc));
}

}  // namespace ZorvWeb::platform::gtk
