// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>

// What the screens hand on to each other, in the order they run.
extern std::int32_t secondLimit;
extern std::int32_t firstNumber;
extern std::int32_t secondNumber;

void askLimit();
void drawNumbers();
void showNumbers();

// Every screen opens with the first and closes with the second.
void clearScreen();
void pauseScreen();
