// Which bytes make one key, split at every point, without a terminal.

#include "keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Key {
    const char* name;
    std::string bytes;
};

// Each key, followed by what a paste would bring after it.
const Key keys[] = {
    {"letter", "k"},
    {"Enter", "\r"},
    {"Delete", "\x7F"},
    {"UTF-8 continuation byte alone", "\xBF"},
    {"arrow", "\033[A"},
    {"arrow in application mode", "\033OA"},
    {"F1", "\033OP"},
    {"F5", "\033[15~"},
    {"Ctrl-Right", "\033[1;5C"},
    {"F1 on the Linux console", "\033[[A"},
    {"Alt-x", "\033x"},
    {"Alt-arrow", "\033\033[A"},
    {"Alt-F1", "\033\033OP"},
    {"Alt-Alt-x", "\033\033x"},
    {"Alt with an accented letter", "\033\xC3\xA8"},
    {"Alt-Alt with an accented letter", "\033\033\xC3\xA8"},
    {"Alt with the lowest lead of two", "\033\xC0\x80"},
    {"accented letter", "\xC3\xA8"},
    {"lowest lead of two", "\xC0\x80"},
    {"highest lead of two", "\xDF\xBF"},
    {"euro sign", "\xE2\x82\xAC"},
    {"lowest lead of three", "\xE0\xA0\x80"},
    {"highest lead of three", "\xEF\xBF\xBF"},
    {"emoji", "\xF0\x9F\x98\x80"},
    {"highest lead of four", "\xF7\xBF\xBF\xBF"},
    {"sequence of a kind we do not know", "\033_"},
    {"lowest intermediate byte", "\033[\x20@"},
    {"highest intermediate byte", "\033[\x2F@"},
    {"lowest parameter byte", "\033[\x30@"},
    {"highest parameter byte", "\033[\x3F@"},
    {"final byte below the intermediates", "\033[\x1F"},
    {"lowest final byte", "\033[@"},
    {"highest final byte", "\033[~"},
    {"16 parameter bytes, then the final", "\033[1234567890123456~"},
    {"a run of parameter bytes ends after 16", "\033[12345678901234567"},
};

TEST(Keys, AKeyIsWholeOnceItsLastByteHasComeAndNotBefore)
{
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        const std::string withPaste = key.bytes + "ate\033[B";
        for (std::size_t length = 1; length <= withPaste.size(); ++length) {
            SCOPED_TRACE("bytes so far: " + std::to_string(length));
            const std::string soFar = withPaste.substr(0, length);
            const bool whole = length >= key.bytes.size();
            EXPECT_EQ(isWholeKey(soFar), whole);
            EXPECT_EQ(restMilliseconds(soFar), whole ? burstGapMilliseconds : keyTailMilliseconds);
        }
    }
}

// It is whole only once nothing follows it in time, which the bytes cannot
// tell.
TEST(Keys, EscapeAloneWaitsForWhatMayFollow)
{
    for (const std::string bytes : {"\033", "\033\033"}) {
        EXPECT_FALSE(isWholeKey(bytes));
        EXPECT_EQ(restMilliseconds(bytes), keyTailMilliseconds);
    }
}

TEST(Keys, NothingYetIsNoKey) { EXPECT_FALSE(isWholeKey("")); }

// The pause hands over the bytes of its key so far from a buffer that holds
// older keys after them: only the bytes handed over count.
TEST(Keys, OnlyTheBytesGivenCount)
{
    const std::string buffer = "\033\033[A";
    for (std::size_t length = 1; length < buffer.size(); ++length) {
        SCOPED_TRACE("bytes given: " + std::to_string(length));
        EXPECT_FALSE(isWholeKey(std::string_view(buffer.data(), length)));
    }
}

} // namespace
