// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// This file stands in for some of the C library's functions (see below);
// the fortified inline ones of its headers would clash with them.
#undef _FORTIFY_SOURCE

#include "pause_harness/interposed_calls.hpp"

#include "pause_harness/io.hpp"
#include "pause_harness/protocol.hpp"
#include "pause_harness/shells_and_jobs.hpp"
#include "pause_harness/waiting.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

// Link-time interposition: each function below has the name of a C library
// function, and the test executable's own definition is the one that every
// caller in it links to, the console code among them. Each does what a test
// asked for, if anything, and then calls the C library's own function,
// found with dlsym(RTLD_NEXT), or the system call itself where the C
// library has no other name for it.
// Their parameters have names of ours: the C library's headers give them
// reserved ones (__fd).
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)

volatile std::sig_atomic_t writesTakenInPart = 0;
volatile std::sig_atomic_t writesInterrupted = 0;
volatile std::sig_atomic_t writesFailing = 0;
volatile std::sig_atomic_t timedWaitsInterrupted = 0;
volatile std::sig_atomic_t stopAtTheNextWrite = 0;
volatile std::sig_atomic_t stopJustAfterTheNextWrite = 0;
volatile std::sig_atomic_t heldAfterTheNextWrite = 0;
volatile std::sig_atomic_t stopAtTheNextMaskSet = 0;
Crash crashAfterTheNextWrite = nullptr;
volatile std::sig_atomic_t jobTellsItsSignals = 0;
volatile std::sig_atomic_t lineModeSets = 0;
volatile std::sig_atomic_t parentStopsFirst = 0;
volatile std::sig_atomic_t terminalLibraryMissing = 0;
volatile std::sig_atomic_t shellTakesTheTerminalAsItGoesBack = 0;
std::string libraryAskedFor;
std::string terminalLibraryInstead;

namespace {
volatile std::sig_atomic_t armedCall = -1;
volatile std::sig_atomic_t armedOf = 0;
volatile std::sig_atomic_t callsToGo = 0;
volatile std::sig_atomic_t signalAtTheArmedCall = 0;

// NOLINTNEXTLINE(misc-no-recursion): its ::kill calls the kill below, once disarmed
void signalIfAt(Call call, int of = 0)
{
    if (armedCall != static_cast<int>(call) || armedOf != of)
        return;
    callsToGo = callsToGo - 1;
    if (callsToGo > 0)
        return;
    armedCall = -1;
    ::kill(0, signalAtTheArmedCall); // as kill -INT or kill -TSTP sends it to the job
}

// The C library's own function of that name, which dlsym gives as a void*.
template <typename Function> Function* libraryFunction(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name)); // NOLINT(*-reinterpret-cast)
}
} // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the order of the header's sentence
void signalAtTheCall(Call call, int nth, int signal, int of)
{
    signalAtTheArmedCall = signal;
    armedOf = of;
    callsToGo = nth;
    armedCall = static_cast<int>(call);
}

// NOLINTNEXTLINE(misc-no-recursion): as signalIfAt
extern "C" int tcgetattr(int fd, termios* mode)
{
    signalIfAt(Call::tcgetattr);
    static auto* const library = libraryFunction<int(int, termios*)>("tcgetattr");
    return library(fd, mode);
}

extern "C" int tcsetattr(int fd, int when, const termios* mode)
{
    if (mode != nullptr && (mode->c_lflag & ICANON) != 0)
        lineModeSets = lineModeSets + 1;
    if (mode != nullptr)
        signalIfAt((mode->c_lflag & ICANON) == 0 ? Call::keyModeSet : Call::lineModeSet);
    if (mode != nullptr && (mode->c_lflag & ICANON) != 0
        && shellTakesTheTerminalAsItGoesBack != 0) {
        shellTakesTheTerminalAsItGoesBack = 0;
        ::tcsetpgrp(fd, ::getsid(0)); // the shell leads the session
    }
    static auto* const library = libraryFunction<int(int, int, const termios*)>("tcsetattr");
    const int result = library(fd, when, mode);
    if (mode != nullptr && (mode->c_lflag & ICANON) == 0)
        signalIfAt(Call::keyModeEntered);
    return result;
}

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    if (action != nullptr)
        signalIfAt(Call::handlerSet, signal);
    using Function = int(int, const struct sigaction*, struct sigaction*);
    static auto* const library = libraryFunction<Function>("sigaction");
    return library(signal, action, old);
}

namespace {
// What a test asked for at a poll, either name: a signal before it, or a
// wait with an end cut short, as a signal would cut it.
bool cutShortBeforeAPoll(int milliseconds)
{
    signalIfAt(milliseconds < 0 ? Call::waitWithoutEnd : Call::waitWithAnEnd);
    if (milliseconds < 0 || timedWaitsInterrupted <= 0)
        return false;
    timedWaitsInterrupted = timedWaitsInterrupted - 1;
    errno = EINTR;
    return true;
}
} // namespace

extern "C" int poll(pollfd* files, nfds_t count, int milliseconds)
{
    if (cutShortBeforeAPoll(milliseconds))
        return -1;
    static auto* const library = libraryFunction<int(pollfd*, nfds_t, int)>("poll");
    return library(files, count, milliseconds);
}

// The same, where the code was built with _FORTIFY_SOURCE and the compiler
// knows how many files it polls (Clang 19 does): the C library's checked
// poll comes in its place, under the name glibc gives it.
// NOLINTNEXTLINE(*-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,*-identifier-naming)
extern "C" int __poll_chk(pollfd* files, nfds_t count, int milliseconds, std::size_t room)
{
    if (cutShortBeforeAPoll(milliseconds))
        return -1;
    using Function = int(pollfd*, nfds_t, int, std::size_t);
    static auto* const library = libraryFunction<Function>("__poll_chk");
    return library(files, count, milliseconds, room);
}

// As on a system without the terminal library.
extern "C" void* dlopen(const char* file, int mode)
{
    libraryAskedFor = file == nullptr ? "" : file;
    if (terminalLibraryMissing != 0)
        return nullptr;
    static auto* const library = libraryFunction<void*(const char*, int)>("dlopen");
    if (!terminalLibraryInstead.empty())
        return library(terminalLibraryInstead.c_str(), mode);
    return library(file, mode);
}

namespace {
void stopIfAt(volatile std::sig_atomic_t& moment)
{
    if (moment != 0) {
        moment = 0;
        ::kill(0, SIGTSTP); // as kill -TSTP sends it to the job
    }
}
} // namespace

// What the streams buffered goes out through the C library's own write,
// which the write below does not see: a flush that has bytes to write is
// that write.
extern "C" int fflush(FILE* stream)
{
    static auto* const library = libraryFunction<int(FILE*)>("fflush");
    const bool writes = stream == stdout && ::__fpending(stdout) > 0;
    if (writes)
        stopIfAt(stopAtTheNextWrite);
    const int flushed = library(stream);
    if (writes)
        stopIfAt(stopJustAfterTheNextWrite);
    return flushed;
}

extern "C" ssize_t write(int fd, const void* buffer, std::size_t size)
{
    if (fd == STDOUT_FILENO)
        signalIfAt(Call::write);
    if (fd == STDOUT_FILENO)
        stopIfAt(stopAtTheNextWrite);
    if (fd == STDOUT_FILENO && writesFailing != 0) {
        errno = EIO;
        return -1;
    }
    if (fd == STDOUT_FILENO && writesInterrupted > 0) {
        writesInterrupted = writesInterrupted - 1;
        errno = EINTR;
        return -1;
    }
    if (fd == STDOUT_FILENO && writesTakenInPart != 0)
        size = std::min<std::size_t>(size, 1);
    const auto written = ::syscall(SYS_write, fd, buffer, size);
    if (fd == STDOUT_FILENO && crashAfterTheNextWrite != nullptr)
        crashAfterTheNextWrite();
    if (fd == STDOUT_FILENO)
        stopIfAt(stopJustAfterTheNextWrite);
    if (fd == STDOUT_FILENO && heldAfterTheNextWrite != 0) {
        heldAfterTheNextWrite = 0;
        static_cast<void>(::raise(SIGSTOP));
    }
    return written;
}

// The parent's own check of the terminal races the program's handler,
// which gives the terminal back too; this one sees the order.
// NOLINTNEXTLINE(misc-no-recursion): as signalIfAt
extern "C" int kill(pid_t process, int signal)
{
    if (process == 0 && jobTellsItsSignals != 0) {
        termios now{};
        const bool asFound = ::tcgetattr(STDIN_FILENO, &now) == 0 && sameMode(now, foundByTheJob);
        writeAll(
            STDOUT_FILENO, told::jobSignalled + (asFound ? told::asFound : told::inKeyMode) + "\n");
    }
    if (process == 0 && signal == SIGTSTP && parentStopsFirst != 0) {
        ::syscall(SYS_kill, ::getppid(), SIGTSTP);
        // NOLINTNEXTLINE(misc-no-recursion): as signalIfAt
        static_cast<void>(comesTrue([] {
            termios now{};
            return ::tcgetpgrp(STDIN_FILENO) != ::getpgrp() && ::tcgetattr(STDIN_FILENO, &now) == 0
                && !sameMode(now, foundByTheJob);
        }));
    }
    return static_cast<int>(::syscall(SYS_kill, process, signal));
}

extern "C" int sigprocmask(int how, const sigset_t* set, sigset_t* old)
{
    const int error = ::pthread_sigmask(how, set, old);
    if (how == SIG_SETMASK && stopAtTheNextMaskSet != 0) {
        stopAtTheNextMaskSet = 0;
        ::kill(0, SIGTSTP);
    }
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
