// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#include "screens.hpp"

int main()
{
    askLimit();
    drawNumbers();
    showNumbers();
    return 0;
}
