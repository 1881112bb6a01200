// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// POSIX has no "cls" or "pause", so we carry them out ourselves, without
// starting a shell.
//
// At a terminal the pause reads in key mode: non-canonical input (ICANON
// off, VMIN 1, VTIME 0), so that a key is taken as it comes, without echo
// (ECHO off) and without signal keys (ISIG off), so that Ctrl-C and Ctrl-Z
// come in as bytes and the terminal goes back as found before their signal
// goes to the job. The pause returns on the first byte of its key, so that
// the next screen comes at once. The terminal stays in key mode until the
// next pause or the end of the run, which first drop the rest of that key,
// or of that paste, so that none of it is echoed, taken for a key or left
// for the shell.
//
// What calls what, from the door at the bottom of this file:
//
//   runCommand("cls")   -> clearConsole
//     the first time at a terminal: describedTerminal
//   runCommand("pause") -> pauseConsole
//     the first time at a terminal: takeTheTerminal -> installHandlers,
//       enterKeyMode, atexit(handBack)
//     at a terminal: dropRest, the request, takeKey
//       dropRest, takeKey -> blockingRead; a signal key -> sendSignalOfKey
//       sendSignalOfKey -> startOutput, leaveKeyMode, kill, enterKeyMode
//     the request, the line end and the clear -> writeScreen
//   writeScreen, and the screens' flush -> waitForRoom -> writeOut;
//     what is typed meanwhile -> takeTypedMeanwhile -> sendSignalOfKey
//     elsewhere: the request, then one byte by blockingRead
//   consoleInput -> WaitingInput::underflow -> readLine -> blockingRead
//   at exit: handBack -> dropRest, leaveKeyMode, restoreHandlers
//   handlers: onEndingSignal -> leaveKeyMode, then the signal as it was
//             onStop -> leaveKeyMode, stopAsByDefault, enterKeyMode, the
//               request
//             onContinue -> enterKeyMode, the request
//             onStopAtThePrompt -> stopAsByDefault
//             onContinueInALine -> the prompt's line again
//   leaveKeyMode -> terminalStillOurs: whether to give the terminal back
//
// The rooms, in this order, each with its own state at its head: waiting
// I/O; key mode; the signal guard; signal keys; the key and its rest; the
// line read; the terminal's description; the commands; the door.

#include "clearing.hpp"
#include "console.hpp"
#include "guarded_signals.hpp"
#include "keys.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <iterator>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view request = "Premere un tasto per continuare . . . ";

// ---- Waiting I/O: reads and writes that wait where a file is non-blocking,
// and go on after a signal. No state; safe in a signal handler.

// What poll is to wait for: input to read, or room to write.
pollfd pollForInput(int fd) noexcept
{
    pollfd file{};
    file.fd = fd;
    file.events = POLLIN;
    return file;
}

pollfd pollForOutput(int fd) noexcept
{
    pollfd file{};
    file.fd = fd;
    file.events = POLLOUT;
    return file;
}

// Whether the file becomes ready for its events. Each try waits as many
// milliseconds as timeout() gives then (-1: no end); a signal cuts a try
// short, and the next one goes on.
template <typename Timeout> bool becomesReadyWithin(pollfd file, Timeout timeout)
{
    for (;;) {
        const int ready = ::poll(&file, 1, timeout());
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

// Whether the file becomes ready, however long it takes.
bool becomesReady(pollfd file)
{
    return becomesReadyWithin(file, [] { return -1; });
}

// Whether the file becomes ready by the deadline.
bool becomesReadyBy(pollfd file, Clock::time_point deadline)
{
    return becomesReadyWithin(file, [deadline] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    });
}

// After a failed read or write: whether it failed only because the file is
// non-blocking, and has become ready since. A program before us may have
// left it so, and others share it, so we wait rather than change its flags.
bool waitedForReady(pollfd file)
{
    return (errno == EAGAIN || errno == EWOULDBLOCK) && becomesReady(file);
}

// Failures to write are ignored: there is no one to tell.
void writeOut(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && (errno == EINTR || waitedForReady(pollForOutput(STDOUT_FILENO))))
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Whether, since the line read began, another process group has held the
// terminal while we waited to read: a shell then reads what is typed.
volatile std::sig_atomic_t terminalLostMeanwhile = 0;

// The program's one read of standard input: it blocks until some input is
// there and reads it; 0 at end of input or on an error. In the foreground
// of a terminal the wait comes first, apart: a stop that comes while we
// wait then stops us before we take anything, so that what the terminal
// sends while we are stopped (a shell's line editor asks it where the
// cursor is) goes to the shell, not to us.
std::size_t blockingRead(char* buffer, std::size_t size)
{
    for (;;) {
        // A stop, and the SIGCONT of bg after it, cut this wait short; the
        // read then comes from the background, and the terminal stops us
        // again until fg.
        pollfd input = pollForInput(STDIN_FILENO);
        if (::tcgetpgrp(STDIN_FILENO) == ::getpgrp())
            static_cast<void>(::poll(&input, 1, -1));
        // Whoever holds the terminal now reads what is typed.
        if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
            terminalLostMeanwhile = 1;
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR && !waitedForReady(pollForInput(STDIN_FILENO)))
            return 0;
    }
}

// ---- Key mode. The terminal as we found it, and what the pause is doing
// with it; signal handlers read them.

termios foundMode{};
volatile std::sig_atomic_t keyModeOn = 0;
volatile std::sig_atomic_t waitingForKey = 0;
// Whether our process group is orphaned, as POSIX calls it: no parent of
// its members is in another group of our session, so no shell is there to
// take the terminal back, and the system discards a stop sent to the group.
// We ask our own parent only: in another session (under script, as a
// terminal's own child, after setsid), it leaves us that way.
volatile std::sig_atomic_t groupOrphaned = 0;

// While onStop stops us itself, and takes up the pause again after.
volatile std::sig_atomic_t stopping = 0;

// Sets the terminal's mode. From the background the driver stops us
// first; the continue that ends that stop, handled, cuts the call short.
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

// ---- The signal guard: while the terminal is in key mode, each guarded
// signal gives it back before it does what it did before we came.

// What each signal did as we came, by its number.
std::array<struct sigaction, signalsEnd> foundActions{};

// Only ever given a signal that the system delivers, below NSIG.
struct sigaction& foundActionOf(int signal)
{
    return foundActions[static_cast<std::size_t>(signal)]; // NOLINT(*-constant-array-index)
}

bool isIgnored(const struct sigaction& action) { return action.sa_handler == SIG_IGN; }
bool isDefault(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an interrupted read comes back to us, and we resume it.
    ::sigaction(signal, &action, nullptr);
}

// The terminal goes back as it was, then the signal ends the process as it
// would have: a crash stays a crash, with its core. It is blocked while
// this runs, so the one raised here comes as it is let through.
extern "C" void onEndingSignal(int signal)
{
    leaveKeyMode();
    ::sigaction(signal, &foundActionOf(signal), nullptr);
    static_cast<void>(::raise(signal));
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // Still here: the system discards a signal at its default that the init
    // of a PID namespace sends itself. We end all the same, with the status
    // by which a shell tells that signal's end.
    constexpr int endedBySignal = 128;
    ::_exit(endedBySignal + signal);
}

// Stops us as SIGTSTP does by default, and returns once we are continued;
// then the handler given is the stop's again, and a stop that comes waits
// until the handler that called this has returned.
void stopAsByDefault(void (*handler)(int))
{
    setHandler(SIGTSTP, SIG_DFL);
    sigset_t stop{};
    sigset_t previous{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, &previous);
    static_cast<void>(::raise(SIGTSTP)); // we stop here, and go on from here when continued
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    setHandler(SIGTSTP, handler);
}

// Ctrl-Z: the shell gets its terminal back while we are stopped. After fg a
// pause that waits for its key shows its request again, once: the continue
// of bg, or the one that ends a stop as we take the terminal again from the
// background, leaves it to us. The cursor stands at the start of a line, or
// on the request shown before.
extern "C" void onStop(int /*signal*/)
{
    if (groupOrphaned != 0)
        return;
    const int savedErrno = errno;
    const bool backToKeyMode = keyModeOn != 0 || waitingForKey != 0;
    leaveKeyMode();
    stopping = 1;
    stopAsByDefault(onStop);

    // Whatever was typed since fg is for the pause. From the background
    // this stops us until fg.
    if (backToKeyMode)
        enterKeyMode();
    if (waitingForKey != 0 && terminalStillOurs()) {
        writeOut("\r");
        writeOut(request);
    }
    stopping = 0;
    errno = savedErrno;
}

// Continued in the foreground: after a stop that no handler saw (kill
// -STOP, a debugger), a shell may have put its own mode in, and written its
// own lines; then the pause is a pause again, its request on a line of its
// own. A continue after no stop finds key mode as we set it, and shows
// nothing.
extern "C" void onContinue(int /*signal*/)
{
    if (stopping != 0 || keyModeOn == 0 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
        return;
    const int savedErrno = errno;
    if (!stillInKeyMode()) {
        enterKeyMode();
        if (waitingForKey != 0) {
            writeOut("\r");
            writeOut(request);
        }
    }
    errno = savedErrno;
}

void (*handlerOf(int signal))(int)
{
    if (signal == SIGTSTP)
        return onStop;
    return signal == SIGCONT ? onContinue : onEndingSignal;
}

bool isGroupOrphaned() { return ::getsid(::getppid()) != ::getsid(0); }

// Signals that someone chose to ignore (nohup, a shell without job control)
// stay ignored. One that ends the process is ours only where it was found
// at its default: a handler found there is its owner's, to leave as it is.
void installHandlers()
{
    groupOrphaned = isGroupOrphaned() ? 1 : 0;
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

// ---- Signal keys, which come in as bytes in key mode.

// The signal a byte stands for, as the terminal would have sent it; 0 for
// any other byte.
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

// The signal of the first signal key among the bytes; 0 if there is none.
int firstSignalKey(std::string_view bytes)
{
    for (const char byte : bytes) {
        if (const int signal = signalOfKey(byte); signal != 0)
            return signal;
    }
    return 0;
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

// The terminal goes back first, then the job gets the signal. What was typed
// up to the key goes too, as the terminal itself drops it; where the signal
// is ignored, nothing happens, and nothing typed is lost. Where the job goes
// on (the signal ignored, or fg), so does key mode.
void sendSignalOfKey(int signal)
{
    startOutput();
    if (signal == SIGTSTP && groupOrphaned != 0)
        return; // no key, as where the stop is ignored
    if ((foundMode.c_lflag & NOFLSH) == 0 && !isIgnored(foundActionOf(signal)))
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    leaveKeyMode();
    ::kill(0, signal);
    if (keyModeOn == 0)
        enterKeyMode();
}

// ---- The key and its rest: the last key taken, its bytes so far, as many
// as the longest key has, and when the latest came.

std::array<char, longestKeyBytes> keySoFar{};
std::size_t keyLength = 0;
Clock::time_point lastByteAt{}; // NOLINT(cert-err58-cpp): its constructor cannot throw
bool restPending = false;

void startRest(char first)
{
    keySoFar.front() = first;
    keyLength = 1;
    lastByteAt = Clock::now();
    restPending = true;
}

// Drops the rest of the last key and of its burst, as it comes.
void dropRest()
{
    while (restPending) {
        const std::string_view key{keySoFar.data(), keyLength};
        const auto deadline = lastByteAt + std::chrono::milliseconds{restMilliseconds(key)};
        std::array<char, BUFSIZ> bytes{};
        const std::size_t got = becomesReadyBy(pollForInput(STDIN_FILENO), deadline)
            ? blockingRead(bytes.data(), bytes.size())
            : 0;
        if (got == 0) {
            restPending = false;
            return;
        }
        lastByteAt = Clock::now();
        if (const int signal = firstSignalKey({bytes.data(), got}); signal != 0) {
            sendSignalOfKey(signal);
            continue;
        }
        // Only the key's own bytes tell how long its rest may take. Of a key
        // longer than the decoder says keys are, the buffer keeps what it holds.
        const std::size_t kept = std::min(got, keySoFar.size() - keyLength);
        for (std::size_t i = 0; i < kept && !isWholeKey({keySoFar.data(), keyLength}); ++i)
            keySoFar.at(keyLength++) = bytes.at(i);
    }
}

// Blocks for the first byte of a key.
void takeKey()
{
    waitingForKey = 1;
    for (;;) {
        char byte = 0;
        if (blockingRead(&byte, sizeof byte) == 0)
            break;
        const int signal = signalOfKey(byte);
        if (signal == 0) {
            startRest(byte);
            break;
        }
        sendSignalOfKey(signal);
    }
    waitingForKey = 0;
}

// What is typed while a write waits for room: a signal key acts at once;
// the rest comes before the next request, and goes as the rest of a key.
// False where there was nothing to read.
bool takeTypedMeanwhile()
{
    std::array<char, BUFSIZ> bytes{};
    const ssize_t got = ::read(STDIN_FILENO, bytes.data(), bytes.size());
    if (got <= 0)
        return false;
    lastByteAt = Clock::now();
    if (const int signal = firstSignalKey({bytes.data(), static_cast<std::size_t>(got)});
        signal != 0)
        sendSignalOfKey(signal);
    return true;
}

// Output stopped by Ctrl-S leaves no room to write, and the signal keys come
// in as bytes in key mode: we wait for room and for input together, as the
// driver acts on its signal keys whatever waits to be written.
void waitForRoom()
{
    while (keyModeOn != 0) {
        std::array files{pollForOutput(STDOUT_FILENO), pollForInput(STDIN_FILENO)};
        if (::poll(files.data(), files.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (files.front().revents != 0 || !takeTypedMeanwhile())
            return;
    }
}

// What the commands write outside the signal handlers.
void writeScreen(std::string_view text)
{
    waitForRoom();
    writeOut(text);
}

// ---- The line read: what is typed at the limit's prompt. The terminal
// drops a line typed when Ctrl-Z stops the job, so after fg the prompt
// shows again from what the screens have written on the line the cursor
// stands on, which standard output keeps on its way (LineKeeper).

class LineKeeper : public std::streambuf {
public:
    explicit LineKeeper(std::streambuf* next)
        : onward(next)
    {
    }

    [[nodiscard]] std::string_view line() const { return kept; }
    void startLine() { kept.clear(); }

protected:
    // Only ever given a character: the streams write through sputc.
    int_type overflow(int_type character) override
    {
        keep(traits_type::to_char_type(character));
        return onward->sputc(traits_type::to_char_type(character));
    }

    std::streamsize xsputn(const char* text, std::streamsize size) override
    {
        std::for_each(text, std::next(text, size), [this](char character) { keep(character); });
        return onward->sputn(text, size);
    }

    // The screens flush before each command, and their lines are short.
    int sync() override
    {
        waitForRoom();
        return onward->pubsync();
    }

private:
    void keep(char character)
    {
        if (character == '\n')
            kept.clear();
        else
            kept.push_back(character);
    }

    std::streambuf* onward;
    std::string kept;
};

// Never destroyed: the standard streams flush through it a last time as the
// run ends, after the destructors of this file have run.
LineKeeper& lineKeeper()
{
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): kept to the end on purpose
    static auto* const keeper = new LineKeeper{std::cout.rdbuf()};
    return *keeper;
}

// From the start, before the first screen writes anything. <iostream>, above,
// has made std::cout by then, and rdbuf throws only where asked to.
struct KeptFromTheStart {
    KeptFromTheStart() { std::cout.rdbuf(&lineKeeper()); }
} keptFromTheStart; // NOLINT(cert-err58-cpp)

// Whether a stop at the prompt has dropped the line typed, and the prompt's
// line is to be written again once we are in the foreground; or a shell
// held the terminal (terminalLostMeanwhile) and read it.
volatile std::sig_atomic_t lineDropped = 0;

// Ctrl-Z at the prompt: the terminal drops what was typed of the line, or a
// shell that takes the terminal reads it. Where the group is orphaned there
// is no stop. A stop that no handler sees (kill -STOP) looks like no stop
// at all: the line stays as it shows, since after a continue that followed
// no stop the prompt written again would hide digits that are still read.
extern "C" void onStopAtThePrompt(int /*signal*/)
{
    if (groupOrphaned != 0)
        return;
    const int savedErrno = errno;
    lineDropped = 1;
    stopAsByDefault(onStopAtThePrompt);
    errno = savedErrno;
}

// Continued after a stop, and in the foreground again: the line's prompt
// once more, on a line of its own, as the cursor stands after fg.
extern "C" void onContinueInALine(int /*signal*/)
{
    const int savedErrno = errno;
    if ((lineDropped != 0 || terminalLostMeanwhile != 0)
        && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        lineDropped = 0;
        terminalLostMeanwhile = 0;
        writeOut("\r");
        writeOut(lineKeeper().line());
    }
    errno = savedErrno;
}

// A read of what is typed at the prompt. After bg the prompt waits for fg,
// when the read stops the job again; from a file or a pipe, which has no
// foreground, nothing is shown again.
std::size_t readLine(char* buffer, std::size_t size)
{
    groupOrphaned = isGroupOrphaned() ? 1 : 0;
    terminalLostMeanwhile = 0;
    struct sigaction foundContinue = {};
    struct sigaction foundStop = {};
    ::sigaction(SIGCONT, nullptr, &foundContinue);
    ::sigaction(SIGTSTP, nullptr, &foundStop);
    setHandler(SIGCONT, onContinueInALine);
    if (!isIgnored(foundStop))
        setHandler(SIGTSTP, onStopAtThePrompt);
    const std::size_t got = blockingRead(buffer, size);
    ::sigaction(SIGTSTP, &foundStop, nullptr);
    ::sigaction(SIGCONT, &foundContinue, nullptr);
    return got;
}

// Standard input, read so that a file left non-blocking is waited on.
class WaitingInput : public std::streambuf {
protected:
    int_type underflow() override
    {
        const std::size_t got = readLine(buffer.data(), buffer.size());
        if (got == 0)
            return traits_type::eof();
        char* const start = buffer.data();
        setg(start, start, std::next(start, static_cast<std::ptrdiff_t>(got)));
        return traits_type::to_int_type(buffer.front());
    }

private:
    std::array<char, BUFSIZ> buffer{};
};

// ---- The terminal's description: its clear, as clear(1) reads it, through
// the terminfo library, which finds the terminal's name in TERM and its
// description in the database. Loaded at the first clear of a terminal, so
// that a run into a file or a pipe costs nothing for it.

// The library's calls, as <term.h> declares them.
using SetUpTerminal = int (*)(const char*, int, int*);
using StringOf = char* (*)(const char*);
using NumberOf = int (*)(const char*);
using PutPadded = int (*)(const char*, int, int (*)(int));

// Where putPadded, called back by the library, puts what it is given.
std::string* padded = nullptr;

extern "C" int putPadded(int character)
{
    padded->push_back(static_cast<char>(character));
    return character;
}

template <typename Function> Function functionIn(void* library, const char* name)
{
    // POSIX gives functions through dlsym as objects.
    return reinterpret_cast<Function>(::dlsym(library, name)); // NOLINT(*-reinterpret-cast)
}

// None where the library, the terminal's name or its description is missing.
std::optional<Description> describedTerminal()
{
    void* const library = ::dlopen("libtinfo.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return std::nullopt;
    const auto setUpTerminal = functionIn<SetUpTerminal>(library, "setupterm");
    const auto stringOf = functionIn<StringOf>(library, "tigetstr");
    const auto numberOf = functionIn<NumberOf>(library, "tigetnum");
    const auto putPaddedOut = functionIn<PutPadded>(library, "tputs");
    int found = 0; // given, the library says why it failed rather than exit
    if (setUpTerminal(nullptr, STDOUT_FILENO, &found) != 0)
        return std::nullopt;
    // As clear(1), padded for as many lines as the screen has.
    const int lines = std::max(numberOf("lines"), 1);
    const auto capability = [&](const char* name) -> std::optional<std::string> {
        std::string written;
        padded = &written;
        // It fails where the description has no such string.
        const bool given = putPaddedOut(stringOf(name), lines, putPadded) == 0;
        padded = nullptr;
        return given ? std::optional{written} : std::nullopt;
    };
    return Description{capability("clear"), capability("E3")};
}

// ---- The commands. Whether a pause has taken the terminal: read how it
// was found, set the handlers and asked for it back at exit. Until then
// each pause asks again, as standard input may be no terminal.

bool terminalTaken = false;

void clearConsole()
{
    // Only a terminal has a screen to clear; a file or pipe gets nothing.
    if (::isatty(STDOUT_FILENO) != 0) {
        // The same terminal all the run long: its description is read once.
        static const std::string clearing = clearingBytes(describedTerminal());
        writeScreen(clearing);
    }
    lineKeeper().startLine();
}

// At the end of the run: the terminal and the signals as we found them.
void handBack()
{
    dropRest();
    leaveKeyMode();
    restoreHandlers();
}

// Where standard input is a terminal: its mode as found, the handlers, key
// mode, and the terminal back at exit; false elsewhere.
bool takeTheTerminal()
{
    if (::tcgetattr(STDIN_FILENO, &foundMode) != 0)
        return false;
    installHandlers();
    enterKeyMode();
    static_cast<void>(std::atexit(handBack));
    return true;
}

void pauseConsole()
{
    if (!terminalTaken)
        terminalTaken = takeTheTerminal();
    if (terminalTaken) {
        dropRest();
        // What was typed before the request does not count. Dropped before
        // the request is shown, so that no key pressed after it is lost; what
        // comes while the request waits for room is dropped as it comes.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        writeScreen(request);
        takeKey();
    } else {
        writeOut(request);
        // Straight from the descriptor: what our own reads buffered is no key.
        char byte = 0;
        static_cast<void>(blockingRead(&byte, sizeof byte));
    }
    writeScreen("\n");
}

} // namespace

// ---- The door.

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
    static WaitingInput buffer;
    static std::istream input{&buffer};
    input.tie(&std::cout); // the prompt must be out before we wait
    return input;
}
