#include <cstring>

#include "lib/startup.hpp"

int main(int argc, char** argv) {
    mv::shell::RunOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    mv::run(options);
}
