// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

// The C library calls that the test executable replaces for all the code it
// links (interposed_calls.cpp), and what a test sets to have them misbehave
// as some terminals, pipes and shells do.

#include <csignal>
#include <string>

// Standard output as some pipes and terminals take it: a byte at a time,
// not at all when a signal comes first, or never, as a terminal that has
// gone away; or a stop that comes as it is written to.
extern volatile std::sig_atomic_t writesTakenInPart;
extern volatile std::sig_atomic_t writesInterrupted; // how many writes in turn
extern volatile std::sig_atomic_t writesFailing;
// How many waits with an end in turn (as for the rest of a key) a signal
// cuts short, as any handled signal may.
extern volatile std::sig_atomic_t timedWaitsInterrupted;
extern volatile std::sig_atomic_t stopAtTheNextWrite;
// The same once the write is out, as a Ctrl-Z just after what it showed.
extern volatile std::sig_atomic_t stopJustAfterTheNextWrite;
// Right after the next write to standard output, the process stops itself
// (SIGSTOP, which no handler sees), for the test to type and continue it.
extern volatile std::sig_atomic_t heldAfterTheNextWrite;
// Ctrl-Z at the next change of the signal mask: when the run at its end has
// given the terminal back, and has yet to put back what the signals did.
extern volatile std::sig_atomic_t stopAtTheNextMaskSet;
using Crash = void (*)();
extern Crash crashAfterTheNextWrite;

// A signal to the job just before one call that the pause makes, the nth of
// its kind since a test armed it: the windows of entering key mode, of the
// drop and of handing the terminal back, one call at a time. A kind takes in
// only the calls that do one thing, so that a call made for another thing
// moves no window.
enum class Call {
    tcgetattr,
    handlerSet, // sigaction setting what the signal `of` does
    keyModeSet, // tcsetattr turning canonical input off
    keyModeEntered, // the same, once it has returned
    lineModeSet, // tcsetattr turning it on, as the pause found it
    waitWithoutEnd, // poll without a timeout, as for a key
    waitWithAnEnd, // poll with one, as for the rest of a key
    write, // to standard output
};
void signalAtTheCall(Call call, int nth, int signal, int of = 0);

// How often the terminal has been set to canonical input, as the pause
// finds it and gives it back, in this process.
extern volatile std::sig_atomic_t lineModeSets;

// The signals that the program sends its own job: each tells, before it
// goes, whether the terminal was as the job found it by then.
extern volatile std::sig_atomic_t jobTellsItsSignals;
// Ctrl-Z, as it comes when the job's parent is the first to stop: only once
// its shell has taken the terminal and set a mode of its own.
extern volatile std::sig_atomic_t parentStopsFirst;
// The shell takes the terminal back just before the next line-mode set,
// after the program has found it still its own, as a shell may once the
// job's parent has stopped.
extern volatile std::sig_atomic_t shellTakesTheTerminalAsItGoesBack;
// Where the clear would load the terminal library, it finds none.
extern volatile std::sig_atomic_t terminalLibraryMissing;
// Where the clear would load the terminal library, it finds this file in
// its place, where one is given.
extern std::string terminalLibraryInstead;
// The file name dlopen was last given in this process, as the clear names
// the terminal library.
extern std::string libraryAskedFor;
