// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// How soon the next screen begins after a key at a pause, on a
// pseudo-terminal, for each program given, in alternating runs.
// Usage: latency RUNS PROGRAM...

#include "texts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string request = texts::request;
const std::string clearing = "\033[H\033[2J";

struct Key {
    const char* name;
    std::string bytes;
};

// Reads from the terminal until text shows after position from; false when
// the program is gone or two seconds have passed.
bool waitFor(int master, std::string& shown, const std::string& text, std::size_t from = 0)
{
    const auto deadline = Clock::now() + std::chrono::seconds{2};
    while (shown.find(text, from) == std::string::npos) {
        pollfd output{master, POLLIN, 0};
        if (Clock::now() >= deadline || ::poll(&output, 1, 10) < 0)
            return false;
        if ((output.revents & POLLIN) == 0)
            continue;
        char bytes[4096];
        const ssize_t got = ::read(master, bytes, sizeof bytes);
        if (got <= 0)
            return false;
        shown.append(bytes, static_cast<std::size_t>(got));
    }
    return true;
}

// One run up to the first pause, then the key: milliseconds until the next
// screen begins, or a negative number if it did not.
double oneKey(const char* program, const std::string& key)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        ::login_tty(slave);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    std::string shown;
    double milliseconds = -1;
    if (waitFor(master, shown, "numero: ") && ::write(master, "25\n", 3) == 3
        && waitFor(master, shown, request)) {
        const std::size_t after = shown.size();
        const auto sent = Clock::now();
        if (::write(master, key.data(), key.size()) == static_cast<ssize_t>(key.size())
            && waitFor(master, shown, clearing, after))
            milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
    return milliseconds;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values.at(static_cast<std::size_t>(q * static_cast<double>(values.size() - 1)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: latency RUNS PROGRAM...\n", stderr);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::vector<Key> keys = {
        {"a letter", "x"},
        {"an arrow", "\033[A"},
        {"an accented letter", "\xC3\xA8"},
        {"a lone Escape", "\033"},
    };
    std::printf("next screen after a key, ms: median / p90 of %d runs\n", runs);
    std::printf("%-20s", "key");
    for (int p = 2; p < argc; ++p) {
        const std::string path = argv[p];
        std::printf("  %24s", path.substr(path.rfind('/') + 1).c_str());
    }
    std::printf("\n");
    for (const auto& key : keys) {
        std::vector<std::vector<double>> times(static_cast<std::size_t>(argc - 2));
        for (int run = 0; run < runs; ++run) {
            for (int p = 2; p < argc; ++p) {
                const double ms = oneKey(argv[p], key.bytes);
                if (ms < 0) {
                    std::fprintf(stderr, "latency: %s showed no next screen\n", argv[p]);
                    return 1;
                }
                times.at(static_cast<std::size_t>(p - 2)).push_back(ms);
            }
        }
        std::printf("%-20s", key.name);
        for (const auto& some : times)
            std::printf("  %11.3f / %10.3f", quantile(some, 0.5), quantile(some, 0.9));
        std::printf("\n");
    }
    return 0;
}
