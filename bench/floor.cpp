// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// The floor for a key's latency: the same three screens, each pause a
// plain one-byte raw read, with nothing decoded and nothing dropped.

#include "texts.hpp"

#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace {

void clearScreen() { std::cout << "\033[H\033[2J\033[3J" << std::flush; }

void pauseScreen()
{
    termios found{};
    ::tcgetattr(STDIN_FILENO, &found);
    termios raw = found;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    std::cout << texts::request << std::flush;
    char key = 0;
    [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
    std::cout << '\n' << std::flush;
}

} // namespace

int main()
{
    int limit = 0;
    clearScreen();
    std::cout << texts::prompt << std::flush;
    std::cin >> limit;
    pauseScreen();
    clearScreen();
    pauseScreen();
    clearScreen();
    std::cout << texts::firstLabel << 6 << '\n' << texts::secondLabel << limit << '\n';
    pauseScreen();
    return 0;
}
