// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#include "pause_harness/child_on_terminal.hpp"

#include "pause_harness/io.hpp"
#include "pause_harness/processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
// openpty and login_tty, as glibc declares them.
#include <pty.h>
#include <utmp.h>

namespace {
// Every signal as a session at a terminal starts with it: not what the test
// runner was started with, as a background job ignores SIGINT and SIGQUIT,
// or nohup SIGHUP.
void asALoginStartsIt()
{
    for (int signal = 1; signal < NSIG; ++signal)
        setActionWherePossible(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What was typed reaches the line discipline later, from a kernel worker;
// until then the child sleeps on as if nothing had come, and the terminal
// holds nothing to read. A poll of the terminal that finds nothing to read
// has the driver take it in first, and reads none of it.
void takeInWhatWasTyped(int terminal)
{
    pollfd input{terminal, POLLIN, 0};
    static_cast<void>(::poll(&input, 1, 0));
}
} // namespace

ChildOnTerminal::ChildOnTerminal(const std::string& typeahead,
    const std::function<int()>& childMain, Input input, Characters characters)
{
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios mode{};
    ::tcgetattr(slave, &mode);
    if (characters == Characters::utf8)
        mode.c_iflag |= IUTF8;
    else
        mode.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
    // Not by tcsetattr, which the child's calls count from here on.
    ::ioctl(slave, TCSETS, &mode); // NOLINT(*-vararg): ioctl's own signature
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
    if (std::fflush(nullptr) != 0)
        throw std::runtime_error("the test's streams could not be written before the fork");
    child = ::fork();
    if (child == 0) {
        ::close(master);
        // Standard error stays the test's, as where a user sends it
        // elsewhere: what is written there shows in the test's output, and
        // a mistake of it for the terminal shows as the terminal left alone.
        const int testsOwn = ::dup(STDERR_FILENO);
        ::login_tty(slave);
        if (testsOwn >= 0) {
            ::dup2(testsOwn, STDERR_FILENO);
            ::close(testsOwn);
        }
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

void ChildOnTerminal::type(const std::string& keys) const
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
    const int terminal = ::open(::ptsname(master), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (terminal >= 0) {
        takeInWhatWasTyped(terminal);
        ::close(terminal);
    }
    return comesTrue([this] {
        const pid_t group = ::tcgetpgrp(master);
        return group > 0 && wholeGroupAsleepInACall(group);
    });
}

bool ChildOnTerminal::readAllTyped() const
{
    const int terminal = ::open(::ptsname(master), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (terminal < 0)
        return false;
    const bool all = comesTrue([terminal] {
        takeInWhatWasTyped(terminal);
        return pendingInput(terminal) == 0;
    });
    ::close(terminal);
    return all;
}

bool ChildOnTerminal::stopped() const
{
    return comesTrue([this] { return isStopped(child); });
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
    // As a user types it, through the shell.
    FILE* const stty = ::popen(command.c_str(), "r"); // NOLINT(cert-env33-c)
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
    std::array<char, 256> buffer{};
    const ssize_t got = ::read(master, buffer.data(), buffer.size());
    if (got <= 0)
        return false;
    shown.append(buffer.data(), static_cast<std::size_t>(got));
    // Far more than any screen: a child that writes without end.
    constexpr std::size_t tooMuch = 1 << 20;
    return shown.size() < tooMuch;
}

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
