// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// Signal actions, stops and who holds the terminal, for the handlers of
// key mode and of the line read alike. No state; safe in a handler.

#include "posix_console.hpp"

#include <csignal>

#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <unistd.h>

namespace posix_console {

sigset_t only(int signal) noexcept
{
    sigset_t set{};
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

bool isIgnored(const struct sigaction& action) { return action.sa_handler == SIG_IGN; }

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

sigset_t holdStops()
{
    const sigset_t stop = only(SIGTSTP);
    sigset_t previous{};
    ::sigprocmask(SIG_BLOCK, &stop, &previous);
    return previous;
}

void stopAsByDefault(void (*handler)(int))
{
    setHandler(SIGTSTP, SIG_DFL);
    const sigset_t stop = only(SIGTSTP);
    sigset_t previous{};
    ::sigprocmask(SIG_UNBLOCK, &stop, &previous);
    static_cast<void>(::raise(SIGTSTP)); // we stop here, and go on from here when continued
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    setHandler(SIGTSTP, handler);
}

bool inTheForeground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

bool parentInAnotherSession() { return ::getsid(::getppid()) != ::getsid(0); }

} // namespace posix_console
