#pragma once

#include <istream>

// Hands one command line to the command interpreter and returns when it is
// done. Each platform has its own, in its own file; what it says back is
// of no interest to the screens.
void runCommand(const char* commandLine);

// Standard input, as the screens read it.
std::istream& consoleInput();
