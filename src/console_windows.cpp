// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#include "console.hpp"

#include <cstdlib>
#include <iostream>

void runCommand(const char* commandLine)
{
    // Only our own constant command lines come here. A missing interpreter is
    // no reason to stop: the screens go on either way.
    static_cast<void>(std::system(commandLine)); // NOLINT(cert-env33-c)
}

std::istream& consoleInput() { return std::cin; }
