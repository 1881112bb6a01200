// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

// The signals that the POSIX pause guards while it holds the terminal in
// key mode (src/console_posix.cpp): each gives the terminal back before it
// does what it did before. Apart from that file so that its tests take the
// same list.

#include <csignal>
#include <vector>

#include <signal.h> // NOLINT(modernize-deprecated-headers): NSIG is POSIX, not in <csignal>

// Whether the signal's default action ends the process, as POSIX lists the
// defaults: all but those that are ignored, stop or continue, and SIGKILL,
// which nothing catches. The real-time signals end it too.
constexpr bool endsTheProcessByDefault(int signal)
{
    switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
#ifdef SIGINFO
    case SIGINFO: // BSD's status key, ignored by default
#endif
        return false;
    default:
        return signal > 0 && signal < NSIG;
    }
}

// Every signal number there may be, from 1.
constexpr int signalsEnd = NSIG;

// In the order the pause sets their handlers: those that end the process,
// then the stop and the continue. Some of the numbers are no signal one may
// handle (the C library keeps a few for itself): setting them fails.
inline std::vector<int> guardedSignals()
{
    std::vector<int> all;
    for (int signal = 1; signal < signalsEnd; ++signal) {
        if (endsTheProcessByDefault(signal))
            all.push_back(signal);
    }
    all.push_back(SIGTSTP);
    all.push_back(SIGCONT);
    return all;
}
