#include "lib/run.h"

namespace velmo::lib {

int run() { return 1; }  // assembled by the shell once the framework backend exists

}  // namespace velmo::lib
