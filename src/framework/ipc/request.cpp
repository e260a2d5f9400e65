/*
 * Adds up the body's pieces; a streamed body is not counted.
 */
#include "framework/ipc/request.h"

namespace velmo::framework::ipc {

std::size_t Response::body_size() const {
  std::size_t size = 0;
  for (const auto& piece : body) size += piece.size();
  return size;
}

}  // namespace velmo::framework::ipc
