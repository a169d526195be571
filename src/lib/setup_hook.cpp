#include "lib/startup.hpp"

namespace mv {

// The key and gesture monitors and the trackpad touch enabling hang off here
// once input capture is built.
void setup_app(WindowHost&) {}

}  // namespace mv
