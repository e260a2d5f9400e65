// The program's entry point: assembles the application and runs its event loop.
#pragma once

namespace velmo::lib {

// Reads the process command line itself; returns the exit status once the program ends.
int run();

}  // namespace velmo::lib
