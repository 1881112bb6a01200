// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// Key mode, and the signal guard that gives the terminal back.
//
// A pause reads in key mode: non-canonical input (ICANON off, VMIN 1,
// VTIME 0), so that a key is taken as it comes, without echo (ECHO off) and
// without signal keys (ISIG off), so that Ctrl-C and Ctrl-Z come in as
// bytes and the terminal goes back as found before their signal goes to
// the job. The terminal stays in key mode from the first pause to the end
// of the run. Each signal that would end the run, stop it or continue it
// finds the terminal as the handlers here know it: every flag they read is
// in this file.

#include "guarded_signals.hpp"
#include "posix_console.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <termios.h>
#include <unistd.h>
#ifndef IUTF8
#include <langinfo.h>
#include <locale.h> // NOLINT(modernize-deprecated-headers): newlocale is POSIX, not in <clocale>
#endif

using namespace posix_console;

namespace {

// ---- State, read by the handlers.

termios foundMode{};
volatile std::sig_atomic_t keyModeOn = 0;
volatile std::sig_atomic_t waitingForKey = 0;
// Then a stop would leave us with no shell to continue us: the system
// discards the stops that the terminal sends, and we send ourselves none.
volatile std::sig_atomic_t parentElsewhere = 0;
// While onStopInKeyMode stops us itself, and takes up key mode after.
volatile std::sig_atomic_t stopping = 0;
// What each signal did as we came, by its number.
std::array<struct sigaction, signalsEnd> foundActions{};

// ---- Key mode.

// From the background the driver stops us first; the continue that ends
// that stop, handled, cuts the call short.
void setMode(const termios& mode)
{
    while (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {}
}

termios keyModeFrom(const termios& found)
{
    termios keyMode = found;
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    return keyMode;
}

void enterKeyMode()
{
    const termios keyMode = keyModeFrom(foundMode);
    keyModeOn = 1;
    setMode(keyMode);
}

// Whether the terminal still reads as key mode reads. The driver keeps the
// line's flags as set (the control flags are the pseudo-terminal's own).
bool stillInKeyMode()
{
    termios now{};
    if (::tcgetattr(STDIN_FILENO, &now) != 0)
        return true; // nothing to set again
    const termios keyMode = keyModeFrom(foundMode);
    return now.c_iflag == keyMode.c_iflag && now.c_oflag == keyMode.c_oflag
        && now.c_lflag == keyMode.c_lflag && now.c_cc[VMIN] == keyMode.c_cc[VMIN]
        && now.c_cc[VTIME] == keyMode.c_cc[VTIME];
}

// Whether the terminal is still ours to give back: our process group holds
// it. Once a shell has taken it back (a parent in our job stopped first, or
// a stop came from outside), whatever mode it holds is the shell's, even
// one that looks like ours, and stays. Where it is not our controlling
// terminal, it has no foreground group for us (tcgetpgrp fails) and no
// shell can take it from us, so it is still ours.
bool terminalStillOurs()
{
    const auto holder = ::tcgetpgrp(STDIN_FILENO);
    return holder < 0 || holder == ::getpgrp();
}

// Gives the terminal back as found, once for each time we took it, and
// only while it is still ours.
void leaveKeyMode()
{
    // No handler of ours may come in between, to find it half done. The
    // driver's stop of a background write stays: from the background the
    // terminal is a shell's, whose mode we must not set.
    sigset_t held{};
    sigset_t previous{};
    sigfillset(&held);
    sigdelset(&held, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    if (keyModeOn != 0) {
        keyModeOn = 0;
        if (terminalStillOurs())
            setMode(foundMode);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// ---- The handlers.

// Only ever given a signal that the system delivers, below NSIG.
struct sigaction& foundActionOf(int signal)
{
    return foundActions[static_cast<std::size_t>(signal)]; // NOLINT(*-constant-array-index)
}

// The terminal goes back as it was, then the signal ends the process as it
// would have: a crash stays a crash, with its core. It is blocked while
// this runs, so the one raised here comes as it is let through.
extern "C" void onEndingSignal(int signal)
{
    leaveKeyMode();
    ::sigaction(signal, &foundActionOf(signal), nullptr);
    static_cast<void>(::raise(signal));
    const sigset_t itself = only(signal);
    ::sigprocmask(SIG_UNBLOCK, &itself, nullptr);
    // Still here: the system discards a signal at its default that the init
    // of a PID namespace sends itself. We end all the same, with the status
    // by which a shell tells that signal's end.
    constexpr int endedBySignal = 128;
    ::_exit(endedBySignal + signal);
}

// Ctrl-Z: the shell gets its terminal back while we are stopped. After fg a
// pause that waits for its key shows its request again, once: the continue
// of bg, or the one that ends a stop as we take the terminal again from the
// background, leaves it to us. The cursor stands at the start of a line, or
// on the request shown before.
extern "C" void onStopInKeyMode(int /*signal*/)
{
    if (parentElsewhere != 0)
        return;
    const int savedErrno = errno;
    const bool backToKeyMode = keyModeOn != 0 || waitingForKey != 0;
    leaveKeyMode();
    stopping = 1;
    stopAsByDefault(onStopInKeyMode);

    // Whatever was typed since fg is for the pause. From the background
    // this stops us until fg.
    if (backToKeyMode)
        enterKeyMode();
    if (waitingForKey != 0 && terminalStillOurs()) {
        writeAll("\r");
        writeAll(pauseRequest());
    }
    stopping = 0;
    errno = savedErrno;
}

// Continued in the foreground: after a stop that no handler saw (kill
// -STOP, a debugger), a shell may have put its own mode in, and written its
// own lines; then the pause is a pause again, its request on a line of its
// own. A continue after no stop finds key mode as we set it, and shows
// nothing.
extern "C" void onContinueInKeyMode(int /*signal*/)
{
    if (stopping != 0 || keyModeOn == 0 || !inTheForeground())
        return;
    const int savedErrno = errno;
    if (!stillInKeyMode()) {
        enterKeyMode();
        if (waitingForKey != 0) {
            writeAll("\r");
            writeAll(pauseRequest());
        }
    }
    errno = savedErrno;
}

void (*handlerOf(int signal))(int)
{
    if (signal == SIGTSTP)
        return onStopInKeyMode;
    return signal == SIGCONT ? onContinueInKeyMode : onEndingSignal;
}

bool isDefault(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Signals that someone chose to ignore (nohup, a shell without job control)
// stay ignored. One that ends the process is ours only where it was found
// at its default: a handler found there is its owner's, to leave as it is.
void installHandlers()
{
    parentElsewhere = parentInAnotherSession() ? 1 : 0;
    for (const int signal : guardedSignals()) {
        auto& found = foundActionOf(signal);
        if (::sigaction(signal, nullptr, &found) != 0)
            continue; // one the C library keeps for itself
        if (endsTheProcessByDefault(signal) ? isDefault(found) : !isIgnored(found))
            setHandler(signal, handlerOf(signal));
    }
}

void restoreHandlers()
{
    for (const int signal : guardedSignals())
        ::sigaction(signal, &foundActionOf(signal), nullptr);
}

// Output that the terminal's stop key (IXON) held starts again, as the
// driver starts it for its own signal keys. Only a change of mode that
// takes IXON away does it: tcflow starts only what tcflow stopped. IXANY
// and IXOFF need nothing of us: the driver acts on them in key mode too.
void startOutput()
{
    termios now{};
    if ((foundMode.c_iflag & IXON) == 0 || ::tcgetattr(STDIN_FILENO, &now) != 0)
        return;
    termios withoutFlowControl = now;
    withoutFlowControl.c_iflag &= ~static_cast<tcflag_t>(IXON);
    setMode(withoutFlowControl);
    setMode(now);
}

} // namespace

namespace posix_console {

bool takeTheTerminal()
{
    if (::tcgetattr(STDIN_FILENO, &foundMode) != 0)
        return false;
    installHandlers();
    enterKeyMode();
    return true;
}

void handTheTerminalBack()
{
    leaveKeyMode();
    restoreHandlers();
}

bool inKeyMode() { return keyModeOn != 0; }

bool typesUtf8()
{
#ifdef IUTF8
    return (foundMode.c_iflag & IUTF8) != 0;
#else
    // No such flag here: the terminal is taken to type as the locale says.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", nullptr);
    if (locale == nullptr)
        return false;
    const bool utf8 = std::string_view{::nl_langinfo_l(CODESET, locale)} == "UTF-8";
    ::freelocale(locale);
    return utf8;
#endif
}

void setWaitingForKey(bool waiting) { waitingForKey = waiting ? 1 : 0; }

// ---- Signal keys, which come in as bytes in key mode.

int signalOfKey(char byte)
{
    if ((foundMode.c_lflag & ISIG) == 0)
        return 0;
    const std::array<std::pair<cc_t, int>, 3> keys{{{foundMode.c_cc[VINTR], SIGINT},
        {foundMode.c_cc[VQUIT], SIGQUIT}, {foundMode.c_cc[VSUSP], SIGTSTP}}};
    for (const auto& [character, signal] : keys) {
        if (character != _POSIX_VDISABLE && character == static_cast<cc_t>(byte))
            return signal;
    }
    return 0;
}

// The terminal goes back first, then the job gets the signal. What was typed
// up to the key goes too, as the terminal itself drops it; where the signal
// is ignored, nothing happens, and nothing typed is lost. Where the job goes
// on (the signal ignored, or fg), so does key mode.
void sendSignalOfKey(int signal)
{
    startOutput();
    if (signal == SIGTSTP && parentElsewhere != 0)
        return; // no key, as where the stop is ignored
    if ((foundMode.c_lflag & NOFLSH) == 0 && !isIgnored(foundActionOf(signal)))
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    leaveKeyMode();
    ::kill(0, signal);
    if (keyModeOn == 0)
        enterKeyMode();
}

} // namespace posix_console
