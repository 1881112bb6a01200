#pragma once

#include <string_view>

// Which bytes a terminal sends for one key press. Pure: it looks only at the
// bytes it is given, so the pause can ask it about what it has read so far.

// How long the rest of a key that sends several bytes may lag behind each
// byte before it, as over a slow link.
constexpr int keyTailMilliseconds = 100;
// Bytes that follow each other closer than this came in one burst, as a
// paste does; no one types two keys that fast.
constexpr int burstGapMilliseconds = 50;

// Whether the bytes read so far, from the first byte of a key on, hold that
// whole key. Bytes past the key's end change nothing.
bool isWholeKey(std::string_view bytes);

// How long to wait for the next byte that still belongs with these: the
// rest of the key while it is unfinished, then the rest of its burst.
int restMilliseconds(std::string_view bytes);
