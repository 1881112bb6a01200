// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#include "keys.hpp"

#include <cstddef>
#include <string_view>

namespace {

constexpr unsigned char escape = 0x1B;
// ECMA-48 control sequences: parameter bytes, then intermediate bytes, then
// one final byte. Keys mix the first two freely, so we take them as one run.
constexpr unsigned char firstIntermediateByte = 0x20;
constexpr unsigned char lastIntermediateByte = 0x2F;
constexpr unsigned char firstParameterByte = 0x30;
constexpr unsigned char lastParameterByte = 0x3F;
// UTF-8 lead bytes of two, three and four bytes.
constexpr unsigned char firstLeadOfTwo = 0xC0;
constexpr unsigned char firstLeadOfThree = 0xE0;
constexpr unsigned char firstLeadOfFour = 0xF0;

constexpr unsigned char at(std::string_view bytes, std::size_t index)
{
    return static_cast<unsigned char>(bytes[index]);
}

constexpr bool isParameterOrIntermediate(unsigned char byte)
{
    return (byte >= firstParameterByte && byte <= lastParameterByte)
        || (byte >= firstIntermediateByte && byte <= lastIntermediateByte);
}

// How many bytes a character of UTF-8 takes, by its lead byte.
constexpr std::size_t utf8Length(unsigned char lead)
{
    if (lead >= firstLeadOfFour)
        return longestUtf8Character;
    if (lead >= firstLeadOfThree)
        return 3;
    return 2;
}

// CSI, from the byte after ESC [: a run of parameter and intermediate bytes
// and one final byte, or the Linux console's [ letter.
constexpr bool isWholeControlSequence(std::string_view tail)
{
    if (tail.empty())
        return false;
    if (tail.front() == '[')
        return tail.size() >= 2;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (i == longestParameterRun || !isParameterOrIntermediate(at(tail, i)))
            return true;
    }
    return false;
}

// After ESC: what Alt adds a key to, or the rest of a sequence.
constexpr bool isWholeEscapeTail(std::string_view tail)
{
    if (tail.empty())
        return false; // Escape alone, until nothing follows it
    // Alt with a key that itself begins with Escape.
    if (at(tail, 0) == escape)
        tail.remove_prefix(1);
    if (tail.empty())
        return false;
    const unsigned char first = at(tail, 0);
    if (first == '[')
        return isWholeControlSequence(tail.substr(1));
    if (first == 'O')
        return tail.size() >= 2; // SS3: one final byte, as the keypad and F1 to F4 send
    if (first >= firstLeadOfTwo)
        return tail.size() >= utf8Length(first); // Alt with a letter beyond ASCII
    return true;
}

constexpr bool isWhole(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    const unsigned char first = at(bytes, 0);
    if (first == escape)
        return isWholeEscapeTail(bytes.substr(1));
    if (first >= firstLeadOfTwo)
        return bytes.size() >= utf8Length(first);
    return true;
}

// The longest key there is, which the header's count must hold: Alt with a
// control sequence whose parameter bytes run on past the limit, so that the
// limit alone ends it.
constexpr std::string_view longestKey = "\033\033[0123456789;:<=>?0";
static_assert(longestKey.size() == longestKeyBytes, "longestKeyBytes is the longest key's length");
static_assert(isWhole(longestKey), "the longest key is whole");

} // namespace

bool isWholeKey(std::string_view bytes) { return isWhole(bytes); }

int restMilliseconds(std::string_view bytes)
{
    return isWholeKey(bytes) ? burstGapMilliseconds : keyTailMilliseconds;
}
