// POSIX has no "cls" or "pause", so we carry them out ourselves, without
// starting a shell.
//
// At a terminal the pause returns on the first byte of its key, so that the
// next screen comes at once. The terminal stays in key mode until the next
// pause or the end of the run, which first drop the rest of that key, or of
// that paste, so that none of it is echoed, taken for a key or left for the
// shell.

#include "console.hpp"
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
#include <streambuf>
#include <string_view>
#include <utility>

#include <poll.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view request = "Premere un tasto per continuare . . . ";

// What poll waits for: input to read, or room to write.
pollfd readable(int fd) noexcept
{
    pollfd file{};
    file.fd = fd;
    file.events = POLLIN;
    return file;
}

pollfd writable(int fd) noexcept
{
    pollfd file = readable(fd);
    file.events = POLLOUT;
    return file;
}

// Whether the file becomes ready for its events by the deadline; none waits
// for as long as it takes.
bool becomesReady(pollfd file, const Clock::time_point* deadline)
{
    for (;;) {
        int milliseconds = -1;
        if (deadline != nullptr) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            milliseconds = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int ready = ::poll(&file, 1, milliseconds);
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

// After a failed read or write: whether it failed only because the file is
// non-blocking, and has become ready since. A program before us may have
// left it so, and others share it, so we wait rather than change its flags.
bool waitedForReady(pollfd file)
{
    return (errno == EAGAIN || errno == EWOULDBLOCK) && becomesReady(file, nullptr);
}

// Failures to write are ignored: there is no one to tell. Safe in a signal
// handler.
void writeOut(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && (errno == EINTR || waitedForReady(writable(STDOUT_FILENO))))
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void clearConsole()
{
    // Only a terminal has a screen to clear; a file or pipe gets nothing.
    if (::isatty(STDOUT_FILENO) != 0)
        writeOut("\033[H\033[2J\033[3J"); // home, erase display, erase scrollback
}

// Blocks until some input is there and reads it; 0 at end of input or on
// an error.
std::size_t readSome(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR && !waitedForReady(readable(STDIN_FILENO)))
            return 0;
    }
}

// The terminal as we found it and as we set it, and what the pause is
// doing with it. Signal handlers read them.
termios foundMode{};
termios keyMode{};
volatile std::sig_atomic_t keyModeOn = 0;
volatile std::sig_atomic_t waitingForKey = 0;

// Key by key, without echo. The signal keys come in as bytes too, so that
// we can give the terminal back before their signal stops or ends the job.
void enterKeyMode(int when)
{
    keyMode = foundMode;
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    keyModeOn = 1;
    ::tcsetattr(STDIN_FILENO, when, &keyMode);
}

// Ours, by what we set. A shell's line editor too reads key by key without
// echo, but it takes the signal keys as signals, and Enter as it comes.
// Other flags the terminal may change by itself.
bool isKeyMode(const termios& mode)
{
    const auto ours = static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    const auto lineEditors = static_cast<tcflag_t>(ICRNL | INLCR);
    return (mode.c_lflag & ours) == (keyMode.c_lflag & ours)
        && (mode.c_iflag & lineEditors) == (keyMode.c_iflag & lineEditors)
        && mode.c_cc[VMIN] == keyMode.c_cc[VMIN] && mode.c_cc[VTIME] == keyMode.c_cc[VTIME];
}

// Also from the background: when Ctrl-Z stops a parent in our job first, the
// shell takes the terminal back before we have given it its settings back.
// SIGTTOU would stop us halfway; blocked, it lets the change through. What
// the shell has set since is its own and stays.
void leaveKeyMode()
{
    keyModeOn = 0;
    sigset_t ttou{};
    sigset_t blocked{};
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &blocked);
    termios now{};
    if (::tcgetattr(STDIN_FILENO, &now) == 0 && isKeyMode(now))
        ::tcsetattr(STDIN_FILENO, TCSANOW, &foundMode);
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

constexpr std::array handledSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP};

// What each handled signal did before we came, to be put back.
std::array<struct sigaction, handledSignals.size()> before{};

struct sigaction& beforeOf(int signal)
{
    std::size_t i = 0;
    while (handledSignals.at(i) != signal)
        ++i;
    return before.at(i);
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an interrupted read comes back to us, and we resume it.
    ::sigaction(signal, &action, nullptr);
}

// The terminal goes back as it was, then the signal does what it did before.
extern "C" void onEndingSignal(int signal)
{
    leaveKeyMode();
    ::sigaction(signal, &beforeOf(signal), nullptr);
    static_cast<void>(::raise(signal)); // delivered as the handler returns
}

void showRequest() { writeOut(request); }

// Ctrl-Z: the shell gets its terminal back while we are stopped. After fg a
// pause that waits for its key says so again; the cursor stands at the
// start of a line, or on the request shown before.
extern "C" void onStop(int /*signal*/)
{
    const int savedErrno = errno;
    const bool backToKeyMode = keyModeOn != 0 || waitingForKey != 0;
    leaveKeyMode();

    setHandler(SIGTSTP, SIG_DFL);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    static_cast<void>(::raise(SIGTSTP)); // we stop here, and go on from here when continued
    setHandler(SIGTSTP, onStop);

    // Whatever was typed since fg is for the pause.
    if (backToKeyMode)
        enterKeyMode(TCSANOW);
    if (waitingForKey != 0) {
        writeOut("\r");
        showRequest();
    }
    errno = savedErrno;
}

bool isIgnored(const struct sigaction& action) { return action.sa_handler == SIG_IGN; }

// Signals that someone chose to ignore (nohup, a shell without job control)
// stay ignored.
void handleSignals()
{
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        const int signal = handledSignals.at(i);
        ::sigaction(signal, nullptr, &before.at(i));
        if (!isIgnored(before.at(i)))
            setHandler(signal, signal == SIGTSTP ? onStop : onEndingSignal);
    }
}

void restoreSignals()
{
    for (std::size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction(handledSignals.at(i), &before.at(i), nullptr);
}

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

// A signal key: the terminal goes back first, then the job gets the signal.
// What was typed up to it goes too, as the terminal itself would drop it,
// unless we shall go on as if nothing had happened. We go on here when the
// signal is ignored, or after fg.
void sendSignalOfKey(int signal)
{
    if ((foundMode.c_lflag & NOFLSH) == 0 && !isIgnored(beforeOf(signal)))
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    leaveKeyMode();
    ::kill(0, signal);
    if (keyModeOn == 0)
        enterKeyMode(TCSANOW);
}

// Whether the bytes hold a signal key, which has then been acted on.
bool actedOnSignalKey(std::string_view bytes)
{
    const auto* key =
        std::find_if(bytes.begin(), bytes.end(), [](char byte) { return signalOfKey(byte) != 0; });
    if (key == bytes.end())
        return false;
    sendSignalOfKey(signalOfKey(*key));
    return true;
}

// The last key taken: its bytes so far, as many as the longest key has, and
// when the latest came.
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
        const std::size_t got = becomesReady(readable(STDIN_FILENO), &deadline)
            ? readSome(bytes.data(), bytes.size())
            : 0;
        if (got == 0) {
            restPending = false;
            return;
        }
        lastByteAt = Clock::now();
        if (actedOnSignalKey({bytes.data(), got}))
            continue;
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
        if (readSome(&byte, sizeof byte) == 0)
            break;
        if (!actedOnSignalKey({&byte, sizeof byte})) {
            startRest(byte);
            break;
        }
    }
    waitingForKey = 0;
}

// At the end of the run: the terminal and the signals as we found them.
void handBack()
{
    dropRest();
    leaveKeyMode();
    restoreSignals();
}

void pauseConsole()
{
    if (keyModeOn == 0 && ::tcgetattr(STDIN_FILENO, &foundMode) == 0) {
        handleSignals();
        enterKeyMode(TCSANOW);
        // Once, the first time the terminal is taken.
        [[maybe_unused]] static const bool handsBackAtExit = std::atexit(handBack) == 0;
    }
    if (keyModeOn != 0) {
        dropRest();
        // What was typed before the request does not count. Dropped before
        // the request is shown, so that no key pressed after it is lost.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        showRequest();
        takeKey();
    } else {
        showRequest();
        // Straight from the descriptor: what our own reads buffered is no key.
        char byte = 0;
        static_cast<void>(readSome(&byte, sizeof byte));
    }
    writeOut("\n");
}

// Standard input, read so that a file left non-blocking is waited on.
class WaitingInput : public std::streambuf {
protected:
    int_type underflow() override
    {
        const std::size_t got = readSome(buffer.data(), buffer.size());
        if (got == 0)
            return traits_type::eof();
        char* const start = buffer.data();
        setg(start, start, std::next(start, static_cast<std::ptrdiff_t>(got)));
        return traits_type::to_int_type(buffer.front());
    }

private:
    std::array<char, BUFSIZ> buffer{};
};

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
    static WaitingInput buffer;
    static std::istream input{&buffer};
    input.tie(&std::cout); // the prompt must be out before we wait
    return input;
}
