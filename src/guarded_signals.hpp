// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

// The signals that the POSIX pause guards while it holds the terminal in
// key mode (src/console_posix.cpp): each gives the terminal back before it
// does what it did before. Apart from that file so that its tests take the
// same list.

#include <array>
#include <csignal>
#include <cstddef>

// Those that end the run, crashes among them.
constexpr std::array runEndingSignals{
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Those, then the stop and the continue.
constexpr std::array<int, runEndingSignals.size() + 2> withTheStopAndTheContinue()
{
    std::array<int, runEndingSignals.size() + 2> all{};
    for (std::size_t i = 0; i < runEndingSignals.size(); ++i)
        all.at(i) = runEndingSignals.at(i);
    all.at(runEndingSignals.size()) = SIGTSTP;
    all.back() = SIGCONT;
    return all;
}
constexpr auto guardedSignals = withTheStopAndTheContinue();
