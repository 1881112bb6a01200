// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// Which bytes make one key, split at every point, without a terminal.

#include "keys.hpp"
#include "keys_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Each key of the table, followed by what a paste would bring after it.
TEST(Keys, AKeyIsWholeOnceItsLastByteHasComeAndNotBefore)
{
    for (const auto& key : keyTable) {
        SCOPED_TRACE(key.name);
        const std::string withPaste = std::string(key.bytes) + "ate\033[B";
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
    for (const auto& key : unfinishedByItsBytes) {
        SCOPED_TRACE(key.name);
        EXPECT_FALSE(isWholeKey(key.bytes));
        EXPECT_EQ(restMilliseconds(key.bytes), keyTailMilliseconds);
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
