// The clearing of the screen on a terminal.

#include "pause_harness.hpp"

#include "console.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Clears the screen, then marks where the clearing ended.
int clearAndMark()
{
    runCommand("cls");
    writeAll(STDOUT_FILENO, "|done");
    return 0;
}

TEST(ClearOnTerminal, WritesTheClearingSequences)
{
    ChildOnTerminal child("", clearAndMark);

    ASSERT_TRUE(child.waitFor("|done")) << child.shown;

    EXPECT_EQ(child.shown, "\033[H\033[2J\033[3J|done");
}

} // namespace
