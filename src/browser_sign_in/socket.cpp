#include "browser_sign_in/socket.h"

#include <unistd.h>

namespace velmo::browser_sign_in {

void Socket::close() noexcept {
  if (descriptor_ < 0) return;
  // close(2) releases the descriptor even when it reports an error; never retry it.
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace velmo::browser_sign_in
