// TEMPORARY stand-in for the shared state object of browser sign-in.
// Each subsystem replaces its stand-in with its own type of the same name (and deletes
// it here) when it wires its commands into the command bridge.
#pragma once

namespace velmo::lib {

// Stand-in: no sign-in attempt can be made yet.
struct BrowserSignIn {};

}  // namespace velmo::lib
