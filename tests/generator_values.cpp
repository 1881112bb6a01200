// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// Prints the first two values of the standard generator as a program that
// never seeds it sees them: what the draw must be made of.

#include <cstdio>
#include <cstdlib>

int main()
{
    const int first = std::rand(); // NOLINT(cert-msc30-c,cert-msc50-cpp)
    const int second = std::rand(); // NOLINT(cert-msc30-c,cert-msc50-cpp)
    std::printf("%d %d\n", first, second);
    return 0;
}
