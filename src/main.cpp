#include <signal.h>

#include <cstring>

#include "lib/startup.hpp"

int main(int argc, char** argv) {
    // Before anything is written: a write to a pipe that nobody reads (a
    // launcher that closed our standard error) fails with EPIPE and the copy
    // carries on, instead of SIGPIPE ending it on a start-up message or a
    // warning. The tool runner gives the tools it starts the default action
    // back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    mv::shell::RunOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    mv::run(options);
}
