// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

// The rooms of the POSIX console, as they call one another. Neither the
// screens nor the tests include this: they see the door (console.hpp).
//
// Each file owns its state, and calls only the files below it:
//   console_posix.cpp      the door; the clear; standard output through the
//                          line keeper from the start
//   posix_line.cpp         the line read: the line kept as the screens write
//                          it, the prompt's stop and continue
//   posix_pause.cpp        the pause: the key, its rest, and the wait for
//                          room to write
//   posix_key_mode.cpp     key mode and the signal guard: the mode found,
//                          the handlers and every flag they read; signal keys
//   posix_terminfo.cpp     the terminal's description, from its library
//   posix_waiting_io.cpp   no state, safe in a handler: reads and writes
//                          that wait where a file is non-blocking
//   posix_job_control.cpp  no state, safe in a handler: actions, stops, and
//                          who holds the terminal

#include "clearing.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <streambuf>
#include <string_view>

#include <poll.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not in <csignal>

namespace posix_console {

using Clock = std::chrono::steady_clock;

// What a pause shows while it waits for its key.
constexpr std::string_view pauseRequest() noexcept
{
    return "Premere un tasto per continuare . . . ";
}

// ---- posix_line.cpp

// Standard output's buffer, which keeps the line the cursor stands on.
std::streambuf& keptOutput();
// The screen starts afresh: no line is kept.
void startLine();
// Standard input, read a line at a time, each read as readLine reads.
std::streambuf& typedInput();

// ---- posix_pause.cpp

void pauseConsole();
// Waits until standard output has room, acting meanwhile on the signal keys
// that key mode reads as bytes. Not in a signal handler.
void waitForRoom();
// Writes once standard output has room. Not in a signal handler.
void writeWhenRoom(std::string_view text);

// ---- posix_key_mode.cpp

// Where standard input is a terminal: its mode as found, the signal guard
// and key mode; false elsewhere.
bool takeTheTerminal();
// The terminal and the signals as found.
void handTheTerminalBack();
bool inKeyMode();
// Whether the terminal, as found, types a character beyond ASCII as UTF-8.
bool typesUtf8();
// Whether a pause waits for its key, so that a stop shows its request again.
void setWaitingForKey(bool waiting);
// The signal a byte stands for, as the terminal would have sent it; 0 for
// any other byte.
int signalOfKey(char byte);
// The signal key's signal goes to the job, as the terminal would send it.
void sendSignalOfKey(int signal);

// ---- posix_terminfo.cpp

// None where the library, the terminal's name or its description is missing.
std::optional<TerminalDescription> describedTerminal();

// ---- posix_waiting_io.cpp

// What poll is to wait for on a file: input to read, or room to write.
pollfd readable(int fd) noexcept;
pollfd writable(int fd) noexcept;
// Whether the file becomes ready by the deadline; a signal does not end the
// wait.
bool becomesReadyBy(pollfd file, Clock::time_point deadline);
// Whether standard input holds bytes to read now: a look, not a wait.
bool inputWaiting() noexcept;
// Writes the whole text to standard output, waiting only where the file is
// non-blocking. Safe in a signal handler; failures are ignored, as there is
// no one to tell.
void writeAll(std::string_view text);
// Blocks until some of standard input is there, and reads it; 0 at end of
// input or on an error. Each time another process group holds the terminal
// as the read comes, it calls heldByAnother first: that group's reader
// takes what is typed.
std::size_t blockingRead(char* buffer, std::size_t size, void (*heldByAnother)() = nullptr);

// ---- posix_job_control.cpp

// The set of that one signal.
sigset_t only(int signal) noexcept;
bool isIgnored(const struct sigaction& action);
// A handler, with no SA_RESTART: an interrupted read comes back to us.
void setHandler(int signal, void (*handler)(int));
// Holds SIGTSTP back until the mask returned is set again.
sigset_t holdStops();
// Stops us as SIGTSTP does by default, and returns once we are continued;
// then the handler given is the stop's again, and a stop that comes waits
// until the handler that called this has returned.
void stopAsByDefault(void (*handler)(int));
// Whether our process group holds standard input's terminal.
bool inTheForeground();
// Whether our parent is in another session (under script, as a terminal's
// own child, after setsid): then no shell of ours takes the terminal back
// when we stop, and the system discards a stop sent by the terminal.
bool parentInAnotherSession();

} // namespace posix_console
