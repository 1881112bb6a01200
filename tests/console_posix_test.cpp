// The POSIX console commands, on a pseudo-terminal and on pipes.

// This file stands in for some of the C library's functions (see below);
// the fortified inline ones of its headers would clash with them.
#undef _FORTIFY_SOURCE

#include "console.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
// openpty and login_tty, as glibc declares them.
#include <pty.h>
#include <utmp.h>

// Standard output as some pipes and terminals take it: a byte at a time,
// not at all when a signal comes first, or never, as a terminal that has
// gone away; or a stop that comes as it is written to. Only while a test
// says so.
namespace {
volatile std::sig_atomic_t writesTakenInPart = 0;
volatile std::sig_atomic_t writesInterrupted = 0;
volatile std::sig_atomic_t writesFailing = 0;
volatile std::sig_atomic_t stopAtTheNextWrite = 0;
volatile std::sig_atomic_t stopAtTheNextMaskSet = 0; // see sigprocmask below
using Crash = void (*)();
Crash crashAfterTheNextWrite = nullptr;

// A signal to the job just before one call that the pause makes, the nth of
// its kind since a test armed it: the windows of entering key mode, of the
// drop and of handing the terminal back, one call at a time.
enum class Call { tcgetattr, sigaction, tcsetattr, poll, write };
volatile std::sig_atomic_t armedCall = -1;
volatile std::sig_atomic_t callsToGo = 0;
volatile std::sig_atomic_t signalAtTheCall = 0;

void signalIfAt(Call call)
{
    if (armedCall != static_cast<int>(call) || (callsToGo = callsToGo - 1) > 0)
        return;
    armedCall = -1;
    ::kill(0, signalAtTheCall); // as kill -INT or kill -TSTP sends it to the job
}

// The C library's own function of that name.
template <typename Function> Function* libraryFunction(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int tcgetattr(int fd, termios* mode)
{
    signalIfAt(Call::tcgetattr);
    static auto* const library = libraryFunction<int(int, termios*)>("tcgetattr");
    return library(fd, mode);
}

extern "C" int tcsetattr(int fd, int when, const termios* mode)
{
    signalIfAt(Call::tcsetattr);
    static auto* const library = libraryFunction<int(int, int, const termios*)>("tcsetattr");
    return library(fd, when, mode);
}

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    signalIfAt(Call::sigaction);
    using Function = int(int, const struct sigaction*, struct sigaction*);
    static auto* const library = libraryFunction<Function>("sigaction");
    return library(signal, action, old);
}

extern "C" int poll(pollfd* files, nfds_t count, int milliseconds)
{
    signalIfAt(Call::poll);
    static auto* const library = libraryFunction<int(pollfd*, nfds_t, int)>("poll");
    return library(files, count, milliseconds);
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

namespace {

const std::string request = "Premere un tasto per continuare . . . ";
constexpr std::chrono::seconds bound{5};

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

using Handler = void (*)(int);

// The signals that end a run, crashes among them, as the pause handles them.
constexpr int endingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What each signal that the pause handles is set to do.
std::vector<Handler> dispositions()
{
    std::vector<Handler> handlers;
    std::vector<int> signals(std::begin(endingSignals), std::end(endingSignals));
    signals.push_back(SIGTSTP);
    for (const int signal : signals) {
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

int pauseAndReport() { return pausesAndReport(1); }
int twoPausesAndReport() { return pausesAndReport(2); }

// One pause, stopped as its request is about to be shown.
int pauseStoppedAsItShowsItsRequest()
{
    stopAtTheNextWrite = 1;
    return pauseAndReport();
}

extern "C" void stopAtTheNextMaskSetFromNow() { stopAtTheNextMaskSet = 1; }

// One pause, then Ctrl-Z as the run hands the terminal back at its end.
// Registered after the pause's own handing back, ours runs before it.
int pauseStoppedAsItHandsBack()
{
    rememberWhatIsFound();
    std::atexit(reportAtTheEnd);
    runCommand("pause");
    std::atexit(stopAtTheNextMaskSetFromNow);
    std::exit(0);
}

// As under nohup: hang-ups alone are ignored.
int pauseUnderNohup()
{
    ::signal(SIGHUP, SIG_IGN);
    return pauseAndReport();
}

// As under nohup, or after a shell's trap '' that the user set.
int pauseWithEndingSignalsIgnored()
{
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        ::signal(signal, SIG_IGN);
    return pauseAndReport();
}

// As a program with handlers of its own for them would pause.
int pauseWithHandlersOfItsOwn()
{
    for (const int signal : endingSignals)
        ::signal(signal, onUser1);
    ::signal(SIGTSTP, onUser1);
    return pauseAndReport();
}

// One pause, which crashes once its request is shown. What the crash
// signals do is as a program finds it, whatever the test's own runtime set.
int pauseThatCrashes(Crash crash)
{
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::signal(signal, SIG_DFL);
    crashAfterTheNextWrite = crash;
    return pauseAndReport();
}

// In the first page, which is never mapped; not null itself, so that the
// undefined behaviour sanitizer lets the write go and the fault come.
void writeToNowhere()
{
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1; // NOLINT(performance-no-int-to-ptr)
}

// One pause, whose writes go to a pipe that no one reads any longer, as in
// estrazione | head -c 1.
int pauseIntoABrokenPipe()
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    ::close(pipeEnds[0]);
    ::signal(SIGPIPE, SIG_DFL);
    const int terminal = ::dup(STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    // The terminal still shows that the request is about to go.
    writeAll(terminal, "going\n");
    return pauseAndReport();
}

// One pause in a session of its own, with no controlling terminal: as
// estrazione < /dev/pts/N finds a terminal that is not its own. No shell
// takes that terminal back: it is the pause's to give back.
int pauseOnATerminalItDoesNotControl()
{
    const pid_t program = ::fork();
    if (program == 0) {
        ::setsid();
        return pauseAndReport();
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// A prompt and a number read, as the first screen asks for its limit,
// after what comes before it; then what was read.
int askAndReport(void (*before)())
{
    before();
    std::cout << "Limit: ";
    int limit = 0;
    consoleInput() >> limit;
    writeAll(STDOUT_FILENO, "\nread:" + std::to_string(limit) + "\n");
    return 0;
}

// Where a signal comes: just before the nth call of its kind, counted from
// the start of the first pause; before the pause's key is typed, or after.
struct Window {
    const char* where;
    Call call;
    int nth;
    bool afterTheKey;
};

extern "C" void sayHandedBack() { writeAll(STDOUT_FILENO, "handed back\n"); }

// One pause, with a signal to its job at the window. It says when the run
// has handed the terminal back at its end: registered before the pause's
// own handing back, this runs right after it.
int pauseSignalledAt(const Window& window, int signal)
{
    rememberWhatIsFound();
    std::atexit(reportAtTheEnd);
    std::atexit(sayHandedBack);
    signalAtTheCall = signal;
    callsToGo = window.nth;
    armedCall = static_cast<int>(window.call);
    runCommand("pause");
    std::exit(0);
}

// Polls the condition until it holds, within the bound.
template <typename Condition> bool comesTrue(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return true;
}

// How many bytes the terminal holds for its reader.
std::size_t pendingInput(int fd)
{
    int pending = 0;
    return ::ioctl(fd, FIONREAD, &pending) == 0 ? static_cast<std::size_t>(pending) : 0;
}

// Whether the process waits in a call or has ended, by Linux's process
// state; without /proc, as if it did.
bool atRest(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true; // it has ended and been reaped
    const std::size_t state = line.rfind(')') + 2;
    return state < line.size() && (line[state] == 'S' || line[state] == 'Z');
}

bool inKeyMode()
{
    termios now{};
    return ::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

std::string signalName(int signal)
{
    if (signal == SIGTSTP)
        return "TSTP";
    if (signal == SIGTTOU)
        return "TTOU";
    return std::to_string(signal);
}

// The modes that shells' line editors set at their prompts, read from
// outside (stty -a -F on the terminal) while each waited: bash 5.2, zsh 5.9,
// fish 3.6, busybox ash and mksh, as Debian 12 has them. All read key by key
// without echo, as the pause does; busybox ash and mksh take the signal
// keys as bytes too, so that ash's mode is exactly the pause's own.
struct LineEditor {
    const char* shell;
    bool signalKeys; // ISIG
    bool enterAsLineFeed; // ICRNL
    bool lineFeedAsEnter; // INLCR
};
constexpr LineEditor lineEditors[] = {
    {"bash", true, false, false},
    {"zsh", true, true, true},
    {"fish", true, false, false},
    {"busybox ash", false, true, false},
    {"mksh", false, false, false},
};

void setFlag(tcflag_t& flags, tcflag_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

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

// The shell's part, when a stop from outside reaches a parent in the
// program's job before the program: the shell takes the terminal back and
// its line editor sets its mode before the program's stop handler has run,
// and later gives the terminal back with fg. The program pauses in a process
// group of its own, as in a job; this reports each stop, with the signal,
// and whether the editor's mode stayed while the program was stopped, and
// then lets the pause go on.
int pauseStoppedAfterTheShellTookTheTerminal(const LineEditor& editor)
{
    termios found{};
    ::tcgetattr(STDIN_FILENO, &found);
    ::signal(SIGTTOU, SIG_IGN); // as shells do, to move the foreground at will
    const pid_t program = ::fork();
    if (program == 0) {
        ::setpgid(0, 0);
        // As shells do, in the child too: it may run before its parent does.
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
        ::_exit(pauseAndReport());
    }
    ::setpgid(program, program);
    ::tcsetpgrp(STDIN_FILENO, program);
    // Waiting for its key: a stop before that shows no request after fg.
    if (!comesTrue([program] { return inKeyMode() && atRest(program); }))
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
        ::kill(program, SIGCONT);
        bool stoppedAgain = false;
        if (!comesTrue([&] {
                stoppedAgain = ::waitpid(program, &status, WUNTRACED | WNOHANG) == program;
                return stoppedAgain || inKeyMode();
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

// What the terminal was when the job started, and whether its parent saw
// it otherwise; see inAJob below.
termios foundByTheJob{};
volatile std::sig_atomic_t parentSawKeyMode = 0;
volatile std::sig_atomic_t jobTellsItsSignals = 0; // see kill below
volatile std::sig_atomic_t parentStopsFirst = 0; // see kill below

} // namespace

// The signals that the program sends its own job: while a test says so,
// each tells, before it goes, whether the terminal was given back by then.
// The parent's own check races the program's handler, which gives the
// terminal back too; this one sees the order.
extern "C" int kill(pid_t process, int signal)
{
    if (process == 0 && jobTellsItsSignals != 0) {
        termios now{};
        const bool asFound = ::tcgetattr(STDIN_FILENO, &now) == 0 && sameMode(now, foundByTheJob);
        const std::string told =
            std::string("job signalled:") + (asFound ? "as found" : "in key mode") + "\n";
        writeAll(STDOUT_FILENO, told);
    }
    // Ctrl-Z, as it comes when the job's parent is the first to stop: only
    // once its shell has taken the terminal and set a mode of its own.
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

// While a test says so, Ctrl-Z comes at the next change of the signal mask:
// when the run at its end has given the terminal back, and has yet to put
// back what the signals did.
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

// One pause, in a program that tells each signal it sends its job.
int pauseTellingItsSignals()
{
    jobTellsItsSignals = 1;
    return pauseAndReport();
}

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

// Whether every process of the group is stopped.
bool someOfTheGroupStopped(pid_t group)
{
    const auto all = processes();
    return std::any_of(all.begin(), all.end(),
        [group](const Process& process) { return process.group == group && process.state == 'T'; });
}

bool wholeGroupStopped(pid_t group)
{
    for (const auto& process : processes()) {
        if (process.group == group && process.state != 'T')
            return false;
    }
    return true;
}

// What is there to read from the file by now, without waiting: what a shell
// would read once a job has ended, or what a pause left unread.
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

// A job as sh -c makes one: the program and a parent that waits for it, in a
// process group of their own, and the shell, here, outside it. The parent
// tells, for each signal that reaches it, whether the terminal was as found
// by then; the shell answers each stop of the job with fg. The program runs
// programMain; with stopIgnored the whole job ignores SIGTSTP, as under a
// shell without job control.
// How the shell runs the job. With an editor, the shell takes the terminal
// as soon as the parent stops, as shells do, and its line editor sets its
// mode at once; it tells whether that mode was kept while the job stopped.
// With bgFirst, the first stop is answered with bg, and fg comes once the
// program stops again as it reads from the background.
struct Shell {
    bool stopIgnored = false;
    const LineEditor* editor = nullptr;
    bool bgFirst = false;
};

int runAJob(const std::function<int()>& programMain, Shell shell = {})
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

template <int (*programMain)(), bool stopIgnored = false> int inAJob()
{
    Shell shell;
    shell.stopIgnored = stopIgnored;
    return runAJob(programMain, shell);
}

// One pause, in a job whose parent stops first at Ctrl-Z (see kill).
int pauseWhoseParentStopsFirst()
{
    parentStopsFirst = 1;
    return pauseAndReport();
}

// A pause in the background, with SIGTTIN and SIGTTOU ignored, as a shell
// without job control may leave them: its reads of the terminal fail, so
// no key can come. Says how the program ended.
int pauseInTheBackground()
{
    const pid_t program = ::fork();
    if (program == 0) {
        ::setpgid(0, 0);
        ::signal(SIGTTIN, SIG_IGN);
        ::signal(SIGTTOU, SIG_IGN);
        runCommand("pause");
        runCommand("pause");
        std::exit(0);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    writeAll(STDOUT_FILENO, WIFEXITED(status) ? "ended\n" : "killed\n");
    return 0;
}

// Clears the screen, then marks where the clearing ended.
int clearAndMark()
{
    runCommand("cls");
    writeAll(STDOUT_FILENO, "|done");
    return 0;
}

enum class Input { blocking, nonBlocking };

// A child on a pseudo-terminal of its own, as its controlling terminal,
// driven from the master side. By default it pauses and reports.
class ChildOnTerminal {
public:
    explicit ChildOnTerminal(const std::string& typeahead = "",
        const std::function<int()>& childMain = pauseAndReport, Input input = Input::blocking)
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
            ::login_tty(slave);
            ::_exit(childMain());
        }
        ::close(slave);
    }

    ChildOnTerminal(const ChildOnTerminal&) = delete;
    ChildOnTerminal& operator=(const ChildOnTerminal&) = delete;

    // With the child goes all it started: its terminal is theirs too.
    ~ChildOnTerminal()
    {
        if (child > 0) {
            killSession(child);
            ::waitpid(child, nullptr, 0);
        }
        ::close(master);
        if (sharedInput >= 0)
            ::close(sharedInput);
    }

    // Reads what the child shows until text has appeared after position from,
    // or the child has gone, or the bound has passed.
    bool waitFor(const std::string& text, std::size_t from = 0)
    {
        while (shown.find(text, from) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                return false;
        }
        return true;
    }

    bool waitForRequest() { return waitFor(request); }

    // The pause's own line end, written once the key has been taken.
    bool waitForPauseEnd() { return waitForRequest() && waitFor("\r\n", shown.find(request)); }

    std::string report() { return lineAfter("report:"); }

    // The rest of the line that begins with mark, once it has been shown.
    std::string lineAfter(const std::string& mark)
    {
        if (!waitFor(mark) || !waitFor("\r\n", shown.find(mark)))
            return "no " + mark + " line; shown: " + shown;
        const std::size_t start = shown.find(mark) + mark.size();
        return shown.substr(start, shown.find("\r\n", start) - start);
    }

    // What the child does not live to read may find the terminal closed.
    void type(const std::string& keys)
    {
        [[maybe_unused]] const ssize_t written = ::write(master, keys.data(), keys.size());
    }

    void signal(int number) const { ::kill(child, number); }

    // The terminal goes away, as when its window is closed.
    void hangUp()
    {
        ::close(master);
        master = -1;
    }

    // The wait status once the child has ended, within the bound; otherwise
    // the child is killed and the status says so.
    int exitStatus()
    {
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            readSome(10);
        }
        child = -1;
        return status;
    }

    // Whether nothing more is shown for the time given.
    bool showsNothingMoreFor(std::chrono::milliseconds quiet)
    {
        const std::size_t before = shown.size();
        const auto end = std::chrono::steady_clock::now() + quiet;
        while (std::chrono::steady_clock::now() < end)
            readSome(static_cast<int>(quiet.count()));
        return shown.size() == before;
    }

    bool modeAsFound() const
    {
        termios now{};
        return ::tcgetattr(master, &now) == 0 && sameMode(now, foundMode);
    }

    // As found, but for the signal keys, which the child turned off.
    bool modeWithoutSignalKeys() const
    {
        termios now{};
        termios expected = foundMode;
        expected.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        return ::tcgetattr(master, &now) == 0 && sameMode(now, expected);
    }

    bool inputStillNonBlocking() const
    {
        return sharedInput >= 0 && (::fcntl(sharedInput, F_GETFL) & O_NONBLOCK) != 0;
    }

    // Whether the child still waits at the request it showed last: nothing
    // has come after it, nor comes for a while.
    bool stillWaitsAtItsRequest()
    {
        return showsNothingMoreFor(std::chrono::milliseconds{200}) && shown.size() >= request.size()
            && shown.compare(shown.size() - request.size(), request.size(), request) == 0;
    }

    // Takes in what has been shown by now.
    void takeWhatIsShown()
    {
        while (readSome(0)) {}
    }

    // Whether the terminal comes back as found, within the bound.
    bool handedBack()
    {
        while (!modeAsFound()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            readSome(1);
        }
        return true;
    }

    std::string shown;

private:
    // False when nothing came in time or the child's side is closed.
    bool readSome(int milliseconds)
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

    int master = -1;
    int sharedInput = -1;
    pid_t child = -1;
    termios foundMode{};
    // One bound for everything a test waits for from one child, so that a
    // fault makes it fail within it rather than at each wait in turn.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + bound;
};

std::size_t timesShown(const std::string& shown, const std::string& text)
{
    std::size_t times = 0;
    for (auto at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
        ++times;
    return times;
}

struct Key {
    const char* name;
    const char* bytes;
};

// The child ends by the signal, within the bound, and leaves the terminal
// as found.
void expectEndedBy(ChildOnTerminal& child, int signal)
{
    const int status = child.exitStatus();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(child.modeAsFound());
}

// After the last pause: the next line, typed once the terminal is back as
// it was.
bool typedNextLine(ChildOnTerminal& child)
{
    if (!child.waitForPauseEnd() || !child.handedBack())
        return false;
    child.type("next\n");
    return true;
}

TEST(PauseOnTerminal, TakesOneKeyAndWhatCameWithIt)
{
    const Key keys[] = {
        {"letter", "k"},
        {"Enter", "\r"},
        {"arrow", "\033[A"},
        {"arrow in application mode", "\033OA"},
        {"F1", "\033OP"},
        {"F5", "\033[15~"},
        {"Ctrl-Right", "\033[1;5C"},
        {"F1 on the Linux console", "\033[[A"},
        {"Alt-arrow", "\033\033[A"},
        {"Alt-x", "\033x"},
        {"accented letter", "\xC3\xA8"},
        {"euro sign", "\xE2\x82\xAC"},
        {"emoji", "\xF0\x9F\x98\x80"},
        {"key of a kind we do not know", "\033_unknown\033\\"},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        ChildOnTerminal child;
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        // The rest of a paste comes in the same burst as the key.
        child.type(std::string(key.bytes) + "ate\n");
        ASSERT_TRUE(typedNextLine(child)) << child.shown;

        EXPECT_EQ(child.report(), "same:next");
        // Neither the key nor the rest of the burst is echoed.
        EXPECT_EQ(child.shown.substr(child.shown.find(request)),
            request + "\r\nnext\r\nreport:same:next\r\n");
    }
}

// Over a slow link a key's bytes may come apart, further than a paste's.
TEST(PauseOnTerminal, TakesAKeyWhoseBytesComeApartAsOne)
{
    const Key keys[] = {
        {"arrow", "\033[A"},
        {"accented letter", "\xC3\xA8"},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        ChildOnTerminal child;
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        const std::string bytes = key.bytes;
        child.type(bytes.substr(0, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds{70});
        child.type(bytes.substr(1));
        ASSERT_TRUE(typedNextLine(child)) << child.shown;

        EXPECT_EQ(child.report(), "same:next");
    }
}

TEST(PauseOnTerminal, EscapeAloneIsAKeyOnceNothingFollowsIt)
{
    ChildOnTerminal child;
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("\033");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;

    EXPECT_EQ(child.report(), "same:next");
}

TEST(PauseOnTerminal, DiscardsWhatWasTypedBeforeTheRequest)
{
    ChildOnTerminal child("early\n");
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    // Taken for the key, the early line would end the pause at once, well
    // within this; so would the rest of it, dropped as a paste.
    EXPECT_TRUE(child.showsNothingMoreFor(std::chrono::milliseconds{300})) << child.shown;
    child.type("k");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;

    EXPECT_EQ(child.report(), "same:next");
}

// Non-blocking, the pause waits for its key in a call of its own.
TEST(PauseOnTerminal, ResumesItsWaitAfterAnInterruptingSignal)
{
    for (const Input input : {Input::blocking, Input::nonBlocking}) {
        SCOPED_TRACE(input == Input::blocking ? "blocking" : "non-blocking");
        ChildOnTerminal child("", pauseAndReport, input);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        child.signal(SIGUSR1);
        ASSERT_TRUE(child.waitFor("[signal]")) << child.shown;
        child.type("k");
        ASSERT_TRUE(typedNextLine(child)) << child.shown;

        EXPECT_EQ(child.report(), "same:next");
    }
}

// That it waits at all shows in whole runs, where there is no burst to
// blur the timing.
TEST(PauseOnTerminal, TakesItsKeyOnANonBlockingTerminalAndLeavesItSo)
{
    ChildOnTerminal child("", pauseAndReport, Input::nonBlocking);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("k");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;

    EXPECT_EQ(child.report(), "same:next");
    EXPECT_TRUE(child.inputStillNonBlocking());
}

TEST(PauseOnTerminal, SignalThatEndsTheRunLeavesTheTerminalAsFound)
{
    struct Ending {
        const char* how;
        int signal;
        const char* typed; // what the user types to send it, or nothing for kill
        Input input;
    };
    const Ending endings[] = {
        {"Ctrl-C", SIGINT, "\003", Input::blocking},
        {"Ctrl-\\", SIGQUIT, "\034", Input::blocking},
        {"SIGTERM", SIGTERM, nullptr, Input::blocking},
        {"hang-up", SIGHUP, nullptr, Input::blocking},
        {"Ctrl-C on a non-blocking terminal", SIGINT, "\003", Input::nonBlocking},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        ChildOnTerminal child("", pauseAndReport, ending.input);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;
        ASSERT_FALSE(child.modeAsFound()) << "the pause should have changed the terminal";

        if (ending.typed != nullptr)
            child.type(ending.typed);
        else
            child.signal(ending.signal);
        ASSERT_NO_FATAL_FAILURE(expectEndedBy(child, ending.signal));
        if (ending.input == Input::nonBlocking) {
            EXPECT_TRUE(child.inputStillNonBlocking());
        }
    }
}

// A crash at a pause gives the terminal back, and stays that crash.
TEST(PauseOnTerminal, CrashAtAPauseLeavesTheTerminalAsFound)
{
    struct Crashing {
        const char* how;
        int signal;
        Crash crash;
    };
    const Crashing crashes[] = {
        {"a write to an address never mapped", SIGSEGV, writeToNowhere},
        {"a bus error", SIGBUS, [] { std::raise(SIGBUS); }},
        {"a floating-point error", SIGFPE, [] { std::raise(SIGFPE); }},
        {"an illegal instruction", SIGILL, [] { std::raise(SIGILL); }},
        {"abort", SIGABRT, std::abort},
        {"std::terminate", SIGABRT, std::terminate},
    };
    for (const auto& crashing : crashes) {
        SCOPED_TRACE(crashing.how);
        ChildOnTerminal child("", [&] { return pauseThatCrashes(crashing.crash); });
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        ASSERT_NO_FATAL_FAILURE(expectEndedBy(child, crashing.signal));
    }
}

TEST(PauseOnTerminal, BrokenPipeAtAPauseLeavesTheTerminalAsFound)
{
    ChildOnTerminal child("", pauseIntoABrokenPipe);
    ASSERT_TRUE(child.waitFor("going\r\n")) << child.shown;

    ASSERT_NO_FATAL_FAILURE(expectEndedBy(child, SIGPIPE));
}

// The pause sets and puts back what each of these signals does, with one
// call to look and one to set each.
constexpr int handledSignals = std::size(endingSignals) + 1;
constexpr int handlersSet = 2 * handledSignals;

// A signal that ends the run, or a stop, sent to the job at each step of
// entering key mode, of dropping the rest of a key, and of handing the
// terminal back: the terminal is as found after the signal, or while the
// job is stopped; after fg the request shows once, and the key typed after
// it is taken.
TEST(PauseOnTerminal, SignalAtEachStepLeavesTheTerminalAsFound)
{
    const Window windows[] = {
        {"as it reads how the terminal is", Call::tcgetattr, 1, false},
        {"as it sets its first handler", Call::sigaction, 2, false},
        {"as it sets its last handler", Call::sigaction, handlersSet, false},
        {"as it enters key mode", Call::tcsetattr, 1, false},
        {"as it shows its request", Call::write, 1, false},
        {"as it waits for the rest of the key", Call::poll, 1, true},
        {"as it waits for the burst to end", Call::poll, 2, true},
        {"as it gives the terminal back", Call::tcsetattr, 2, true},
        {"as it puts back its first handler", Call::sigaction, handlersSet + 1, true},
        {"as it puts back its last handler", Call::sigaction, handlersSet + handledSignals, true},
    };
    for (const auto& window : windows) {
        for (const int signal : {SIGINT, SIGTSTP}) {
            SCOPED_TRACE(std::string(window.where) + ", " + signalName(signal));
            ChildOnTerminal child(
                "", [&] { return runAJob([&] { return pauseSignalledAt(window, signal); }); });
            if (window.afterTheKey) {
                ASSERT_TRUE(child.waitForRequest()) << child.shown;
                child.type("\033[A"); // an arrow: a key with a rest to drop
            }
            if (signal != SIGTSTP) {
                const std::string parent = child.lineAfter("parent:");
                EXPECT_NE(parent.find("program ended by signal 2"), std::string::npos) << parent;
                child.exitStatus();
                EXPECT_TRUE(child.modeAsFound());
                continue;
            }
            ASSERT_TRUE(child.waitFor("job stopped\r\n")) << child.shown;
            if (!window.afterTheKey) {
                ASSERT_TRUE(child.waitFor(request, child.shown.find("job stopped\r\n")))
                    << child.shown;
                child.type("k");
            }
            ASSERT_TRUE(child.waitFor("handed back\r\n")) << child.shown;
            EXPECT_TRUE(child.modeAsFound());
            child.type("next\n");
            EXPECT_EQ(child.report(), "same:next");
            EXPECT_EQ(timesShown(child.shown, request), 1) << child.shown;
        }
    }
}

// Under sh -c, or a script that goes on afterwards, a stop sent to the job
// from outside may let the shell take the terminal back before the program
// has given it back: the mode the shell sets is its own, even where it is
// exactly the pause's own.
TEST(PauseOnTerminal, StoppedAfterTheShellTookTheTerminalItLeavesTheShellsModeAndResumes)
{
    for (const auto& editor : lineEditors) {
        SCOPED_TRACE(editor.shell);
        ChildOnTerminal child("", [&] { return pauseStoppedAfterTheShellTookTheTerminal(editor); });

        EXPECT_EQ(child.lineAfter("job:"), "stopped by TSTP, the shell's mode kept");
        ASSERT_TRUE(child.waitFor("\r" + request)) << child.shown;
        const std::size_t resumed = child.shown.find("\r" + request);
        child.type("k");
        ASSERT_TRUE(child.waitFor("\r\n", resumed) && child.handedBack()) << child.shown;
        child.type("next\n");
        EXPECT_EQ(child.report(), "same:next");
    }
}

// A signal, as the user types it or as another program sends it.
struct Signalling {
    const char* how;
    int signal;
    const char* typed; // what the user types to send it, or nothing for kill
};

void send(ChildOnTerminal& child, const Signalling& signalling)
{
    if (signalling.typed != nullptr)
        child.type(signalling.typed);
    else
        child.signal(signalling.signal);
}

// What one signal did before is put back for it alone.
TEST(PauseOnTerminal, CtrlCEndsTheRunWhereOnlyHangUpsAreIgnored)
{
    ChildOnTerminal child("", pauseUnderNohup);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("\003ate\n");
    ASSERT_NO_FATAL_FAILURE(expectEndedBy(child, SIGINT));
}

TEST(PauseOnTerminal, SignalsIgnoredWhenItStartedStayIgnored)
{
    const Signalling ignored[] = {
        {"Ctrl-C", SIGINT, "\003"},
        {"Ctrl-\\", SIGQUIT, "\034"},
        {"hang-up", SIGHUP, nullptr},
    };
    for (const auto& one : ignored) {
        SCOPED_TRACE(one.how);
        ChildOnTerminal child("", pauseWithEndingSignalsIgnored);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        send(child, one);
        child.type("k");
        ASSERT_TRUE(typedNextLine(child)) << child.shown;

        EXPECT_EQ(child.report(), "same:next");
    }
}

// A paste as it comes over a slow link: a few bytes at a time, each some
// milliseconds after the last, well within a burst.
void typeInPieces(ChildOnTerminal& child, const std::string& text)
{
    constexpr std::size_t piece = 4;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        child.type(text.substr(at, piece));
    }
}

// Longer than a burst lasts: its rest comes after the next request would
// be shown, if the pause did not wait for it.
const std::string longPaste = "ate, una riga incollata e poi un'altra, e un'altra ancora\n";

struct Typing {
    const char* what;
    void (*type)(ChildOnTerminal&);
};

const Typing keysAndTheirRest[] = {
    {"a paste in one burst", [](ChildOnTerminal& child) { child.type("kate\n"); }},
    {"a paste over a slow link",
        [](ChildOnTerminal& child) { typeInPieces(child, "k" + longPaste); }},
    {"a key whose rest lags",
        [](ChildOnTerminal& child) {
            child.type("\033[");
            std::this_thread::sleep_for(std::chrono::milliseconds{70});
            child.type("A");
        }},
    {"Escape alone", [](ChildOnTerminal& child) { child.type("\033"); }},
};

TEST(PauseOnTerminal, TheRestOfAKeyIsNeitherShownNorTakenForTheNextKey)
{
    for (const auto& typing : keysAndTheirRest) {
        SCOPED_TRACE(typing.what);
        ChildOnTerminal child("", twoPausesAndReport);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        typing.type(child);
        const std::size_t second = child.shown.find(request) + request.size();
        ASSERT_TRUE(child.waitFor(request, second)) << child.shown;
        // Taken for the key, a rest would end the second pause at once.
        EXPECT_TRUE(child.stillWaitsAtItsRequest()) << child.shown;
        child.type("k");
        ASSERT_TRUE(typedNextLine(child)) << child.shown;

        EXPECT_EQ(child.report(), "same:next");
        EXPECT_EQ(child.shown.substr(child.shown.find(request)),
            request + "\r\nscreen 2\r\n" + request + "\r\nnext\r\nreport:same:next\r\n");
    }
}

TEST(PauseOnTerminal, TheRestOfAKeyAtTheLastPauseDoesNotReachTheShell)
{
    for (const auto& typing : keysAndTheirRest) {
        SCOPED_TRACE(typing.what);
        ChildOnTerminal child;
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        typing.type(child);
        ASSERT_TRUE(typedNextLine(child)) << child.shown;

        EXPECT_EQ(child.report(), "same:next");
        EXPECT_EQ(child.shown.substr(child.shown.find(request)),
            request + "\r\nnext\r\nreport:same:next\r\n");
    }
}

// Between a key and the next request, and at the end of the run, the
// pause is still dropping the rest of the key while a paste goes on.
enum class Moment { beforeTheNextRequest, atTheEnd };

bool stillDroppingTheRest(ChildOnTerminal& child, Moment moment)
{
    child.takeWhatIsShown();
    if (moment == Moment::atTheEnd)
        return !child.modeAsFound();
    const std::size_t next = child.shown.find("screen 2\r\n");
    return next != std::string::npos && child.shown.find(request, next) == std::string::npos;
}

TEST(PauseOnTerminal, SignalWhileTheRestIsDroppedLeavesTheTerminalAsFound)
{
    const Signalling endings[] = {
        {"Ctrl-C", SIGINT, "\003"},
        {"Ctrl-\\", SIGQUIT, "\034"},
        {"SIGTERM", SIGTERM, nullptr},
        {"hang-up", SIGHUP, nullptr},
    };
    for (const Moment moment : {Moment::beforeTheNextRequest, Moment::atTheEnd}) {
        for (const auto& ending : endings) {
            SCOPED_TRACE(ending.how + std::string(moment == Moment::atTheEnd ? " at the end" : ""));
            ChildOnTerminal child(
                "", moment == Moment::atTheEnd ? pauseAndReport : twoPausesAndReport);
            ASSERT_TRUE(child.waitForRequest()) << child.shown;

            typeInPieces(child, "k" + longPaste.substr(0, 16));
            ASSERT_TRUE(stillDroppingTheRest(child, moment)) << child.shown;
            // A typed one comes in the middle of the paste.
            if (ending.typed != nullptr)
                typeInPieces(child, ending.typed + longPaste);
            else
                child.signal(ending.signal);
            ASSERT_NO_FATAL_FAILURE(expectEndedBy(child, ending.signal));
        }
    }
}

// Where it cannot stop (its process group has no shell to take it back),
// a SIGTSTP that another program sends changes nothing: the terminal goes
// on in key mode, and the rest of the paste is not echoed.
TEST(PauseOnTerminal, SigtstpThatCannotStopItLeavesTheTerminalInKeyMode)
{
    ChildOnTerminal child("", twoPausesAndReport);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    typeInPieces(child, "k" + longPaste.substr(0, 16));
    ASSERT_TRUE(stillDroppingTheRest(child, Moment::beforeTheNextRequest)) << child.shown;
    child.signal(SIGTSTP);
    typeInPieces(child, longPaste);
    const std::size_t second = child.shown.find("screen 2");
    ASSERT_TRUE(child.waitFor(request, second)) << child.shown;
    child.type("k");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;

    EXPECT_EQ(child.report(), "same:next");
    EXPECT_EQ(
        child.shown.substr(second), "screen 2\r\n" + request + "\r\nnext\r\nreport:same:next\r\n");
}

TEST(PauseOnTerminal, StoppedWhileTheRestIsDroppedItGoesOnAfterFg)
{
    for (const Moment moment : {Moment::beforeTheNextRequest, Moment::atTheEnd}) {
        SCOPED_TRACE(moment == Moment::atTheEnd ? "at the end" : "before the next request");
        ChildOnTerminal child(
            "", moment == Moment::atTheEnd ? inAJob<pauseAndReport> : inAJob<twoPausesAndReport>);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        typeInPieces(child, "k" + longPaste.substr(0, 16));
        ASSERT_TRUE(stillDroppingTheRest(child, moment)) << child.shown;
        typeInPieces(child, "\032" + longPaste); // Ctrl-Z
        ASSERT_TRUE(child.waitFor("job stopped\r\n")) << child.shown;
        if (moment == Moment::beforeTheNextRequest) {
            ASSERT_TRUE(child.waitFor(request, child.shown.find("job stopped"))) << child.shown;
            child.type("k");
        }
        ASSERT_TRUE(child.handedBack()) << child.shown;
        child.type("next\n");

        EXPECT_EQ(child.report(), "same:next");
        EXPECT_EQ(child.lineAfter("parent:"), "saw it as found, program ended with 0");
    }
}

// Stopped once the terminal is back as found, the run does not take it up
// again after fg: it has ended.
TEST(PauseOnTerminal, StoppedAsItHandsTheTerminalBackItLeavesItAsFound)
{
    ChildOnTerminal child("", inAJob<pauseStoppedAsItHandsBack>);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("k");
    ASSERT_TRUE(child.waitFor("job stopped\r\n")) << child.shown;
    child.type("next\n");

    EXPECT_EQ(child.report(), "same:next");
    EXPECT_EQ(child.lineAfter("parent:"), "saw it as found, program ended with 0");
}

// Stopped before it has shown its request, the pause shows it once after fg,
// and waits for its key.
TEST(PauseOnTerminal, StoppedAsItShowsItsRequestItShowsItOnceAfterFg)
{
    ChildOnTerminal child("", inAJob<pauseStoppedAsItShowsItsRequest>);
    ASSERT_TRUE(child.waitFor("job stopped\r\n")) << child.shown;
    const std::size_t resumed = child.shown.find("job stopped\r\n") + 13;
    ASSERT_TRUE(child.waitFor(request, resumed)) << child.shown;

    child.type("k");
    ASSERT_TRUE(child.waitFor("\r\n", resumed) && child.handedBack()) << child.shown;
    EXPECT_EQ(child.shown.substr(resumed), request + "\r\n");
    child.type("next\n");

    // Sent from outside, the stop reaches the parent as soon as the program:
    // what the parent saw is a race, and not asked here.
    EXPECT_EQ(child.report(), "same:next");
}

// Typed at a pause, a signal key reaches the whole job, as sh -c makes one:
// the terminal must be back as found before any of it stops or ends, or a
// shell that takes it back at once keeps the pause's mode for its own.

TEST(PauseOnTerminal, SignalKeyGivesTheTerminalBackBeforeTheJobGetsItsSignal)
{
    {
        SCOPED_TRACE("Ctrl-Z, then fg");
        ChildOnTerminal child("", inAJob<pauseTellingItsSignals>);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        // Twice: the pause is ready for Ctrl-Z again after fg.
        std::size_t resumed = 0;
        for (int stop = 0; stop < 2; ++stop) {
            child.type("\032");
            ASSERT_TRUE(child.waitFor("job stopped\r\n", resumed)) << child.shown;
            // After fg the request shows again, on a line of its own.
            resumed = child.shown.find("job stopped\r\n", resumed) + 13;
            ASSERT_TRUE(child.waitFor("\r" + request, resumed)) << child.shown;
        }
        child.type("k");
        ASSERT_TRUE(child.waitFor("\r\n", resumed + request.size()) && child.handedBack())
            << child.shown;
        child.type("next\n");

        EXPECT_EQ(child.report(), "same:next");
        EXPECT_EQ(child.lineAfter("parent:"), "saw it as found, program ended with 0");
        EXPECT_EQ(timesShown(child.shown, "job signalled:as found\r\n"), 2) << child.shown;
        EXPECT_EQ(timesShown(child.shown, "job signalled:in key mode"), 0) << child.shown;
    }
    {
        SCOPED_TRACE("Ctrl-C");
        ChildOnTerminal child("", inAJob<pauseTellingItsSignals>);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        // The rest of a paste goes with it, as the terminal itself drops it.
        child.type("\003ate\n");

        EXPECT_EQ(child.lineAfter("job signalled:"), "as found");
        EXPECT_EQ(child.lineAfter("parent:"), "saw it as found, program ended by signal 2");
        EXPECT_EQ(child.lineAfter("shell got:"), "");
        EXPECT_TRUE(child.modeAsFound());
    }
}

// Ctrl-Z at a pause under sh -c, a script or bash -c: the job's parent
// stops first, and the shell's line editor has taken the terminal and set
// its mode before the program's own stop comes. The terminal went back as
// found before the signal did, and is not touched again.
TEST(PauseOnTerminal, CtrlZInAJobLeavesTheModeTheShellSetAsTheParentStopped)
{
    for (const auto& editor : lineEditors) {
        SCOPED_TRACE(editor.shell);
        ChildOnTerminal child("", [&] {
            Shell shell;
            shell.editor = &editor;
            return runAJob(pauseWhoseParentStopsFirst, shell);
        });
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        child.type("\032");
        EXPECT_EQ(child.lineAfter("job stopped, "), "the shell's mode kept");
        const std::size_t resumed = child.shown.find("job stopped, ");
        ASSERT_TRUE(child.waitFor("\r" + request, resumed)) << child.shown;
        child.type("k");
        ASSERT_TRUE(child.waitFor(request + "\r\n", resumed) && child.handedBack()) << child.shown;
        child.type("next\n");
        EXPECT_EQ(child.report(), "same:next");
    }
}

// With the signal keys turned off (stty -isig), Ctrl-C is a key like any
// other.
int pauseWithoutSignalKeys()
{
    termios mode{};
    ::tcgetattr(STDIN_FILENO, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    return pauseAndReport();
}

TEST(PauseOnTerminal, CtrlCIsAKeyWhereTheSignalKeysAreOff)
{
    ChildOnTerminal child("", pauseWithoutSignalKeys);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("\003");
    ASSERT_TRUE(child.waitForPauseEnd()) << child.shown;
    ASSERT_TRUE(comesTrue([&] { return child.modeWithoutSignalKeys(); })) << child.shown;
    child.type("next\n");

    EXPECT_EQ(child.report(), "same:next");
}

// A key typed after the burst of the last one is over, though sooner than
// a key's rest may lag, is the next pause's key: also after a key whose
// rest lagged, once that rest has come.
TEST(PauseOnTerminal, TheNextKeyCountsOnceTheBurstIsOver)
{
    const Typing lastKeys[] = {
        {"a letter", [](ChildOnTerminal& child) { child.type("k"); }},
        {"an arrow whose rest lagged", keysAndTheirRest[2].type},
    };
    for (const auto& last : lastKeys) {
        SCOPED_TRACE(last.what);
        ChildOnTerminal child("", twoPausesAndReport);
        ASSERT_TRUE(child.waitForRequest()) << child.shown;

        last.type(child);
        std::this_thread::sleep_for(std::chrono::milliseconds{75});
        child.type("j");
        const std::size_t second = child.shown.find(request) + request.size();
        ASSERT_TRUE(child.waitFor(request, second)) << child.shown;
        ASSERT_TRUE(typedNextLine(child)) << child.shown;

        EXPECT_EQ(child.report(), "same:next");
    }
}

TEST(PauseOnTerminal, CtrlZDoesNothingWhereStoppingIsIgnored)
{
    constexpr bool stopIgnored = true;
    ChildOnTerminal child("", inAJob<pauseAndReport, stopIgnored>);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("\032");
    EXPECT_TRUE(child.showsNothingMoreFor(std::chrono::milliseconds{200})) << child.shown;
    child.type("k");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;

    EXPECT_EQ(child.report(), "same:next");
    EXPECT_EQ(child.shown.find("job stopped"), std::string::npos) << child.shown;
}

// With hang-ups ignored, as under nohup, the run ends rather than wait for
// a key that cannot come.
TEST(PauseOnTerminal, EndsWhenItsTerminalHasGoneAway)
{
    ChildOnTerminal child("", pauseWithEndingSignalsIgnored);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.hangUp();
    const int status = child.exitStatus();

    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
}

TEST(PauseOnTerminal, GoesOnWhenItCannotReadItsTerminal)
{
    ChildOnTerminal child("", pauseInTheBackground);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    // Typed for the shell in the foreground while the pauses go on: it must
    // not keep them reading in vain.
    child.type("x");

    EXPECT_TRUE(child.waitFor("ended\r\n")) << child.shown;
}

TEST(PauseOnTerminal, GivesBackATerminalThatIsNotItsControllingTerminal)
{
    ChildOnTerminal child("", pauseOnATerminalItDoesNotControl);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("k");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;

    EXPECT_EQ(child.report(), "same:next");
}

TEST(PauseOnTerminal, PutsBackTheHandlersItFound)
{
    ChildOnTerminal child("", pauseWithHandlersOfItsOwn);
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("k");
    ASSERT_TRUE(typedNextLine(child)) << child.shown;

    EXPECT_EQ(child.report(), "same:next");
}

void nothing() {}

void twoLines() { std::cout << "Title" << '\n' << "Subtitle\n"; }

// Numbers go out a character at a time.
void aRoundOnTheSameLine() { std::cout << "Round " << 1 << '\n' << "Round " << 2 << ", "; }

void textThenAClear()
{
    std::cout << "Old " << std::flush;
    runCommand("cls");
}

// Ctrl-Z at the prompt: the terminal drops what was typed on the line, as
// for any line read, so after fg the prompt shows again, on a line of its
// own, and the number is typed afresh. Only the prompt's line: not what
// stood on the lines before it, nor what was written before a clear.
TEST(LineOnTerminal, AfterCtrlZAndFgThePromptShowsAgain)
{
    struct Before {
        const char* what;
        void (*write)();
        const char* shownAgain;
    };
    const Before befores[] = {
        {"nothing", nothing, "\rLimit: "},
        {"two lines", twoLines, "\rLimit: "},
        {"a clear", textThenAClear, "\rLimit: "},
        {"a number on the line", aRoundOnTheSameLine, "\rRound 2, Limit: "},
    };
    for (const auto& before : befores) {
        SCOPED_TRACE(before.what);
        ChildOnTerminal child(
            "", [&] { return runAJob([&] { return askAndReport(before.write); }); });
        ASSERT_TRUE(child.waitFor("Limit: ")) << child.shown;
        child.type("2");
        ASSERT_TRUE(child.waitFor("Limit: 2")) << child.shown;

        child.type("\032");
        ASSERT_TRUE(child.waitFor("job stopped\r\n")) << child.shown;
        const std::size_t resumed = child.shown.find("job stopped\r\n") + 13;
        ASSERT_TRUE(child.waitFor("Limit: ", resumed)) << child.shown;
        child.type("5\n");

        EXPECT_EQ(child.lineAfter("read:"), "5");
        const std::size_t typed = child.shown.find('5', resumed);
        EXPECT_EQ(child.shown.substr(resumed, typed - resumed), before.shownAgain);
    }
}

// After bg the prompt does not show while the job is in the background;
// the read stops it there, and after fg the prompt shows once.
TEST(LineOnTerminal, AfterCtrlZAndBgThePromptShowsAtFg)
{
    ChildOnTerminal child("", [] {
        Shell shell;
        shell.bgFirst = true;
        return runAJob([] { return askAndReport(nothing); }, shell);
    });
    ASSERT_TRUE(child.waitFor("Limit: ")) << child.shown;

    child.type("\032");
    ASSERT_TRUE(child.waitFor("job stopped\r\n")) << child.shown;
    const std::size_t resumed = child.shown.find("job stopped\r\n") + 13;
    ASSERT_TRUE(child.waitFor("Limit: ", resumed)) << child.shown;
    child.type("5\n");

    EXPECT_EQ(child.lineAfter("read:"), "5");
    const std::size_t typed = child.shown.find('5', resumed);
    EXPECT_EQ(
        child.shown.substr(resumed, typed - resumed), "job stopped in the background\r\n\rLimit: ");
}

// The prompt, the limit and the first pause, as the first screen runs them.
int askThenPauseAndReport()
{
    rememberWhatIsFound();
    std::atexit(reportAtTheEnd);
    std::cout << "Limit: ";
    int limit = 0;
    consoleInput() >> limit;
    runCommand("pause");
    std::exit(0);
}

// Once the limit is read, a stop at the pause shows the request again, and
// nothing of the prompt.
TEST(LineOnTerminal, OnceTheLimitIsReadCtrlZAtThePauseShowsOnlyTheRequestAgain)
{
    ChildOnTerminal child("", inAJob<askThenPauseAndReport>);
    ASSERT_TRUE(child.waitFor("Limit: ")) << child.shown;
    child.type("25\n");
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("\032");
    ASSERT_TRUE(child.waitFor("job stopped\r\n")) << child.shown;
    const std::size_t resumed = child.shown.find("job stopped\r\n") + 13;
    ASSERT_TRUE(child.waitFor(request, resumed)) << child.shown;
    child.type("k");
    ASSERT_TRUE(child.waitFor(request + "\r\n", resumed) && child.handedBack()) << child.shown;
    child.type("next\n");

    EXPECT_EQ(child.report(), "same:next");
    EXPECT_EQ(child.shown.substr(resumed, request.size() + 3), "\r" + request + "\r\n");
}

TEST(ClearOnTerminal, WritesTheClearingSequences)
{
    ChildOnTerminal child("", clearAndMark);

    ASSERT_TRUE(child.waitFor("|done")) << child.shown;

    EXPECT_EQ(child.shown, "\033[H\033[2J\033[3J|done");
}

// Standard input and output swapped for pipes, inside this process.
class OnPipes : public testing::Test {
protected:
    void SetUp() override
    {
        // The pause runs in this process: one that never returns ends the
        // tests by the alarm's signal, well within CTest's timeout.
        ::alarm(static_cast<unsigned>(bound.count()));
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::pipe(output), 0);
        savedIn = ::dup(STDIN_FILENO);
        savedOut = ::dup(STDOUT_FILENO);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
    }

    void TearDown() override
    {
        ::alarm(0);
        restore();
        for (const int fd : {input[0], input[1], output[0], output[1], savedIn, savedOut})
            ::close(fd);
    }

    // Output left non-blocking by another program, and full: a reader that
    // has fallen behind, or a terminal stopped by Ctrl-S. Gives how much it
    // took to fill it.
    std::size_t fillNonBlockingOutput()
    {
        ::fcntl(output[1], F_SETFL, ::fcntl(output[1], F_GETFL) | O_NONBLOCK);
        const std::string block(4096, '.');
        std::size_t filled = 0;
        for (;;) {
            const ssize_t written = ::write(output[1], block.data(), block.size());
            if (written <= 0)
                break;
            filled += static_cast<std::size_t>(written);
        }
        return filled;
    }

    // Reads the output as it comes until it holds size bytes, within the bound.
    std::string readOutput(std::size_t size) const
    {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        char buffer[4096];
        pollfd ready{output[0], POLLIN, 0};
        while (bytes.size() < size && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t got = ::read(output[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    void setInputNonBlocking() const
    {
        ::fcntl(input[0], F_SETFL, ::fcntl(input[0], F_GETFL) | O_NONBLOCK);
    }

    void closeInputsWriteEnd()
    {
        ::close(input[1]);
        input[1] = -1;
    }

    void feed(const std::string& bytes, bool thenEnd)
    {
        writeAll(input[1], bytes);
        if (thenEnd)
            closeInputsWriteEnd();
    }

    // Puts the standard descriptors back, so that failures can be reported,
    // and gives what was written and what is left to read.
    std::pair<std::string, std::string> finish()
    {
        restore();
        return {whatIsThereToRead(output[0]), whatIsThereToRead(input[0])};
    }

private:
    void restore() const
    {
        ::dup2(savedIn, STDIN_FILENO);
        ::dup2(savedOut, STDOUT_FILENO);
    }

    int input[2]{-1, -1};
    int output[2]{-1, -1};
    int savedIn = -1;
    int savedOut = -1;
};

TEST_F(OnPipes, PauseTakesExactlyOneByte)
{
    feed("\xC3\xA8rest", false);

    runCommand("pause");

    EXPECT_EQ(finish(), std::make_pair(request + "\n", std::string("\xA8rest")));
}

// Whether the process comes to wait in a call, or ends, within the bound.
bool comesToRest(pid_t process)
{
    return comesTrue([process] { return atRest(process); });
}

TEST_F(OnPipes, PauseWaitsForAFullNonBlockingOutputToTakeItsRequest)
{
    if (!std::filesystem::exists("/proc/self/stat"))
        GTEST_SKIP() << "no /proc to tell whether the pause waits";
    feed("k", false);
    const std::size_t filled = fillNonBlockingOutput();
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(static_cast<unsigned>(bound.count())); // it must not outlive the test
        runCommand("pause");
        ::_exit(0);
    }
    // Its write has been tried by then, and a pause that gave up on it has
    // gone on to take its key and end.
    EXPECT_TRUE(comesToRest(child));

    const std::string shown = readOutput(filled + request.size() + 1);
    ::kill(child, SIGKILL); // it has ended, if it works
    ::waitpid(child, nullptr, 0);

    ASSERT_GE(shown.size(), filled);
    EXPECT_EQ(shown.substr(filled), request + "\n");
}

// One pause, while standard output takes its writes as set.
void pauseWithOutputSet(volatile std::sig_atomic_t& setting, int value)
{
    setting = value;
    runCommand("pause");
    setting = 0;
}

TEST_F(OnPipes, PauseWritesAllOfARequestTakenInPart)
{
    feed("k", false);
    pauseWithOutputSet(writesTakenInPart, 1);
    EXPECT_EQ(finish().first, request + "\n");
}

// There is no one to tell: the pause still takes its key.
TEST_F(OnPipes, PauseGoesOnWhenItsWritesFail)
{
    feed("kept", false);
    pauseWithOutputSet(writesFailing, 1);
    EXPECT_EQ(finish(), std::make_pair(std::string(), std::string("ept")));
}

// As a program started with its input closed finds it: no key can come.
TEST_F(OnPipes, PauseGoesOnWithoutAnyInput)
{
    ::close(STDIN_FILENO);
    runCommand("pause");
    EXPECT_EQ(finish().first, request + "\n");
}

TEST_F(OnPipes, PauseWritesAgainWhenSignalsInterruptedItsWrites)
{
    feed("k", false);
    pauseWithOutputSet(writesInterrupted, 2);
    EXPECT_EQ(finish().first, request + "\n");
}

// What is not a terminal has no keys of many bytes and no pastes: one byte
// for each pause, however the bytes come.
TEST_F(OnPipes, EachPauseTakesOneByteOfWhatCameAtOnce)
{
    feed("abc", false);

    runCommand("pause");
    runCommand("pause");

    EXPECT_EQ(finish(), std::make_pair(request + "\n" + request + "\n", std::string("c")));
}

// The limit's read: a number that ends with the input, with no line end.
TEST_F(OnPipes, InputEndingRightAfterANumberGivesThatNumber)
{
    feed("25", true);

    std::istream& console = consoleInput();
    console.clear();
    int limit = 0;
    console >> limit;
    const bool ended = console.eof();
    console.clear();

    EXPECT_EQ(limit, 25);
    EXPECT_TRUE(ended);
}

TEST_F(OnPipes, PauseReturnsAtOnceAtEndOfInput)
{
    feed("", true);

    runCommand("pause");

    EXPECT_EQ(finish().first, request + "\n");
}

// Waited on while empty, then closed: end of input, which is no wait.
TEST_F(OnPipes, PauseOnANonBlockingInputGoesOnWhenItEnds)
{
    if (!std::filesystem::exists("/proc/self/stat"))
        GTEST_SKIP() << "no /proc to tell when the pause waits";
    setInputNonBlocking();
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(static_cast<unsigned>(bound.count())); // it must not outlive the test
        closeInputsWriteEnd();
        runCommand("pause");
        ::_exit(0);
    }
    ASSERT_TRUE(comesToRest(child));
    closeInputsWriteEnd();
    const std::string shown = readOutput(request.size() + 1);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(shown, request + "\n");
}

TEST_F(OnPipes, ClearWritesNothing)
{
    feed("untouched", false);

    runCommand("cls");

    EXPECT_EQ(finish(), std::make_pair(std::string(), std::string("untouched")));
}

TEST_F(OnPipes, AnyOtherCommandDoesNothing)
{
    feed("untouched", false);

    for (const char* line : {"", "dir", "pause ", "cls /q", "PAUSE", "echo hello"})
        runCommand(line);

    EXPECT_EQ(finish(), std::make_pair(std::string(), std::string("untouched")));
}

} // namespace
