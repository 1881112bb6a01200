// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// The harness of the POSIX console tests: see pause_harness.hpp.

// This file stands in for some of the C library's functions (see below);
// the fortified inline ones of its headers would clash with them.
#undef _FORTIFY_SOURCE

#include "pause_harness.hpp"

#include "console.hpp"

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
// openpty and login_tty, as glibc declares them.
#include <pty.h>
#include <utmp.h>

// ---- The replaced C library calls.
//
// Link-time interposition: each function below has the name of a C library
// function, and the test executable's own definition is the one that every
// caller in it links to, the console code among them. Each does what a test
// asked for, if anything, and then calls the C library's own function,
// found with dlsym(RTLD_NEXT), or the system call itself where the C
// library has no other name for it.

volatile std::sig_atomic_t writesTakenInPart = 0;
volatile std::sig_atomic_t writesInterrupted = 0;
volatile std::sig_atomic_t writesFailing = 0;
volatile std::sig_atomic_t timedWaitsInterrupted = 0;
volatile std::sig_atomic_t stopAtTheNextWrite = 0;
volatile std::sig_atomic_t stopAtTheNextMaskSet = 0;
Crash crashAfterTheNextWrite = nullptr;
volatile std::sig_atomic_t jobTellsItsSignals = 0;
volatile std::sig_atomic_t lineModeSets = 0;
volatile std::sig_atomic_t parentStopsFirst = 0;
volatile std::sig_atomic_t terminalLibraryMissing = 0;
volatile std::sig_atomic_t shellTakesTheTerminalAsItGoesBack = 0;
std::string libraryAskedFor;

namespace {
volatile std::sig_atomic_t armedCall = -1;
volatile std::sig_atomic_t armedOf = 0;
volatile std::sig_atomic_t callsToGo = 0;
volatile std::sig_atomic_t signalAtTheArmedCall = 0;

void signalIfAt(Call call, int of = 0)
{
    if (armedCall != static_cast<int>(call) || armedOf != of || (callsToGo = callsToGo - 1) > 0)
        return;
    armedCall = -1;
    ::kill(0, signalAtTheArmedCall); // as kill -INT or kill -TSTP sends it to the job
}

// The C library's own function of that name.
template <typename Function> Function* libraryFunction(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// What the terminal was when the job started, and whether its parent saw
// it otherwise; see runAJob.
termios foundByTheJob{};
volatile std::sig_atomic_t parentSawKeyMode = 0;
} // namespace

void signalAtTheCall(Call call, int nth, int signal, int of)
{
    signalAtTheArmedCall = signal;
    armedOf = of;
    callsToGo = nth;
    armedCall = static_cast<int>(call);
}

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
// poll comes in its place.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's name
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
    return library(file, mode);
}

extern "C" ssize_t write(int fd, const void* buffer, std::size_t size)
{
    if (fd == STDOUT_FILENO)
        signalIfAt(Call::write);
    if (fd == STDOUT_FILENO && stopAtTheNextWrite != 0) {
        stopAtTheNextWrite = 0;
        ::kill(0, SIGTSTP); // as kill -TSTP sends it to the job
    }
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
    return written;
}

// The parent's own check of the terminal races the program's handler,
// which gives the terminal back too; this one sees the order.
extern "C" int kill(pid_t process, int signal)
{
    if (process == 0 && jobTellsItsSignals != 0) {
        termios now{};
        const bool asFound = ::tcgetattr(STDIN_FILENO, &now) == 0 && sameMode(now, foundByTheJob);
        const std::string told =
            std::string("job signalled:") + (asFound ? "as found" : "in key mode") + "\n";
        writeAll(STDOUT_FILENO, told);
    }
    if (process == 0 && signal == SIGTSTP && parentStopsFirst != 0) {
        ::syscall(SYS_kill, ::getppid(), SIGTSTP);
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

namespace {

using Handler = void (*)(int);

// What each signal that the pause handles is set to do.
std::vector<Handler> dispositions()
{
    std::vector<Handler> handlers;
    for (const int signal : guardedSignals()) {
        struct sigaction current = {};
        ::sigaction(signal, nullptr, &current);
        handlers.push_back(current.sa_handler);
    }
    return handlers;
}

// What the child found before its first pause.
struct Found {
    termios mode{};
    int flags = 0;
    std::vector<Handler> handlers;
};
Found foundBeforehand;
} // namespace

bool sameMode(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void writeAll(int fd, const std::string& bytes)
{
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error(std::string("write: ") + std::strerror(errno));
}

extern "C" void onUser1(int /*signal*/)
{
    const char mark[] = "[signal]";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, mark, sizeof mark - 1);
}

void rememberWhatIsFound()
{
    struct sigaction action = {};
    action.sa_handler = onUser1; // no SA_RESTART: the pause's read is interrupted
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);

    ::tcgetattr(STDIN_FILENO, &foundBeforehand.mode);
    foundBeforehand.flags = ::fcntl(STDIN_FILENO, F_GETFL);
    foundBeforehand.handlers = dispositions();
}

// As the run ends: whether the terminal, its file status flags and what
// signals do are as found, and the next line typed, which shows what the
// pauses left unread.
void reportAtTheEnd()
{
    termios after{};
    ::tcgetattr(STDIN_FILENO, &after);
    const bool same = sameMode(foundBeforehand.mode, after)
        && ::fcntl(STDIN_FILENO, F_GETFL) == foundBeforehand.flags
        && dispositions() == foundBeforehand.handlers;

    // The terminal may be non-blocking.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ::poll(&input, 1, -1);
    char line[128];
    const ssize_t got = ::read(STDIN_FILENO, line, sizeof line);
    std::string next = got > 0 ? std::string(line, static_cast<std::size_t>(got)) : "";
    if (!next.empty() && next.back() == '\n')
        next.pop_back();
    const std::string report =
        "report:" + std::string(same ? "same" : "changed") + ":" + next + "\n";
    // Where the terminal has gone away there is no one to report to.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, report.data(), report.size());
}

// The child's side: pauses with a screen of text before each but the
// first, as the program runs them, then the report. Ours is registered
// before the pause's own handing back at exit, so it runs after it.
int pausesAndReport(int pauses)
{
    rememberWhatIsFound();
    std::atexit(reportAtTheEnd);
    for (int pause = 1; pause <= pauses; ++pause) {
        if (pause > 1)
            writeAll(STDOUT_FILENO, "screen " + std::to_string(pause) + "\n");
        runCommand("pause");
    }
    std::exit(0);
}

namespace {
pid_t copier = -1;

// Run last at exit, after what reports the run, or once the program's main
// returns: the copier takes all there is before the program ends, where
// it may hang the terminal up.
extern "C" void letTheCopierFinish()
{
    std::cout.flush();
    ::close(STDOUT_FILENO);
    ::waitpid(copier, nullptr, 0);
}
} // namespace

int throughAPipe(const std::function<int()>& programMain)
{
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0)
        return 1;
    copier = ::fork();
    if (copier == 0) {
        ::close(ends[1]);
        std::array<char, 512> bytes{};
        for (ssize_t got = 0; (got = ::read(ends[0], bytes.data(), bytes.size())) > 0;)
            writeAll(STDOUT_FILENO, std::string(bytes.data(), static_cast<std::size_t>(got)));
        ::_exit(0);
    }
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    std::atexit(letTheCopierFinish);
    const int status = programMain();
    letTheCopierFinish(); // a child on a terminal ends with _exit, which runs none
    return status;
}

int pauseAndReport() { return pausesAndReport(1); }
int pauseAndReportThroughAPipe() { return throughAPipe(pauseAndReport); }
int twoPausesAndReport() { return pausesAndReport(2); }

int pauseWithEndingSignalsIgnored()
{
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        ::signal(signal, SIG_IGN);
    return pauseAndReport();
}

bool asleepInACallOrEnded(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true; // it has ended and been reaped
    const std::size_t state = line.rfind(')') + 2;
    return state < line.size() && (line[state] == 'S' || line[state] == 'Z');
}

std::string signalName(int signal)
{
    if (signal == SIGTSTP)
        return "TSTP";
    if (signal == SIGTTOU)
        return "TTOU";
    return std::to_string(signal);
}

std::size_t fillUntilNoRoom(int pipeEnd)
{
    ::fcntl(pipeEnd, F_SETFL, ::fcntl(pipeEnd, F_GETFL) | O_NONBLOCK);
    // A write of PIPE_BUF bytes goes whole or not at all.
    const std::string block(PIPE_BUF, '.');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t written = ::write(pipeEnd, block.data(), block.size());
        if (written <= 0)
            return filled;
        filled += static_cast<std::size_t>(written);
    }
}

std::string whatIsThereToRead(int fd)
{
    std::string bytes;
    pollfd ready{fd, POLLIN, 0};
    char buffer[256];
    while (::poll(&ready, 1, 0) > 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// ---- The simulated shells and jobs.

namespace {
// How many bytes the terminal holds for its reader.
std::size_t pendingInput(int fd)
{
    int pending = 0;
    return ::ioctl(fd, FIONREAD, &pending) == 0 ? static_cast<std::size_t>(pending) : 0;
}

bool inKeyMode()
{
    termios now{};
    return ::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

void setFlag(tcflag_t& flags, tcflag_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

extern "C" void onParentSignal(int signal)
{
    termios now{};
    if (::tcgetattr(STDIN_FILENO, &now) != 0 || !sameMode(now, foundByTheJob))
        parentSawKeyMode = 1;
    if (signal == SIGTSTP) {
        ::signal(SIGTSTP, SIG_DFL);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        ::raise(SIGTSTP);
        ::signal(SIGTSTP, onParentSignal);
    }
}

int parentOfTheProgram(const std::function<int()>& programMain, bool stopIgnored)
{
    ::signal(SIGINT, onParentSignal);
    ::signal(SIGTSTP, stopIgnored ? SIG_IGN : onParentSignal);
    const pid_t program = ::fork();
    if (program == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTSTP, stopIgnored ? SIG_IGN : SIG_DFL);
        ::signal(SIGTTOU, SIG_DFL);
        return programMain();
    }
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {}
    const std::string ended = WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                                  : "with " + std::to_string(WEXITSTATUS(status));
    writeAll(STDOUT_FILENO,
        std::string("parent:") + (parentSawKeyMode != 0 ? "saw key mode" : "saw it as found")
            + ", program ended " + ended + "\n");
    return 0;
}

// What Linux's process table says of each process: its state, process
// group and session.
struct Process {
    pid_t id;
    char state;
    pid_t group;
    pid_t session;
};

std::vector<Process> processes()
{
    std::vector<Process> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        Process process{std::atoi(entry.path().filename().c_str()), 0, 0, 0};
        pid_t parent = 0;
        fields >> process.state >> parent >> process.group >> process.session;
        all.push_back(process);
    }
    return all;
}

void killSession(pid_t session)
{
    for (const auto& process : processes()) {
        if (process.session == session)
            ::kill(process.id, SIGKILL);
    }
    ::kill(session, SIGKILL);
}

bool someOfTheGroupStopped(pid_t group)
{
    const auto all = processes();
    return std::any_of(all.begin(), all.end(),
        [group](const Process& process) { return process.group == group && process.state == 'T'; });
}

// Whether every process of the group waits in a call.
bool wholeGroupAsleepInACall(pid_t group)
{
    const auto all = processes();
    return std::all_of(all.begin(), all.end(),
        [group](const Process& process) { return process.group != group || process.state == 'S'; });
}

// Whether every process of the group is stopped.
bool wholeGroupStopped(pid_t group)
{
    for (const auto& process : processes()) {
        if (process.group == group && process.state != 'T')
            return false;
    }
    return true;
}
} // namespace

termios modeOf(const LineEditor& editor, const termios& found)
{
    termios mode = found;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    setFlag(mode.c_lflag, ISIG, editor.signalKeys);
    setFlag(mode.c_iflag, ICRNL, editor.enterAsLineFeed);
    setFlag(mode.c_iflag, INLCR, editor.lineFeedAsEnter);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

int runAJob(const std::function<int()>& programMain, Shell shell)
{
    const bool stopIgnored = shell.stopIgnored;
    const LineEditor* const editor = shell.editor;
    ::tcgetattr(STDIN_FILENO, &foundByTheJob);
    ::signal(SIGTTOU, SIG_IGN);
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::setpgid(0, 0);
        // As shells do, in the child too: it may run before its parent does.
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        // And then, as they start a job, with the signals at their defaults.
        ::signal(SIGTTOU, SIG_DFL);
        ::_exit(parentOfTheProgram(programMain, stopIgnored));
    }
    ::setpgid(parent, parent);
    ::tcsetpgrp(STDIN_FILENO, parent);
    for (;;) {
        int status = 0;
        if (::waitpid(parent, &status, WUNTRACED) != parent)
            return 1;
        if (!WIFSTOPPED(status)) {
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            writeAll(STDOUT_FILENO, "shell got:" + whatIsThereToRead(STDIN_FILENO) + "\n");
            return 0;
        }
        if (editor != nullptr) {
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            const termios shells = modeOf(*editor, foundByTheJob);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &shells);
            termios now{};
            if (!comesTrue([parent] { return wholeGroupStopped(parent); }))
                return 1;
            const bool kept = ::tcgetattr(STDIN_FILENO, &now) == 0 && sameMode(now, shells);
            writeAll(STDOUT_FILENO,
                kept ? "job stopped, the shell's mode kept\n" : "job stopped, its mode changed\n");
        } else {
            if (!comesTrue([parent] { return wholeGroupStopped(parent); }))
                return 1;
            termios now{};
            const bool asFound =
                ::tcgetattr(STDIN_FILENO, &now) == 0 && sameMode(now, foundByTheJob);
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            writeAll(STDOUT_FILENO, asFound ? "job stopped\n" : "job stopped in key mode\n");
        }
        if (shell.bgFirst) {
            shell.bgFirst = false;
            ::kill(-parent, SIGCONT);
            if (!comesTrue([parent] { return someOfTheGroupStopped(parent); }))
                return 1;
            writeAll(STDOUT_FILENO, "job stopped in the background\n");
        }
        ::tcsetattr(STDIN_FILENO, TCSANOW, &foundByTheJob);
        ::tcsetpgrp(STDIN_FILENO, parent);
        ::kill(-parent, SIGCONT);
    }
}

std::function<int()> inAJob(int (*programMain)(), Shell shell)
{
    return [programMain, shell] { return runAJob(programMain, shell); };
}

// The program pauses in a process group of its own, as in a job.
pid_t startInTheForeground(const std::function<int()>& programMain)
{
    ::signal(SIGTTOU, SIG_IGN); // as shells do, to move the foreground at will
    const pid_t program = ::fork();
    if (program == 0) {
        ::setpgid(0, 0);
        // As shells do, in the child too: it may run before its parent does.
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
        ::_exit(programMain());
    }
    ::setpgid(program, program);
    ::tcsetpgrp(STDIN_FILENO, program);
    return program;
}

int pauseStoppedAfterTheShellTookTheTerminal(const LineEditor& editor, int (*programMain)())
{
    termios found{};
    ::tcgetattr(STDIN_FILENO, &found);
    const pid_t program = startInTheForeground(programMain);
    // Waiting for its key: a stop before that shows no request after fg.
    if (!comesTrue([program] { return inKeyMode() && asleepInACallOrEnded(program); }))
        return 1;

    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    const termios shells = modeOf(editor, found);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &shells);
    ::kill(program, SIGTSTP);
    std::string stops;
    bool asFound = true;
    int status = 0;
    // Each stop is answered with fg, until the pause waits again.
    for (int round = 0; round < 3; ++round) {
        if (::waitpid(program, &status, WUNTRACED) != program || !WIFSTOPPED(status))
            return 1;
        stops += "stopped by " + signalName(WSTOPSIG(status)) + ", ";
        termios now{};
        asFound = asFound && ::tcgetattr(STDIN_FILENO, &now) == 0 && sameMode(now, shells);
        // fg: the job gets the terminal as it had it when it stopped.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
        ::tcsetpgrp(STDIN_FILENO, program);
        ::kill(-program, SIGCONT);
        bool stoppedAgain = false;
        // Waiting for its key again: the request is written, and what we
        // write from here cannot come between its carriage return and it.
        if (!comesTrue([&] {
                stoppedAgain = ::waitpid(program, &status, WUNTRACED | WNOHANG) == program;
                return stoppedAgain || (inKeyMode() && asleepInACallOrEnded(program));
            }))
            return 1;
        if (!stoppedAgain)
            break;
        stops += "then ";
    }
    writeAll(
        STDOUT_FILENO, "job:" + stops + (asFound ? "the shell's mode kept" : "changed") + "\n");
    ::waitpid(program, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// ---- The child on a pseudo-terminal.

namespace {
// Every signal as a session at a terminal starts with it: not what the test
// runner was started with, as a background job ignores SIGINT and SIGQUIT,
// or nohup SIGHUP.
void asALoginStartsIt()
{
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
} // namespace

ChildOnTerminal::ChildOnTerminal(
    const std::string& typeahead, const std::function<int()>& childMain, Input input)
{
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::tcgetattr(master, &foundMode);
    // As a program before it may leave it. The child shares this open
    // file with us, so we can tell what it leaves behind.
    if (input == Input::nonBlocking) {
        ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
        sharedInput = ::dup(slave);
    }
    // Typed before the child even starts, so it waits in the input queue.
    // The terminal passes it on from the master side in its own time.
    writeAll(master, typeahead);
    if (!comesTrue([&] { return pendingInput(slave) >= typeahead.size(); }))
        throw std::runtime_error("the typed-ahead input never reached the terminal");
    // The child ends by exit, which would write what our streams hold.
    std::fflush(nullptr);
    child = ::fork();
    if (child == 0) {
        ::close(master);
        // Standard error stays the test's, as where a user sends it
        // elsewhere: what is written there shows in the test's output, and
        // a mistake of it for the terminal shows as the terminal left alone.
        const int testsOwn = ::dup(STDERR_FILENO);
        ::login_tty(slave);
        ::dup2(testsOwn, STDERR_FILENO);
        ::close(testsOwn);
        asALoginStartsIt();
        ::_exit(childMain());
    }
    ::close(slave);
}

ChildOnTerminal::~ChildOnTerminal()
{
    if (child > 0) {
        killSession(child);
        ::waitpid(child, nullptr, 0);
    }
    ::close(master);
    if (sharedInput >= 0)
        ::close(sharedInput);
}

bool ChildOnTerminal::waitFor(const std::string& text, std::size_t from)
{
    while (shown.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readShownWithin(static_cast<int>(left.count())))
            return false;
    }
    return true;
}

bool ChildOnTerminal::waitFor(
    const std::string& text, std::size_t from, std::chrono::milliseconds within)
{
    const auto end = std::min(deadline, std::chrono::steady_clock::now() + within);
    while (shown.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readShownWithin(static_cast<int>(left.count())))
            return shown.find(text, from) != std::string::npos;
    }
    return true;
}

std::string ChildOnTerminal::lineAfter(const std::string& mark)
{
    if (!waitFor(mark) || !waitFor("\r\n", shown.find(mark)))
        return "no " + mark + " line; shown: " + shown;
    const std::size_t start = shown.find(mark) + mark.size();
    return shown.substr(start, shown.find("\r\n", start) - start);
}

void ChildOnTerminal::type(const std::string& keys)
{
    [[maybe_unused]] const ssize_t written = ::write(master, keys.data(), keys.size());
}

void ChildOnTerminal::signal(int number) const { ::kill(child, number); }

void ChildOnTerminal::signalTheForegroundJob(int number) const
{
    const pid_t job = ::tcgetpgrp(master);
    if (job > 0)
        ::kill(-job, number);
}

bool ChildOnTerminal::waitsForInput() const
{
    // What was typed reaches the line discipline later, from a kernel
    // worker; until then the child sleeps on as if nothing had come. A poll
    // of the terminal that finds nothing to read has the driver take it in
    // first, and reads none of it.
    const int terminal = ::open(::ptsname(master), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (terminal >= 0) {
        pollfd input{terminal, POLLIN, 0};
        static_cast<void>(::poll(&input, 1, 0));
        ::close(terminal);
    }
    return comesTrue([this] {
        const pid_t group = ::tcgetpgrp(master);
        return group > 0 && wholeGroupAsleepInACall(group);
    });
}

bool ChildOnTerminal::stopped() const
{
    return comesTrue([this] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        return std::getline(stat, line) && line.size() > line.rfind(')') + 2
            && line[line.rfind(')') + 2] == 'T';
    });
}

std::string ChildOnTerminal::waitChannel() const
{
    std::ifstream wchan("/proc/" + std::to_string(child) + "/wchan");
    std::string name;
    std::getline(wchan, name);
    return name;
}

void ChildOnTerminal::putTheFoundModeBack() const { ::tcsetattr(master, TCSANOW, &foundMode); }

void ChildOnTerminal::hangUp()
{
    ::close(master);
    master = -1;
}

int ChildOnTerminal::exitStatus()
{
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        readShownWithin(10);
    }
    child = -1;
    return status;
}

bool ChildOnTerminal::showsNothingMoreFor(std::chrono::milliseconds quiet)
{
    const std::size_t before = shown.size();
    const auto end = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < end)
        readShownWithin(static_cast<int>(quiet.count()));
    return shown.size() == before;
}

bool ChildOnTerminal::modeAsFound() const
{
    termios now{};
    return ::tcgetattr(master, &now) == 0 && sameMode(now, foundMode);
}

bool ChildOnTerminal::modeWithoutSignalKeys() const
{
    termios now{};
    termios expected = foundMode;
    expected.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    return ::tcgetattr(master, &now) == 0 && sameMode(now, expected);
}

bool ChildOnTerminal::inputStillNonBlocking() const
{
    return sharedInput >= 0 && (::fcntl(sharedInput, F_GETFL) & O_NONBLOCK) != 0;
}

bool ChildOnTerminal::outputFlows()
{
    const int terminal = ::open(::ptsname(master), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    const std::string mark = "|flows";
    // Stopped output takes nothing from a non-blocking write.
    const bool taken = terminal >= 0 && ::write(terminal, mark.data(), mark.size()) > 0;
    if (terminal >= 0)
        ::close(terminal);
    return taken && waitFor(mark);
}

std::string ChildOnTerminal::modeFromOutside() const
{
    const std::string command = std::string("stty -g -F ") + ::ptsname(master);
    FILE* const stty = ::popen(command.c_str(), "r");
    if (stty == nullptr)
        return "no stty";
    std::string mode;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), stty) != nullptr)
        mode += buffer.data();
    return ::pclose(stty) == 0 ? mode : "stty failed: " + mode;
}

bool ChildOnTerminal::stillWaitsAtItsRequest()
{
    return showsNothingMoreFor(std::chrono::milliseconds{200}) && shown.size() >= request.size()
        && shown.compare(shown.size() - request.size(), request.size(), request) == 0;
}

void ChildOnTerminal::takeWhatIsShown()
{
    while (readShownWithin(0)) {}
}

bool ChildOnTerminal::handedBack()
{
    while (!modeAsFound()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        readShownWithin(1);
    }
    return true;
}

bool ChildOnTerminal::readShownWithin(int milliseconds)
{
    pollfd output{master, POLLIN, 0};
    if (::poll(&output, 1, milliseconds) <= 0)
        return false;
    char buffer[256];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    shown.append(buffer, static_cast<std::size_t>(got));
    // Far more than any screen: a child that writes without end.
    constexpr std::size_t tooMuch = 1 << 20;
    return shown.size() < tooMuch;
}

// ---- What the tests on a terminal share.

std::size_t timesShown(const std::string& shown, const std::string& text)
{
    std::size_t times = 0;
    for (auto at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
        ++times;
    return times;
}

void expectEndedBy(ChildOnTerminal& child, int signal)
{
    const int status = child.exitStatus();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(child.modeAsFound());
}

bool typedNextLine(ChildOnTerminal& child)
{
    if (!child.waitForPauseEnd() || !child.handedBack())
        return false;
    child.type("next\n");
    return true;
}

void expectAKeyEndsItAllAsFound(ChildOnTerminal& child)
{
    child.type("k");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;
    EXPECT_EQ(child.report(), "same:next");
}

namespace {

// When the test last typed a piece of a paste, and whether it was held
// back past a burst's gap since the case began.
std::optional<std::chrono::steady_clock::time_point> lastPiece;
bool typingLagged = false;

void lagsPast(std::chrono::milliseconds bound)
{
    const auto now = std::chrono::steady_clock::now();
    if (lastPiece && now - *lastPiece > bound)
        typingLagged = true;
}

} // namespace

// The pieces of one paste; a later call goes on with the same paste.
void typeInPieces(ChildOnTerminal& child, const std::string& text)
{
    constexpr std::size_t piece = 4;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds{burstGapMilliseconds / 5});
        lagsPast(std::chrono::milliseconds{burstGapMilliseconds});
        child.type(text.substr(at, piece));
        lastPiece = std::chrono::steady_clock::now();
    }
}

void againWhereTypingLagged(const std::function<void()>& run)
{
    constexpr int runs = 3;
    for (int attempt = 1;; ++attempt) {
        ::testing::TestPartResultArray results;
        {
            const ::testing::ScopedFakeTestPartResultReporter capture(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &results);
            lastPiece.reset();
            typingLagged = false;
            run();
        }
        bool failed = false;
        for (int i = 0; i < results.size(); ++i)
            failed = failed || results.GetTestPartResult(i).failed();
        if (failed && typingLagged && attempt < runs) {
            std::cerr << "the test's own typing lagged past a burst's gap: the case again\n";
            continue;
        }
        for (int i = 0; i < results.size(); ++i) {
            const ::testing::TestPartResult& result = results.GetTestPartResult(i);
            if (result.failed())
                ADD_FAILURE_AT(
                    result.file_name() != nullptr ? result.file_name() : "?", result.line_number())
                    << result.message();
        }
        return;
    }
}

const Typing keysAndTheirRest[4] = {
    {"a paste in one burst", [](ChildOnTerminal& child) { child.type("kate\n"); }},
    {"a paste over a slow link",
        [](ChildOnTerminal& child) { typeInPieces(child, "k" + longPaste); }},
    {"a key whose rest lags",
        [](ChildOnTerminal& child) {
            child.type("\033[");
            lastPiece = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(pastABurstWithinAKey);
            lagsPast(std::chrono::milliseconds{keyTailMilliseconds});
            child.type("A");
        }},
    {"Escape alone", [](ChildOnTerminal& child) { child.type("\033"); }},
};

const Typing& aKeyWhoseRestLags() { return keysAndTheirRest[2]; }

bool stillDroppingTheRest(ChildOnTerminal& child, Moment moment)
{
    child.takeWhatIsShown();
    lagsPast(std::chrono::milliseconds{burstGapMilliseconds});
    if (moment == Moment::atTheEnd)
        return !child.modeAsFound();
    const std::size_t next = child.shown.find("screen 2\r\n");
    return next != std::string::npos && child.shown.find(request, next) == std::string::npos;
}
