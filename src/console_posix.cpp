// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// The console door of POSIX, which has no "cls" or "pause": we carry them
// out ourselves, without starting a shell. posix_console.hpp says which
// file holds what.

#include "clearing.hpp"
#include "console.hpp"
#include "posix_console.hpp"

#include <iostream>
#include <istream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

using namespace posix_console;

void clearConsole()
{
    // Only a terminal has a screen to clear; a file or pipe gets nothing.
    if (::isatty(STDOUT_FILENO) != 0) {
        // The same terminal all the run long: its description is read once.
        static const std::string clearing = clearingBytes(describedTerminal());
        writeWhenRoom(clearing);
    }
    startLine();
}

// Standard output goes through the line keeper from the start, before the
// first screen writes anything. Here, beside the door, so that a link that
// takes the door takes this too. <iostream>, above, has made std::cout by
// then, and rdbuf throws only where asked to.
struct OutputThroughTheKeeper {
    OutputThroughTheKeeper() { std::cout.rdbuf(&keptOutput()); }
} outputThroughTheKeeper; // NOLINT(cert-err58-cpp)

} // namespace

void runCommand(const char* commandLine)
{
    const std::string_view command{commandLine};
    if (command == "cls")
        clearConsole();
    else if (command == "pause")
        pauseConsole();
}

std::istream& consoleInput()
{
    // Untied: the line read writes the prompt out itself, once its handlers
    // would show it again after a stop.
    static std::istream input{&typedInput()};
    return input;
}
