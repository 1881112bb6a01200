#include "console.hpp"

#include <cstdlib>

void runCommand(const char* commandLine)
{
    // Only our own constant command lines come here. A missing interpreter is
    // no reason to stop: the screens go on either way.
    static_cast<void>(std::system(commandLine)); // NOLINT(cert-env33-c)
}
