// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#include "screens.hpp"

#include "console.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {
constexpr std::int32_t firstNumberCount = 11; // 0 to 10, both included
} // namespace

std::int32_t secondLimit = 0;
std::int32_t firstNumber = 0;
std::int32_t secondNumber = 0;

void clearScreen()
{
    // The interpreter writes straight to the console, so ours must be there first.
    std::cout.flush();
    runCommand("cls");
}

void pauseScreen()
{
    std::cout.flush();
    runCommand("pause");
}

void askLimit()
{
    clearScreen();
    std::cout << "Limite estrazione secondo numero: ";
    consoleInput() >> secondLimit;
    pauseScreen();
}

void drawNumbers()
{
    clearScreen();
    // Never seeded, so that the same limit always gives the same pair.
    firstNumber = std::rand() % firstNumberCount; // NOLINT(cert-msc30-c,cert-msc50-cpp)
    const std::int32_t secondValue = std::rand(); // NOLINT(cert-msc30-c,cert-msc50-cpp)
    // There is no remainder by 0; the value is still taken, so every draw takes two.
    secondNumber = secondLimit == 0 ? 0 : secondValue % secondLimit;
    pauseScreen();
}

void showNumbers()
{
    clearScreen();
    std::cout << "N1: " << firstNumber << '\n';
    std::cout << "N2: " << secondNumber << '\n';
    pauseScreen();
}
