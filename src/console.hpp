// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

#include <istream>

// Carries out one console command line, "cls" or "pause", and returns when
// it is done: on Windows the command interpreter runs it; elsewhere, where
// there are no such commands, the program carries out these two itself.
// Each platform has its own, in its own file; what it says back is of no
// interest to the screens.
void runCommand(const char* commandLine);

// Standard input, as the screens read it.
std::istream& consoleInput();
