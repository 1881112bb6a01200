// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// The yardstick: the least a C++ program can do with the same dialogue,
// read one integer and print two lines.

#include "texts.hpp"

#include <iostream>

int main()
{
    int limit = 0;
    std::cin >> limit;
    std::cout << texts::firstLabel << 6 << '\n' << texts::secondLabel << limit << '\n';
    return 0;
}
