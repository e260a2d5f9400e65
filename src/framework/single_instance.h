// The single-instance plug-in. Registered first, it makes a second start of the program
// hand its whole command line (program path first) and working directory to the running
// instance and end with status 0 before any other plug-in initialises. Without a way to
// find other instances the program runs as the only one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "support/unique_function.h"

namespace velmo::framework {

// Called on the UI thread of the running instance for every second start.
using SecondStartHandler =
    UniqueFunction<void(const AppHandle& app, std::vector<std::string> arguments, std::string working_directory)>;

[[nodiscard]] std::unique_ptr<Plugin> single_instance_plugin(SecondStartHandler on_second_start);

}  // namespace velmo::framework
