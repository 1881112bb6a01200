// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

// What the tests of the POSIX console commands stand on: the C library
// calls that they stand in front of, a child on a pseudo-terminal of its
// own, the shells and jobs it runs in, and what the tests wait with.

#include "guarded_signals.hpp"
#include "keys.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

inline const std::string request = texts::request;
constexpr std::chrono::seconds bound{15};

// ---- The replaced C library calls (pause_harness.cpp), as a test sets them.

// Standard output as some pipes and terminals take it: a byte at a time,
// not at all when a signal comes first, or never, as a terminal that has
// gone away; or a stop that comes as it is written to.
extern volatile std::sig_atomic_t writesTakenInPart;
extern volatile std::sig_atomic_t writesInterrupted; // how many writes in turn
extern volatile std::sig_atomic_t writesFailing;
// How many waits with an end in turn (as for the rest of a key) a signal
// cuts short, as any handled signal may.
extern volatile std::sig_atomic_t timedWaitsInterrupted;
extern volatile std::sig_atomic_t stopAtTheNextWrite;
// Ctrl-Z at the next change of the signal mask: when the run at its end has
// given the terminal back, and has yet to put back what the signals did.
extern volatile std::sig_atomic_t stopAtTheNextMaskSet;
using Crash = void (*)();
extern Crash crashAfterTheNextWrite;

// A signal to the job just before one call that the pause makes, the nth of
// its kind since a test armed it: the windows of entering key mode, of the
// drop and of handing the terminal back, one call at a time. A kind takes in
// only the calls that do one thing, so that a call made for another thing
// moves no window.
enum class Call {
    tcgetattr,
    handlerSet, // sigaction setting what the signal `of` does
    keyModeSet, // tcsetattr turning canonical input off
    keyModeEntered, // the same, once it has returned
    lineModeSet, // tcsetattr turning it on, as the pause found it
    waitWithoutEnd, // poll without a timeout, as for a key
    waitWithAnEnd, // poll with one, as for the rest of a key
    write, // to standard output
};
void signalAtTheCall(Call call, int nth, int signal, int of = 0);

// How often the terminal has been set to canonical input, as the pause
// finds it and gives it back, in this process.
extern volatile std::sig_atomic_t lineModeSets;

// The signals that the program sends its own job: each tells, before it
// goes, whether the terminal was as the job found it by then.
extern volatile std::sig_atomic_t jobTellsItsSignals;
// Ctrl-Z, as it comes when the job's parent is the first to stop: only once
// its shell has taken the terminal and set a mode of its own.
extern volatile std::sig_atomic_t parentStopsFirst;
// The shell takes the terminal back just before the next line-mode set,
// after the program has found it still its own, as a shell may once the
// job's parent has stopped.
extern volatile std::sig_atomic_t shellTakesTheTerminalAsItGoesBack;
// Where the clear would load the terminal library, it finds none.
extern volatile std::sig_atomic_t terminalLibraryMissing;
// The file name dlopen was last given in this process, as the clear names
// the terminal library.
extern std::string libraryAskedFor;

// ---- What the child programs share.

bool sameMode(const termios& a, const termios& b);
void writeAll(int fd, const std::string& bytes);

// Writes "[signal]"; no SA_RESTART, so the pause's read is interrupted.
extern "C" void onUser1(int signal);

// Before the first pause: what the terminal, its file status flags and the
// signals are; at exit, reportAtTheEnd says whether they are as found, and
// the next line typed, as "report:same:LINE" or "report:changed:LINE".
void rememberWhatIsFound();
void reportAtTheEnd();

// Pauses with a screen of text before each but the first, as the program
// runs them, then the report.
int pausesAndReport(int pauses);
int pauseAndReport();
int twoPausesAndReport();

// Standard output through a pipe to a copier that writes to the terminal,
// in the program's job, as in `estrazione | cat`: the program's reads, and
// what tells who holds the terminal, stay on standard input.
int throughAPipe(const std::function<int()>& programMain);
int pauseAndReportThroughAPipe();

// As under nohup, or after a shell's trap '' that the user set.
int pauseWithEndingSignalsIgnored();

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

// Whether the process waits in a call or has ended, by Linux's process
// state; without /proc, as if it did.
bool asleepInACallOrEnded(pid_t process);
std::string signalName(int signal);

// Writes to the pipe, made non-blocking, until it has no room left, as
// behind a reader that has fallen behind; gives how much that took. The
// pipe stays non-blocking.
std::size_t fillUntilNoRoom(int pipeEnd);

// What is there to read from the file by now, without waiting: what a shell
// would read once a job has ended, or what a pause left unread.
std::string whatIsThereToRead(int fd);

// ---- The simulated shells and jobs.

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
// The editor's mode, from the mode the terminal was found in.
termios modeOf(const LineEditor& editor, const termios& found);

// A job as sh -c makes one: the program and a parent that waits for it, in a
// process group of their own, and the shell, here, outside it. The parent
// tells, for each signal that reaches it, whether the terminal was as found
// by then ("parent:..."); the shell answers each stop of the job with fg
// ("job stopped"), and tells what it read once the job ended ("shell
// got:..."). How the shell runs the job:
// - stopIgnored: the whole job ignores SIGTSTP, as under a shell without
//   job control;
// - editor: the shell takes the terminal as soon as the parent stops, as
//   shells do, and its line editor sets its mode at once; it tells whether
//   that mode was kept while the job stopped;
// - bgFirst: the first stop is answered with bg, and fg comes once the
//   program stops again as it reads from the background.
struct Shell {
    bool stopIgnored = false;
    const LineEditor* editor = nullptr;
    bool bgFirst = false;
};
int runAJob(const std::function<int()>& programMain, Shell shell = {});
std::function<int()> inAJob(int (*programMain)(), Shell shell = {});

// What the shell says as it answers a stop of the job.
inline const std::string jobStopped = "job stopped\r\n";

// As a shell starts a program in the foreground: in a process group of its
// own that holds the terminal, with SIGTTOU ignored here to move the
// foreground at will. The program's process.
pid_t startInTheForeground(const std::function<int()>& programMain);

// The shell's part, when a stop from outside reaches a parent in the
// program's job before the program: the shell takes the terminal back and
// the editor sets its mode before the program's stop handler has run, and
// later gives the terminal back with fg. Reports each stop ("job:...") and
// whether the editor's mode stayed while the program was stopped.
int pauseStoppedAfterTheShellTookTheTerminal(
    const LineEditor& editor, int (*programMain)() = pauseAndReport);

// ---- The child on a pseudo-terminal.

enum class Input { blocking, nonBlocking };

// A child on a pseudo-terminal of its own, as its controlling terminal,
// driven from the master side. By default it pauses and reports.
class ChildOnTerminal {
public:
    explicit ChildOnTerminal(const std::string& typeahead = "",
        const std::function<int()>& childMain = pauseAndReport, Input input = Input::blocking);
    ChildOnTerminal(const ChildOnTerminal&) = delete;
    ChildOnTerminal& operator=(const ChildOnTerminal&) = delete;
    // With the child goes all it started: its terminal is theirs too.
    ~ChildOnTerminal();

    // Reads what the child shows until text has appeared after position from,
    // or the child has gone, or the bound has passed.
    bool waitFor(const std::string& text, std::size_t from = 0);
    // The same, within a bound of its own, shorter than the child's.
    bool waitFor(const std::string& text, std::size_t from, std::chrono::milliseconds within);
    bool waitForRequest() { return waitFor(request); }
    // The pause's own line end, written once the key has been taken.
    bool waitForPauseEnd() { return waitForRequest() && waitFor("\r\n", shown.find(request)); }
    // Where what is shown goes on after the first text after from.
    std::size_t after(const std::string& text, std::size_t from = 0) const
    {
        return shown.find(text, from) + text.size();
    }

    std::string report() { return lineAfter("report:"); }
    // The rest of the line that begins with mark, once it has been shown.
    std::string lineAfter(const std::string& mark);

    // What the child does not live to read may find the terminal closed.
    void type(const std::string& keys);
    void signal(int number) const;
    // The signal to the job that holds the terminal, as kill sends it to a
    // job from outside.
    void signalTheForegroundJob(int number) const;
    // Whether, within the bound, the terminal's foreground job waits, as a
    // program that has shown its prompt waits to read: a user's key comes
    // later than a test's, and one too early finds it still on its way.
    bool waitsForInput() const;
    // Whether the child is stopped, within the bound.
    bool stopped() const;
    // The kernel function the child sleeps in, as Linux names it in
    // /proc/PID/wchan: "0" while it runs, or where the kernel keeps it to
    // itself; empty without /proc.
    std::string waitChannel() const;
    // The mode the terminal was found in, put back from outside, as a shell
    // puts its own back when it takes the terminal.
    void putTheFoundModeBack() const;
    // The terminal goes away, as when its window is closed.
    void hangUp();

    // The wait status once the child has ended, within the bound; otherwise
    // the child is killed and the status says so.
    int exitStatus();
    // Whether nothing more is shown for the time given.
    bool showsNothingMoreFor(std::chrono::milliseconds quiet);
    bool modeAsFound() const;
    // As found, but for the signal keys, which the child turned off.
    bool modeWithoutSignalKeys() const;
    bool inputStillNonBlocking() const;
    // Whether the terminal's output flows: a mark written to it from
    // outside, as any program there writes, shows within the bound.
    bool outputFlows();
    // The terminal's mode as stty -g -F reads it from outside.
    std::string modeFromOutside() const;
    // Whether the child still waits at the request it showed last: nothing
    // has come after it, nor comes for a while.
    bool stillWaitsAtItsRequest();
    // Takes in what has been shown by now.
    void takeWhatIsShown();
    // Whether the terminal comes back as found, within the bound.
    bool handedBack();

    std::string shown;

private:
    // Takes in what the child shows within the milliseconds; false when
    // nothing came in time or the child's side is closed.
    bool readShownWithin(int milliseconds);

    int master = -1;
    int sharedInput = -1;
    pid_t child = -1;
    termios foundMode{};
    // One bound for everything a test waits for from one child, so that a
    // fault makes it fail within it rather than at each wait in turn.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + bound;
};

// ---- What the tests on a terminal share.

std::size_t timesShown(const std::string& shown, const std::string& text);

// The child ends by the signal, within the bound, and leaves the terminal
// as found.
void expectEndedBy(ChildOnTerminal& child, int signal);

// After the last pause: the next line, typed once the terminal is back as
// it was.
bool typedNextLine(ChildOnTerminal& child);

// At the last pause's request: a key ends it, and the run ends with the
// terminal, its flags and the handlers as found, and the next line typed
// left whole for what reads after.
void expectAKeyEndsItAllAsFound(ChildOnTerminal& child);

// A paste as it comes over a slow link: a few bytes at a time, each some
// milliseconds after the last, well within a burst.
void typeInPieces(ChildOnTerminal& child, const std::string& text);

// Longer than a burst lasts: its rest comes after the next request would
// be shown, if the pause did not wait for it.
inline const std::string longPaste = "ate, una riga incollata e poi un'altra, e un'altra ancora\n";

// Longer than a burst's gap, shorter than a key's rest may lag: what comes
// after it is the next key, or the rest of an unfinished one.
constexpr std::chrono::milliseconds pastABurstWithinAKey{
    (burstGapMilliseconds + keyTailMilliseconds) / 2};
static_assert(pastABurstWithinAKey.count() > burstGapMilliseconds
    && pastABurstWithinAKey.count() < keyTailMilliseconds);

// How keys come, and what comes with them, in turn.
struct Typing {
    const char* what;
    void (*type)(ChildOnTerminal&);
};
extern const Typing keysAndTheirRest[4];
const Typing& aKeyWhoseRestLags();

// Between a key and the next request, and at the end of the run, the
// pause is still dropping the rest of the key while a paste goes on.
enum class Moment { beforeTheNextRequest, atTheEnd };
bool stillDroppingTheRest(ChildOnTerminal& child, Moment moment);

// A loaded machine can hold the test itself back between the pieces it
// types, past the gap that ends a burst or the time a key's rest may lag:
// the pause then rightly takes the paste as over, and a case that needed it
// going on proves nothing. Runs such a case; where it failed and its own
// typing lagged, runs it again, three times at most. The failures of the
// last run stand.
void againWhereTypingLagged(const std::function<void()>& run);
