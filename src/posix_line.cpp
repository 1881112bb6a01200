// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

// The line read: what is typed at the limit's prompt. The terminal drops a
// line typed when Ctrl-Z stops the job, so after fg the prompt shows again
// from what the screens have written on the line the cursor stands on,
// which standard output keeps on its way (LineKeeper).

#include "keys.hpp"
#include "posix_console.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string>
#include <string_view>

#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>
#include <unistd.h>

using namespace posix_console;

namespace {

class LineKeeper : public std::streambuf {
public:
    explicit LineKeeper(std::streambuf* next)
        : onward(next)
    {
    }

    [[nodiscard]] std::string_view line() const { return kept; }
    void startLine() { kept.clear(); }

protected:
    // Given end of file, there is no character to write.
    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof()))
            return traits_type::not_eof(character);
        keep(traits_type::to_char_type(character));
        return onward->sputc(traits_type::to_char_type(character));
    }

    std::streamsize xsputn(const char* text, std::streamsize size) override
    {
        std::for_each(text, std::next(text, size), [this](char character) { keep(character); });
        return onward->sputn(text, size);
    }

    // The screens flush before each command, and their lines are short.
    int sync() override
    {
        waitForRoom();
        return onward->pubsync();
    }

private:
    void keep(char character)
    {
        if (character == '\n')
            kept.clear();
        else
            kept.push_back(character);
    }

    std::streambuf* onward;
    std::string kept;
};

// Never destroyed: the standard streams flush through it a last time as the
// run ends, after the destructors of this file have run.
LineKeeper& lineKeeper()
{
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): kept to the end on purpose
    static auto* const keeper = new LineKeeper{std::cout.rdbuf()};
    return *keeper;
}

// Set where the line typed so far is gone: a stop at the prompt dropped it,
// or a shell that held the terminal meanwhile read it. Then the prompt's
// line is to be written again once we are in the foreground.
volatile std::sig_atomic_t lineGone = 0;
volatile std::sig_atomic_t parentElsewhere = 0;

void lineTakenByAnother() { lineGone = 1; }

// Ctrl-Z at the prompt: the terminal drops what was typed of the line, or a
// shell that takes the terminal reads it. Where our parent is in another
// session there is no stop. A stop that no handler sees (kill -STOP) looks
// like no stop at all: the line stays as it shows, since after a continue
// that followed no stop the prompt written again would hide digits that
// are still read.
extern "C" void onStopAtThePrompt(int /*signal*/)
{
    if (parentElsewhere != 0)
        return;
    const int savedErrno = errno;
    lineGone = 1;
    stopAsByDefault(onStopAtThePrompt);
    errno = savedErrno;
}

// Continued after a stop, and in the foreground again: the line's prompt
// once more, on a line of its own, as the cursor stands after fg.
extern "C" void onContinueAtThePrompt(int /*signal*/)
{
    const int savedErrno = errno;
    if (lineGone != 0 && inTheForeground()) {
        lineGone = 0;
        writeAll("\r");
        writeAll(lineKeeper().line());
    }
    errno = savedErrno;
}

// A read of what is typed at the prompt. After bg the prompt waits for fg,
// when the read stops the job again; from a file or a pipe, which has no
// foreground, nothing is shown again.
std::size_t readLine(char* buffer, std::size_t size)
{
    parentElsewhere = parentInAnotherSession() ? 1 : 0;
    lineGone = 0;
    // A stop as the prompt goes out, before our handlers, would leave it
    // unshown after fg: held, it comes once both are done.
    const sigset_t previous = holdStops();
    struct sigaction foundContinue = {};
    struct sigaction foundStop = {};
    ::sigaction(SIGCONT, nullptr, &foundContinue);
    ::sigaction(SIGTSTP, nullptr, &foundStop);
    setHandler(SIGCONT, onContinueAtThePrompt);
    if (!isIgnored(foundStop))
        setHandler(SIGTSTP, onStopAtThePrompt);
    lineKeeper().pubsync(); // the prompt must be out before we wait
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    const std::size_t got = blockingRead(buffer, size, lineTakenByAnother);
    ::sigaction(SIGTSTP, &foundStop, nullptr);
    ::sigaction(SIGCONT, &foundContinue, nullptr);
    return got;
}

// Standard input, read so that a file left non-blocking is waited on. At a
// terminal, a bracketed paste gives what was pasted, without its markers,
// as a paste into the console does.
class WaitingInput : public std::streambuf {
protected:
    int_type underflow() override
    {
        std::size_t got = 0;
        while (got == 0) {
            const std::size_t read = readLine(buffer.data(), buffer.size());
            if (read == 0)
                return traits_type::eof();
            got = ::isatty(STDIN_FILENO) != 0 ? withoutPasteMarkers(buffer.data(), read) : read;
        }
        char* const start = buffer.data();
        setg(start, start, std::next(start, static_cast<std::ptrdiff_t>(got)));
        return traits_type::to_int_type(buffer.front());
    }

private:
    std::array<char, BUFSIZ> buffer{};
};

} // namespace

namespace posix_console {

std::streambuf& keptOutput() { return lineKeeper(); }

void startLine() { lineKeeper().startLine(); }

std::streambuf& typedInput()
{
    static WaitingInput input;
    return input;
}

} // namespace posix_console
