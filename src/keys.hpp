// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// Which bytes a terminal sends for one key press. Pure: it looks only at the
// bytes it is given, so the pause can ask it about what it has read so far.

// How long the rest of a key that sends several bytes may lag behind each
// byte before it, as over a slow link.
constexpr int keyTailMilliseconds = 100;
// Bytes that follow each other closer than this came in one burst, as a
// paste does; no one types two keys that fast.
constexpr int burstGapMilliseconds = 50;

// A control sequence's run of parameter and intermediate bytes ends after
// this many: more than any key sends.
constexpr std::size_t longestParameterRun = 16;
// The most bytes one character of UTF-8 takes.
constexpr std::size_t longestUtf8Character = 4;

// The most bytes one key takes, so the most the pause keeps of one. After
// Escape, and a second one for Alt with a key that itself starts with
// Escape, comes the longest of: a control sequence ([, the longest run, a
// final byte) and a character of UTF-8. The Linux console's [ [ letter and
// SS3's O and a final byte are shorter than such a sequence.
constexpr std::size_t longestKeyBytes =
    2 + std::max(1 + longestParameterRun + 1, longestUtf8Character);

// Whether the bytes read so far, from the first byte of a key on, hold that
// whole key. Bytes past the key's end change nothing.
bool isWholeKey(std::string_view bytes);

// How long to wait for the next byte that still belongs with these: the
// rest of the key while it is unfinished, then the rest of its burst.
int restMilliseconds(std::string_view bytes);
