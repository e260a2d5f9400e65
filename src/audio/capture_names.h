// How the program and its capture streams are named to the sound system, whose own volume
// controls may list both.
#pragma once

#include <string>

namespace velmo::audio {

struct CaptureNames {
  std::string application;  // the program as the sound system lists its clients
  std::string stream;       // each capture stream
};

}  // namespace velmo::audio
