// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// A line read on a terminal, as the first screen reads its limit, and a stop at its prompt.

#include "pause_harness.hpp"
#include "test_names.hpp"

#include "console.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <tuple>

#include <signal.h> // NOLINT(modernize-deprecated-headers): sigprocmask and kill are POSIX, not in <csignal>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

void nothing() {}

int askAndReportThroughAPipe()
{
    return throughAPipe([] { return askAndReport(nothing); });
}

// Where the prompt goes: to the terminal, or through a pipe.
struct Output {
    const char* what;
    int (*ask)();
};
const std::array<Output, 2> outputs = {{
    {"to the terminal", [] { return askAndReport(nothing); }},
    {"through a pipe", askAndReportThroughAPipe},
}};

void twoLines() { std::cout << "Title" << '\n' << "Subtitle\n"; }

// Numbers go out a character at a time.
void aRoundOnTheSameLine() { std::cout << "Round " << 1 << '\n' << "Round " << 2 << ", "; }

void textThenAClear()
{
    std::cout << "Old " << std::flush;
    runCommand("cls");
}

// Ctrl-Z at the prompt once the job waits there, then the number typed once
// the prompt shows again: what showed from the stop to the number, which
// must be the one read.
std::string shownFromTheStopToTheNumber(ChildOnTerminal& child)
{
    if (!child.waitsForInput())
        return "the job never waits to read; shown: " + child.shown;
    child.type("\032");
    if (!child.waitFor(jobStopped))
        return "no stop; shown: " + child.shown;
    const std::size_t resumed = child.after(jobStopped);
    if (!child.waitFor("Limit: ", resumed))
        return "no prompt after the stop; shown: " + child.shown;
    child.type("5\n");
    EXPECT_EQ(child.lineAfter("read:"), "5");
    return child.shown.substr(resumed, child.shown.find('5', resumed) - resumed);
}

// Ctrl-Z at the prompt: the terminal drops what was typed on the line, as
// for any line read, so after fg the prompt shows again, on a line of its
// own, and the number is typed afresh. Only the prompt's line: not what
// stood on the lines before it, nor what was written before a clear.
struct Before {
    const char* what;
    void (*write)();
    const char* shownAgain;
};
const std::array<Before, 4> befores = {{
    {"nothing", nothing, "\rLimit: "},
    {"two lines", twoLines, "\rLimit: "},
    {"a clear", textThenAClear, "\rLimit: "},
    {"a number on the line", aRoundOnTheSameLine, "\rRound 2, Limit: "},
}};

class LineOnTerminalAfter : public testing::TestWithParam<Before> {};

TEST_P(LineOnTerminalAfter, AfterCtrlZAndFgThePromptShowsAgain)
{
    const Before& before = GetParam();
    ChildOnTerminal child("", [&] { return runAJob([&] { return askAndReport(before.write); }); });
    ASSERT_TRUE(child.waitFor("Limit: ")) << child.shown;
    child.type("2");
    ASSERT_TRUE(child.waitFor("Limit: 2")) << child.shown;

    EXPECT_EQ(shownFromTheStopToTheNumber(child), before.shownAgain);
}

INSTANTIATE_TEST_SUITE_P(
    EachBefore, LineOnTerminalAfter, testing::ValuesIn(befores), NamedByWhat{});

// Ctrl-Z as the prompt goes out, before the read has begun: after fg the
// prompt shows once, on a line of its own.
struct Moment {
    const char* what;
    void (*stop)();
};
void stopJustBeforeTheWrite() { stopAtTheNextWrite = 1; }
void stopJustAfterTheWrite() { stopJustAfterTheNextWrite = 1; }
const std::array<Moment, 2> promptMoments = {{
    {"just before it", stopJustBeforeTheWrite},
    {"just after it", stopJustAfterTheWrite},
}};

class LineOnTerminalAsThePromptGoesOut : public testing::TestWithParam<Moment> {};

TEST_P(LineOnTerminalAsThePromptGoesOut, ACtrlZShowsItOnceAgainAtFg)
{
    void (*const stop)() = GetParam().stop;
    ChildOnTerminal child("", [stop] {
        return runAJob([stop] {
            stop();
            return askAndReport(nothing);
        });
    });
    ASSERT_TRUE(child.waitFor(jobStopped)) << child.shown;
    const std::size_t resumed = child.after(jobStopped);
    ASSERT_TRUE(child.waitFor("Limit: ", resumed) && child.waitsForInput()) << child.shown;

    child.type("5\n");
    EXPECT_EQ(child.lineAfter("read:"), "5");
    // Written again after "\r" where it was out before the stop.
    const std::string shownAgain =
        child.shown.substr(resumed, child.shown.find('5', resumed) - resumed);
    EXPECT_TRUE(shownAgain == "Limit: " || shownAgain == "\rLimit: ") << child.shown;
}

INSTANTIATE_TEST_SUITE_P(
    EachMoment, LineOnTerminalAsThePromptGoesOut, testing::ValuesIn(promptMoments), NamedByWhat{});

// A signal found blocked, as a parent may leave one, stays blocked all
// through the read: one that waits comes only once the caller lets it.
TEST(LineOnTerminal, ASignalFoundBlockedStaysBlocked)
{
    ChildOnTerminal child("", [] {
        sigset_t interrupt{};
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        ::sigprocmask(SIG_BLOCK, &interrupt, nullptr);
        static_cast<void>(::raise(SIGINT));
        const int status = askAndReport(nothing);
        sigset_t blocked{};
        ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
        writeAll(
            STDOUT_FILENO, sigismember(&blocked, SIGINT) == 1 ? "still blocked\n" : "let go\n");
        return status;
    });
    ASSERT_TRUE(child.waitFor("Limit: ") && child.waitsForInput()) << child.shown;
    child.type("5\n");

    EXPECT_EQ(child.lineAfter("read:"), "5");
    EXPECT_TRUE(child.waitFor("still blocked")) << child.shown;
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

    EXPECT_EQ(shownFromTheStopToTheNumber(child),
        told::shown(told::jobStoppedInTheBackground) + "\rLimit: ");
}

// Where the job found stopping ignored, as a shell without job control
// leaves it, Ctrl-Z at the prompt stops nothing: what is typed after it is
// read, and no stop shows.
TEST(LineOnTerminal, CtrlZAtThePromptStopsNothingWhereStoppingIsIgnored)
{
    ChildOnTerminal child("", [] {
        Shell shell;
        shell.stopIgnored = true;
        return runAJob([] { return askAndReport(nothing); }, shell);
    });
    ASSERT_TRUE(child.waitFor("Limit: ") && child.waitsForInput()) << child.shown;

    child.type("\032");
    child.type("5\n");

    EXPECT_EQ(child.lineAfter("read:"), "5") << child.shown;
    EXPECT_EQ(child.shown.find(jobStopped), std::string::npos) << child.shown;
}

// The end of input typed at the prompt after fg (Ctrl-D) ends the read,
// as it does before any stop: the limit is 0.
TEST(LineOnTerminal, AfterCtrlZAndFgTheEndOfInputEndsTheRead)
{
    ChildOnTerminal child("", [] { return runAJob([] { return askAndReport(nothing); }); });
    ASSERT_TRUE(child.waitFor("Limit: ") && child.waitsForInput()) << child.shown;

    child.type("\032");
    ASSERT_TRUE(child.waitFor(jobStopped)) << child.shown;
    ASSERT_TRUE(child.waitFor("\rLimit: ", child.after(jobStopped))) << child.shown;
    child.type("\004");

    EXPECT_EQ(child.lineAfter("read:"), "0");
}

// Once the prompt has shown again after Ctrl-Z and fg, a continue that
// follows no stop writes nothing more: the line shows as typed.
TEST(LineOnTerminal, AfterThePromptShowedAgainAContinueWithoutAStopWritesNothing)
{
    ChildOnTerminal child("", [] { return runAJob([] { return askAndReport(nothing); }); });
    ASSERT_TRUE(child.waitFor("Limit: ") && child.waitsForInput()) << child.shown;
    child.type("\032");
    ASSERT_TRUE(child.waitFor(jobStopped)) << child.shown;
    ASSERT_TRUE(child.waitFor("\rLimit: ", child.after(jobStopped))) << child.shown;
    ASSERT_TRUE(child.waitsForInput()) << child.shown;
    child.type("2");
    ASSERT_TRUE(child.waitFor("\rLimit: 2", child.after(jobStopped))) << child.shown;

    for (int time = 0; time < 2; ++time) {
        child.signalTheForegroundJob(SIGCONT);
        EXPECT_TRUE(child.showsNothingMoreFor(std::chrono::milliseconds{300})) << child.shown;
    }
    child.type("5\n");
    EXPECT_EQ(child.lineAfter("read:"), "25");
}

extern "C" void onContinueOfTheCaller(int /*signal*/) {}

// What a signal does now, in a word.
std::string actionOf(int signal)
{
    struct sigaction action = {};
    ::sigaction(signal, nullptr, &action);
    if (action.sa_handler == SIG_IGN)
        return "ignored";
    return action.sa_handler == SIG_DFL ? "default" : "handled";
}

// The read leaves the stop and the continue as it found them, whichever
// way each was found, the stop ignored as under a shell without job
// control, the continue handled by the program around the read.
struct FoundActions {
    const char* what;
    bool stopIgnored;
    bool continueHandled;
};
const std::array<FoundActions, 4> foundActions = {{
    {"both at their defaults", false, false},
    {"the stop ignored", true, false},
    {"the continue handled", false, true},
    {"the stop ignored and the continue handled", true, true},
}};

class LineOnTerminalLeaves : public testing::TestWithParam<FoundActions> {};

TEST_P(LineOnTerminalLeaves, TheStopAndTheContinueAsFound)
{
    const FoundActions& found = GetParam();
    ChildOnTerminal child("", [&] {
        if (found.stopIgnored)
            setAction(SIGTSTP, SIG_IGN);
        if (found.continueHandled)
            setAction(SIGCONT, onContinueOfTheCaller);
        const int status = askAndReport(nothing);
        writeAll(
            STDOUT_FILENO, "stop:" + actionOf(SIGTSTP) + "\ncontinue:" + actionOf(SIGCONT) + "\n");
        return status;
    });
    ASSERT_TRUE(child.waitFor("Limit: ") && child.waitsForInput()) << child.shown;
    child.type("5\n");

    EXPECT_EQ(child.lineAfter("stop:"), found.stopIgnored ? "ignored" : "default");
    EXPECT_EQ(child.lineAfter("continue:"), found.continueHandled ? "handled" : "default");
}

INSTANTIATE_TEST_SUITE_P(
    EachFound, LineOnTerminalLeaves, testing::ValuesIn(foundActions), NamedByWhat{});

// A shell that takes the terminal back while the program still waits in its
// read at the prompt, as a shell does as soon as the parent of a job made by
// sh -c stops at Ctrl-Z: its editor sets its mode, and the terminal's reply
// to its cursor query comes in (busybox ash asks). Says who got the reply,
// then answers with fg.
int shellTakesTheTerminalFromAWaitingRead(const LineEditor& editor, int (*ask)())
{
    const std::string reply = "\033[3;9R";
    termios found{};
    ::tcgetattr(STDIN_FILENO, &found);
    // Held from before the prompt shows, so that it cannot come too soon.
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &go, nullptr);
    const pid_t program = startInTheForeground([&go, ask] {
        ::sigprocmask(SIG_UNBLOCK, &go, nullptr);
        return ask();
    });
    int signal = 0;
    // Sent once the prompt shows: the program then waits in its read.
    if (::sigwait(&go, &signal) != 0
        || !comesTrue([program] { return asleepInACallOrEnded(program); }))
        return 1;

    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    const termios shells = modeOf(editor, found);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &shells);
    writeAll(STDOUT_FILENO, "shell took the terminal\n");
    // The reply is read by the program, or stops it as it reads from the
    // background.
    int status = 0;
    if (!comesTrue([&] { return ::waitpid(program, &status, WUNTRACED | WNOHANG) == program; }))
        return 1;
    const bool got = whatIsThereToRead(STDIN_FILENO) == reply;
    writeAll(STDOUT_FILENO, got ? "shell got the reply\n" : "shell missed the reply\n");
    if (!WIFSTOPPED(status))
        return 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
    ::tcsetpgrp(STDIN_FILENO, program);
    ::kill(-program, SIGCONT);
    ::waitpid(program, &status, 0);
    return 0;
}

// What the terminal sends once the job has lost it is for the shell, though
// the program's read began while the job had it; after fg the prompt shows
// again and the number is read.
// A shell's line editor, and where the prompt goes.
using EditorAndOutput = std::tuple<LineEditor, Output>;

class LineOnTerminalShellTakes : public testing::TestWithParam<EditorAndOutput> {};

TEST_P(LineOnTerminalShellTakes, WhatComesAfterTheShellTookTheTerminalIsTheShells)
{
    const LineEditor& editor = std::get<0>(GetParam());
    const Output& output = std::get<1>(GetParam());
    ChildOnTerminal child(
        "", [&] { return shellTakesTheTerminalFromAWaitingRead(editor, output.ask); });
    ASSERT_TRUE(child.waitFor("Limit: ")) << child.shown;
    child.signal(SIGUSR2);
    ASSERT_TRUE(child.waitFor("shell took the terminal\r\n")) << child.shown;
    child.type("\033[3;9R");

    ASSERT_TRUE(child.waitFor("shell got the reply\r\n")) << child.shown;
    const std::size_t resumed = child.after("shell got the reply\r\n");
    ASSERT_TRUE(child.waitFor("Limit: ", resumed)) << child.shown;
    child.type("5\n");
    EXPECT_EQ(child.lineAfter("read:"), "5");
}

INSTANTIATE_TEST_SUITE_P(EachEditor, LineOnTerminalShellTakes,
    testing::Combine(testing::ValuesIn(lineEditors), testing::ValuesIn(outputs)),
    [](const testing::TestParamInfo<EditorAndOutput>& row) {
        return asTestName(std::get<0>(row.param).shell) + "_"
            + asTestName(std::get<1>(row.param).what);
    });

// A continue that followed no stop, with digits typed at the prompt: the
// terminal still holds them, and nothing is written over them. So too
// after a stop that no handler sees (kill -STOP), which cannot be told from
// no stop at all: the line stays as it shows, and what was typed is read.
// What comes first: no stop (0); kill -STOP; a SIGTSTP that cannot stop
// the program, whose parent is in another session. Then where the prompt
// goes.
using FirstAndOutput = std::tuple<int, Output>;

class LineOnTerminalContinue : public testing::TestWithParam<FirstAndOutput> {};

TEST_P(LineOnTerminalContinue, AContinueWithoutAStopTheProgramSawLeavesTheLineAsItShows)
{
    const int first = std::get<0>(GetParam());
    const Output& output = std::get<1>(GetParam());
    ChildOnTerminal child("", output.ask);
    ASSERT_TRUE(child.waitFor("Limit: ") && child.waitsForInput()) << child.shown;
    child.type("2");
    ASSERT_TRUE(child.waitFor("Limit: 2")) << child.shown;

    if (first != 0)
        child.signal(first);
    if (first == SIGSTOP)
        ASSERT_TRUE(child.stopped()) << child.shown;
    else
        ASSERT_TRUE(child.waitsForInput()) << child.shown;
    // Twice: the first one's wait cut short, the second finds the read.
    for (int time = 0; time < 2; ++time) {
        child.signal(SIGCONT);
        EXPECT_TRUE(child.showsNothingMoreFor(std::chrono::milliseconds{300})) << child.shown;
    }
    child.type("5\n");
    EXPECT_EQ(child.lineAfter("read:"), "25");
}

INSTANTIATE_TEST_SUITE_P(EachFirst, LineOnTerminalContinue,
    testing::Combine(testing::Values(0, SIGSTOP, SIGTSTP), testing::ValuesIn(outputs)),
    [](const testing::TestParamInfo<FirstAndOutput>& row) {
        const int first = std::get<0>(row.param);
        return (first == 0 ? std::string("NoStop") : std::string(::sigabbrev_np(first))) + "_"
            + asTestName(std::get<1>(row.param).what);
    });

// Ctrl-S as the prompt is written, then the limit typed and Ctrl-Q: in the
// terminal's line mode, the line is the limit's.
TEST(LineOnTerminal, TypedWhileThePromptWaitsForCtrlQIsTheLimit)
{
    // Held until the test has stopped the output.
    ChildOnTerminal child("", [] {
        char go = 0;
        [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, &go, 1);
        return askAndReport(nothing);
    });
    ASSERT_TRUE(child.waitsForInput()) << child.shown;
    child.type("\023g\n");
    ASSERT_TRUE(child.waitsForInput()) << child.shown;
    child.type("25\n");
    ASSERT_TRUE(child.waitsForInput()) << child.shown;
    child.type("\021");

    EXPECT_EQ(child.lineAfter("read:"), "25");
}

// A bracketed paste at the prompt: its markers are no part of the limit.
struct PastedLimit {
    const char* what;
    const char* typed;
    const char* read;
};
const std::array<PastedLimit, 3> pastedLimits = {{
    {"a paste, then Enter", "\033[200~25\033[201~\n", "25"},
    {"a paste with its Enter", "\033[200~25\n\033[201~", "25"},
    {"a paste after a digit typed", "1\033[200~5\033[201~\n", "15"},
}};

using PastedLimitAndOutput = std::tuple<PastedLimit, Output>;

class LineOnTerminalPasted : public testing::TestWithParam<PastedLimitAndOutput> {};

// The keys come from the terminal, where the prompt goes.
TEST_P(LineOnTerminalPasted, ABracketedPasteIsTheLimitPasted)
{
    const PastedLimit& paste = std::get<0>(GetParam());
    ChildOnTerminal child("", std::get<1>(GetParam()).ask);
    ASSERT_TRUE(child.waitsForInput()) << child.shown;
    child.type(paste.typed);

    EXPECT_EQ(child.lineAfter("read:"), paste.read);
}

INSTANTIATE_TEST_SUITE_P(EachPaste, LineOnTerminalPasted,
    testing::Combine(testing::ValuesIn(pastedLimits), testing::ValuesIn(outputs)),
    [](const testing::TestParamInfo<PastedLimitAndOutput>& row) {
        return asTestName(std::get<0>(row.param).what) + "_"
            + asTestName(std::get<1>(row.param).what);
    });

// The prompt, the limit and the first pause, as the first screen runs them.
int askThenPauseAndReport()
{
    rememberWhatIsFound();
    atTheEnd(reportAtTheEnd);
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
    ChildOnTerminal child("", inAJob(askThenPauseAndReport));
    ASSERT_TRUE(child.waitFor("Limit: ")) << child.shown;
    child.type("25\n");
    ASSERT_TRUE(child.waitForRequest()) << child.shown;

    child.type("\032");
    ASSERT_TRUE(child.waitFor(jobStopped)) << child.shown;
    const std::size_t resumed = child.after(jobStopped);
    ASSERT_TRUE(child.waitFor(request, resumed)) << child.shown;
    child.type("k");
    ASSERT_TRUE(child.waitFor(request + "\r\n", resumed) && child.handedBack()) << child.shown;
    child.type("next\n");

    EXPECT_EQ(child.report(), told::reportOf(true, "next"));
    const std::string again = "\r" + request + "\r\n";
    EXPECT_EQ(child.shown.substr(resumed, again.size()), again);
}
} // namespace
