#pragma once
// Two pipes between this process and a peer it stands in for: our ends go to the code under
// test, the peer's ends stay with the test and are closed when this goes.

#include <gtest/gtest.h>
#include <unistd.h>

namespace ZorvWeb::testing {

struct PipePair {
  PipePair() {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    our_write = in[1];
    peer_read = in[0];
    our_read = out[0];
    peer_write = out[1];
  }
  ~PipePair() {
    for (int fd : {peer_read, peer_write})
      if (fd >= 0) ::close(fd);
  }
  PipePair(const PipePair&) = delete;
  PipePair& operator=(const PipePair&) = delete;
  int our_write = -1, our_read = -1, peer_read = -1, peer_write = -1;
};

}  // namespace ZorvWeb::testing
