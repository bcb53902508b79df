#include "qudo/memory_release.h"

#if ZORV_QUDO_JEMALLOC
#include <jemalloc/jemalloc.h>

#include <string>
#else
#include <malloc.h>
#endif

namespace ZorvWeb::qudo {

#if ZORV_QUDO_JEMALLOC

// One heap and no per-thread caches: a relay allocates little per byte, and the small objects that
// outlive their connections then share pages with each other only, not with what sessions freed.
// MALLOC_CONF still overrides it.
extern "C" const char* malloc_conf;
const char* malloc_conf = "narenas:1,tcache:false";

void ReleaseThreadCache() { mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0); }

void ReturnFreeMemory() {
  const std::string purge = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
  mallctl(purge.c_str(), nullptr, nullptr, nullptr, 0);
}

#else

// glibc's per-thread cache holds a few small blocks only.
void ReleaseThreadCache() {}

void ReturnFreeMemory() { malloc_trim(0); }

#endif

}  // namespace ZorvWeb::qudo
