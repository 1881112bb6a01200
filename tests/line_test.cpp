// A line read on a terminal, as the first screen reads its limit, and a stop at its prompt.

#include "pause_harness.hpp"

#include "console.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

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

void twoLines() { std::cout << "Title" << '\n' << "Subtitle\n"; }

// Numbers go out a character at a time.
void aRoundOnTheSameLine() { std::cout << "Round " << 1 << '\n' << "Round " << 2 << ", "; }

void textThenAClear()
{
    std::cout << "Old " << std::flush;
    runCommand("cls");
}

// Ctrl-Z at the prompt, then the number typed once the prompt shows again:
// what showed from the stop to the number, which must be the one read.
std::string shownFromTheStopToTheNumber(ChildOnTerminal& child)
{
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

        EXPECT_EQ(shownFromTheStopToTheNumber(child), before.shownAgain);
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

    EXPECT_EQ(shownFromTheStopToTheNumber(child), "job stopped in the background\r\n\rLimit: ");
}

// The end of input typed at the prompt after fg (Ctrl-D) ends the read,
// as it does before any stop: the limit is 0.
TEST(LineOnTerminal, AfterCtrlZAndFgTheEndOfInputEndsTheRead)
{
    ChildOnTerminal child("", [] { return runAJob([] { return askAndReport(nothing); }); });
    ASSERT_TRUE(child.waitFor("Limit: ")) << child.shown;

    child.type("\032");
    ASSERT_TRUE(child.waitFor(jobStopped)) << child.shown;
    ASSERT_TRUE(child.waitFor("\rLimit: ", child.after(jobStopped))) << child.shown;
    child.type("\004");

    EXPECT_EQ(child.lineAfter("read:"), "0");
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

    EXPECT_EQ(child.report(), "same:next");
    const std::string again = "\r" + request + "\r\n";
    EXPECT_EQ(child.shown.substr(resumed, again.size()), again);
}
} // namespace
