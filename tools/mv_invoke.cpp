// mv-invoke NAME 'JSON': runs one command through the real dispatcher with a
// headless window and prints the answer JSON on one line (exit 0), or the
// rejection text (exit 1). Used by tests and for debugging.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/dispatcher.hpp"
#include "lib/headless_window.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mv-invoke NAME ['JSON arguments object']\n");
        return 2;
    }
    nlohmann::json args = nlohmann::json::object();
    if (argc == 3) {
        try {
            args = nlohmann::json::parse(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mv-invoke: the arguments are not JSON: %s\n", e.what());
            return 2;
        }
    }
    mv::HeadlessWindow window;
    std::promise<mv::CommandOutcome> done;
    auto answer = done.get_future();
    mv::CommandRequest request{argv[1], std::move(args), &window,
                               [&done](mv::CommandOutcome o) { done.set_value(std::move(o)); }};
    if (!mv::invoke_handler(request)) {
        std::cout << mv::command_not_found(argv[1]) << std::endl;
        return 1;
    }
    mv::CommandOutcome outcome = answer.get();
    std::cout << outcome.payload << std::endl;
    std::cout.flush();
    // Background work of a command (a stress run) must not hold the process.
    std::_Exit(outcome.ok ? 0 : 1);
}
