// A socket of the loopback listener: an owned descriptor, closed when the owner goes.
#pragma once

#include "support/file_descriptor.h"

namespace velmo::browser_sign_in {

using Socket = FileDescriptor;

}  // namespace velmo::browser_sign_in
