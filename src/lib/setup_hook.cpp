#include "lib/input_setup.hpp"
#include "lib/startup.hpp"

namespace mv {

// Runs once, on the main thread, when the event loop is ready and the main
// window exists. The main window is also the application handle the key
// monitor emits through (events go to every web view of the application,
// and there is only this one). Nothing here can fail the start-up.
void setup_app(WindowHost& main_window) {
    install_input_capture(process_input_setup(), main_window, main_window);
}

}  // namespace mv
