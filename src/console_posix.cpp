// POSIX has no "cls" or "pause", so we carry them out ourselves, without
// starting a shell.

#include "console.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <istream>
#include <streambuf>
#include <string_view>

#include <poll.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the rest of a key that sends several bytes may lag behind its first.
constexpr int keyTailMilliseconds = 100;
// Bytes that follow each other closer than this came in one burst, as a
// paste does; no one types two keys that fast.
constexpr int burstGapMilliseconds = 50;
// More than any key sends; a run of parameter bytes ends there.
constexpr int longestSequenceTail = 16;

constexpr unsigned char escape = 0x1B;
// ECMA-48 control sequences: parameter and intermediate bytes, then one final byte.
constexpr unsigned char firstParameterByte = 0x20;
constexpr unsigned char lastParameterByte = 0x3F;
// UTF-8 lead bytes of two, three and four bytes.
constexpr unsigned char firstLeadOfTwo = 0xC0;
constexpr unsigned char firstLeadOfThree = 0xE0;
constexpr unsigned char firstLeadOfFour = 0xF0;

// Whether the file becomes ready for its events within the time given; -1
// waits for as long as it takes.
bool becomesReady(pollfd file, int milliseconds)
{
    int ready = 0;
    do
        ready = ::poll(&file, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// After a failed read or write: whether it failed only because the file is
// non-blocking, and has become ready since. A program before us may have
// left it so, and others share it, so we wait rather than change its flags.
bool waitedForReady(int fd, short events)
{
    return (errno == EAGAIN || errno == EWOULDBLOCK) && becomesReady({fd, events, 0}, -1);
}

// Failures to write are ignored: there is no one to tell.
void writeOut(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && (errno == EINTR || waitedForReady(STDOUT_FILENO, POLLOUT)))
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
std::size_t readSome(void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR && !waitedForReady(STDIN_FILENO, POLLIN))
            return 0;
    }
}

// Blocks for one byte; false at end of input or on an error.
bool readByte(unsigned char& byte) { return readSome(&byte, 1) == 1; }

// The next byte of a key already begun, if it comes soon.
bool readKeyTail(unsigned char& byte)
{
    return becomesReady({STDIN_FILENO, POLLIN, 0}, keyTailMilliseconds) && readByte(byte);
}

bool isParameterOrIntermediate(unsigned char byte)
{
    return byte >= firstParameterByte && byte <= lastParameterByte;
}

// UTF-8: the lead byte tells how many continuation bytes follow.
int continuationBytes(unsigned char lead)
{
    if (lead >= firstLeadOfFour)
        return 3;
    if (lead >= firstLeadOfThree)
        return 2;
    return 1;
}

void readUtf8Tail(unsigned char lead)
{
    const int tail = continuationBytes(lead);
    unsigned char byte = 0;
    for (int i = 0; i < tail; ++i) {
        if (!readKeyTail(byte))
            return;
    }
}

void readControlSequenceTail()
{
    unsigned char byte = 0;
    if (!readKeyTail(byte))
        return;
    // The Linux console sends its function keys as ESC [ [ letter.
    if (byte == '[') {
        readKeyTail(byte);
        return;
    }
    for (int i = 0; i < longestSequenceTail && isParameterOrIntermediate(byte); ++i) {
        if (!readKeyTail(byte))
            return;
    }
}

void readEscapeTail()
{
    unsigned char byte = 0;
    if (!readKeyTail(byte))
        return; // Escape alone
    // Alt with a key that itself begins with Escape.
    if (byte == escape && !readKeyTail(byte))
        return;
    if (byte == '[')
        readControlSequenceTail();
    else if (byte == 'O')
        readKeyTail(byte); // SS3: one final byte, as the keypad and F1 to F4 send
    else if (byte >= firstLeadOfTwo)
        readUtf8Tail(byte); // Alt with a letter beyond ASCII
}

// One key press, however many bytes the terminal sends for it.
void readKey()
{
    unsigned char byte = 0;
    if (!readByte(byte))
        return;
    if (byte == escape)
        readEscapeTail();
    else if (byte >= firstLeadOfTwo)
        readUtf8Tail(byte);
}

// Whatever came in the same burst as the key, a paste or a key whose bytes
// we do not know, belongs to it: it must not reach the next screen or the
// shell.
void dropBurst()
{
    std::array<unsigned char, BUFSIZ> rest{};
    while (becomesReady({STDIN_FILENO, POLLIN, 0}, burstGapMilliseconds)
        && readSome(rest.data(), rest.size()) > 0) {}
}

// The terminal as we found it, as we set it, and whether we have changed
// it. Signal handlers read them.
termios foundMode{};
termios keyMode{};
volatile std::sig_atomic_t keyModeOn = 0;

void enterKeyMode(int when)
{
    keyMode = foundMode;
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    keyModeOn = 1;
    ::tcsetattr(STDIN_FILENO, when, &keyMode);
}

// Ours, by what we set and by what a shell's line editor sets besides: it
// too reads key by key without echo, but takes Enter as it comes. Other
// flags the terminal may change by itself.
bool isKeyMode(const termios& mode)
{
    const auto ours = static_cast<tcflag_t>(ICANON | ECHO);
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
    sigset_t before{};
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    termios now{};
    if (::tcgetattr(STDIN_FILENO, &now) == 0 && isKeyMode(now))
        ::tcsetattr(STDIN_FILENO, TCSANOW, &foundMode);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

constexpr std::array endingSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an interrupted read comes back to us, and we resume it.
    ::sigaction(signal, &action, nullptr);
}

// The terminal goes back as it was, then the signal does what it always does.
extern "C" void onEndingSignal(int signal)
{
    leaveKeyMode();
    setHandler(signal, SIG_DFL);
    static_cast<void>(::raise(signal)); // delivered as the handler returns
}

// Ctrl-Z: the shell gets its terminal back while we are stopped; after fg the
// pause waits afresh.
extern "C" void onStop(int /*signal*/)
{
    const int savedErrno = errno;
    const bool wasInKeyMode = keyModeOn != 0;
    leaveKeyMode();

    setHandler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    static_cast<void>(::raise(SIGTSTP)); // we stop here, and go on from here when continued
    setHandler(SIGTSTP, onStop);

    // Whatever was typed since fg is for this pause.
    if (wasInKeyMode)
        enterKeyMode(TCSANOW);
    errno = savedErrno;
}

bool isIgnored(int signal)
{
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// Signals that someone chose to ignore (nohup, a shell without job control)
// stay ignored.
void handleSignals(void (*ending)(int), void (*stop)(int))
{
    for (const int signal : endingSignals) {
        if (!isIgnored(signal))
            setHandler(signal, ending);
    }
    if (!isIgnored(SIGTSTP))
        setHandler(SIGTSTP, stop);
}

void writeRequest() { writeOut("Premere un tasto per continuare . . . "); }

void pauseConsole()
{
    if (::tcgetattr(STDIN_FILENO, &foundMode) == 0) {
        handleSignals(onEndingSignal, onStop);
        // TCSAFLUSH drops what was typed so far. It comes before the request,
        // so that no key pressed once the request is shown can be lost.
        enterKeyMode(TCSAFLUSH);
        writeRequest();
        readKey();
        dropBurst();
        leaveKeyMode();
        handleSignals(SIG_DFL, SIG_DFL);
    } else {
        writeRequest();
        // Straight from the descriptor: what our own reads buffered is no key.
        unsigned char byte = 0;
        readByte(byte);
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
        setg(buffer.data(), buffer.data(), buffer.data() + got);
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
