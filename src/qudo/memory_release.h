#pragma once
// Giving the memory that closed connections freed back to the system.
//
// Sessions free their memory when they end, but an allocator keeps it for later: in each thread's
// cache, and in pages shared with objects that live on (the event loop keeps the bookkeeping of
// every socket it ever had for reuse). qudo therefore runs on jemalloc, whose size classes keep such
// small lasting objects together instead of spread over the pages sessions used, and asks it to
// return its free pages once the connections have gone.

namespace ZorvWeb::qudo {

// Empties the calling thread's allocation cache into the shared heap.
void ReleaseThreadCache();

// Returns the free pages of the shared heap to the system.
void ReturnFreeMemory();

}  // namespace ZorvWeb::qudo
