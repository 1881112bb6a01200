// SPDX-FileCopyrightText: 2026 The estrazione authors
//
// SPDX-License-Identifier: MIT

#pragma once

// Every key the tests know, once: the decoder's tests (keys_test.cpp) take
// each, the pause's tests (pause_keys_test.cpp) those marked for them, and
// the build writes them all into the replay's and the fuzzer's corpus
// (write_keys_corpus.cpp), with long inputs of each kind. Adding a key: see
// CONTRIBUTING.md.

#include <array>
#include <optional>
#include <string_view>

// Where a key is typed besides the decoder's table.
enum class AtAPause {
    no,
    inOneBurst, // as a paste brings it, with more after it
    alsoApart, // and with its bytes apart, as over a slow link
};

struct KeyRow {
    const char* name;
    std::string_view bytes; // the whole key, and no byte more
    AtAPause atAPause = AtAPause::no;
};

inline constexpr std::array<KeyRow, 55> keyTable = {{
    {"letter", "k", AtAPause::inOneBurst},
    {"Enter", "\r", AtAPause::inOneBurst},
    {"Delete", "\x7F"},
    {"UTF-8 continuation byte alone", "\xBF"},
    {"arrow", "\033[A", AtAPause::alsoApart},
    {"arrow in application mode", "\033OA", AtAPause::inOneBurst},
    {"F1", "\033OP", AtAPause::inOneBurst},
    {"F5", "\033[15~", AtAPause::inOneBurst},
    {"Ctrl-Right", "\033[1;5C", AtAPause::inOneBurst},
    {"F1 on the Linux console", "\033[[A", AtAPause::inOneBurst},
    {"Alt-x", "\033x", AtAPause::inOneBurst},
    {"Alt-arrow", "\033\033[A", AtAPause::inOneBurst},
    {"Alt-F1", "\033\033OP"},
    {"Alt-Alt-x", "\033\033x"},
    {"Alt with an accented letter", "\033\xC3\xA8"},
    {"Alt-Alt with an accented letter", "\033\033\xC3\xA8"},
    {"Alt-Alt with an emoji", "\033\033\xF0\x9F\x98\x80"},
    {"Alt with the lowest lead of two", "\033\xC0\x80"},
    {"accented letter", "\xC3\xA8", AtAPause::alsoApart},
    {"lowest lead of two", "\xC0\x80"},
    {"highest lead of two", "\xDF\xBF"},
    {"euro sign", "\xE2\x82\xAC", AtAPause::inOneBurst},
    {"lowest lead of three", "\xE0\xA0\x80"},
    {"highest lead of three", "\xEF\xBF\xBF"},
    {"emoji", "\xF0\x9F\x98\x80", AtAPause::inOneBurst},
    {"highest lead of four", "\xF7\xBF\xBF\xBF"},
    {"Alt with a sign", "\033#", AtAPause::inOneBurst},
    {"lowest intermediate byte", "\033[\x20@"},
    {"highest intermediate byte", "\033[\x2F@"},
    {"lowest parameter byte", "\033[\x30@"},
    {"highest parameter byte", "\033[0\x3F@"},
    {"final byte below the intermediates", "\033[\x1F"},
    {"lowest final byte", "\033[@"},
    {"highest final byte", "\033[~"},
    {"the longest run of parameter bytes, then the final",
        "\033[1234567890123456789012345678901234567890123456789012345678901234~"},
    {"a run of parameter bytes ends at its limit",
        "\033[12345678901234567890123456789012345678901234567890123456789012347"},
    {"Alt with a run of parameter bytes cut at its limit",
        "\033\033[12345678901234567890123456789012345678901234567890123456789012347"},
    {"the longest key",
        "\033\033[1234567890123456789012345678901234567890123456789012345678901234~"},
    {"F3 with Ctrl, which a cursor report could be", "\033[1;5R", AtAPause::inOneBurst},
    {"F3 with every modifier of xterm's", "\033[1;16R"},
    {"a key of the kitty protocol", "\033[57399u", AtAPause::inOneBurst},
    {"the kitty protocol's code below Caps Lock", "\033[57357u"},
    {"Print Screen of the kitty protocol, past the locks", "\033[57361u"},
    {"a media key of the kitty protocol, below the modifiers", "\033[57440u"},
    {"the kitty protocol's code past the modifiers", "\033[57455u"},
    {"a cursor position but for a byte that is no digit", "\033[12;4/R"},
    {"F3 with Shift", "\033[1;2R"},
    {"t with no parameters", "\033[t"},
    {"n with no parameters", "\033[n"},
    {"a sequence whose first number is empty", "\033[;5~"},
    {"Alt with Ctrl-space", std::string_view{"\033\0", 2}},
    {"Alt with what would be focus in", "\033\033[I"},
    {"Alt with what would be a cursor position", "\033\033[12;40R"},
    {"urxvt's mouse but for an intermediate byte", "\033[32;12;5 M"},
    {"a mode's state but for its intermediate byte", "\033[4;2#y"},
}};

// Escape alone, and Alt with it or with a key whose Escape and next byte
// begin a sequence or a report: whole only once nothing follows in time,
// which the bytes cannot tell.
inline constexpr std::array<KeyRow, 7> unfinishedByItsBytes = {{
    {"Escape alone", "\033"},
    {"Alt-Escape alone", "\033\033"},
    {"Alt-bracket alone", "\033["},
    {"Alt-closing bracket alone", "\033]"},
    {"Alt-P alone", "\033P"},
    {"Alt-underscore alone", "\033_"},
    {"F1 of SCO's keyboard", "\033[M"},
}};

// In a terminal that is not in UTF-8 (Latin-1, say), each byte is a key.
inline constexpr std::array<KeyRow, 4> latin1Keys = {{
    {"accented letter", "\xE8"},
    {"what would lead two bytes in UTF-8", "\xC3"},
    {"what would lead four bytes in UTF-8", "\xF0"},
    {"Alt with an accented letter", "\033\xE8"},
}};

// Keys that come as a sequence encoding a key of one byte, as the kitty
// keyboard protocol and xterm's modifyOtherKeys send them: a signal key
// among them acts as that byte does.
struct EncodedKeyRow {
    const char* name;
    std::string_view bytes;
    std::optional<char> encodes; // none for a key no byte sends
};

inline constexpr std::array<EncodedKeyRow, 39> encodedKeys = {{
    {"Ctrl-C of the kitty protocol", "\033[99;5u", '\x03'},
    {"Ctrl-backslash of the kitty protocol", "\033[92;5u", '\x1C'},
    {"Ctrl-Z of the kitty protocol", "\033[122;5u", '\x1A'},
    {"Ctrl-C pressed, of the kitty protocol", "\033[99;5:1u", '\x03'},
    {"Ctrl-Shift-C with its alternate key", "\033[99:67;6u", '\x03'},
    {"Ctrl-Alt-C of the kitty protocol", "\033[99;7u", '\x03'},
    {"Ctrl-C of modifyOtherKeys", "\033[27;5;99~", '\x03'},
    {"Ctrl-Z of modifyOtherKeys", "\033[27;5;122~", '\x1A'},
    {"Ctrl-question mark of the kitty protocol", "\033[63;5u", '\x7F'},
    {"Ctrl-space of the kitty protocol", "\033[32;5u", '\0'},
    {"a letter when every key is a sequence", "\033[97u", 'a'},
    {"Enter when every key is a sequence", "\033[13u", '\r'},
    {"a letter pressed, when every key is a sequence", "\033[97;1:1u", 'a'},
    {"Shift-a when every key is a sequence", "\033[97;2u", 'A'},
    {"Shift-z when every key is a sequence", "\033[122;2u", 'Z'},
    {"Shift with a sign when every key is a sequence", "\033[59;2u", ';'},
    {"a key with an event type that is none of kitty's", "\033[97;1:13u", 'a'},
    {"Ctrl-at sign of the kitty protocol", "\033[64;5u", '\0'},
    {"Ctrl-tilde of the kitty protocol", "\033[126;5u", '\x1E'},
    {"Ctrl-4 of the kitty protocol, which is Ctrl-backslash", "\033[52;5u", '\x1C'},
    {"Ctrl-2 of the kitty protocol", "\033[50;5u", '\0'},
    {"Ctrl-3 of the kitty protocol", "\033[51;5u", '\x1B'},
    {"Ctrl-5 of the kitty protocol", "\033[53;5u", '\x1D'},
    {"Ctrl-6 of the kitty protocol", "\033[54;5u", '\x1E'},
    {"Ctrl-7 of the kitty protocol", "\033[55;5u", '\x1F'},
    {"Ctrl-8 of the kitty protocol", "\033[56;5u", '\x7F'},
    {"Ctrl-slash of the kitty protocol", "\033[47;5u", '\x1F'},
    {"Ctrl-1 of the kitty protocol", "\033[49;5u", '1'},
    {"Ctrl-Backspace of the kitty protocol", "\033[127;5u", '\b'},
    {"Ctrl with a letter beyond ASCII", "\033[233;5u", std::nullopt},
    {"a letter beyond ASCII when every key is a sequence", "\033[233u", std::nullopt},
    {"a key of modifyOtherKeys beyond ASCII", "\033[27;5;233~", std::nullopt},
    {"Ctrl with the first code point past ASCII", "\033[128;5u", std::nullopt},
    {"the first code point past ASCII", "\033[128u", std::nullopt},
    {"a letter with its text and no modifiers", "\033[97;;97u", 'a'},
    {"Shift-backquote when every key is a sequence", "\033[96;2u", '`'},
    {"Shift-brace when every key is a sequence", "\033[123;2u", '{'},
    {"u with no parameters", "\033[u", std::nullopt},
    {"a function key with three numbers", "\033[15;5;99~", std::nullopt},
}};

// What a terminal sends to report, not to type, from its documentation
// (xterm's control sequences, the kitty keyboard protocol): each whole at
// its last byte, and never a key. At a pause, those marked are typed in
// one burst, and where apartAfter is set, with their bytes apart after so
// many, where no key begins so any longer.
struct ReportRow {
    const char* name;
    std::string_view bytes;
    bool atAPause = false;
    std::size_t apartAfter = 0;
};

inline constexpr std::array<ReportRow, 50> reportTable = {{
    {"focus in", "\033[I", true},
    {"focus out", "\033[O", true},
    {"X10 click", "\033[M\x20\x21\x21", true, 4},
    {"normal release", "\033[M\x23\x21\x21", true},
    {"normal wheel up", "\033[M\x60\x30\x25", true},
    {"normal motion with a button", "\033[M\x40\x30\x25", true},
    {"normal click at the last column it can tell", "\033[M\x20\xFF\x21"},
    {"normal click at column 161, below UTF-8's leads of two, row 96", "\033[M\x20\xC1\x80"},
    {"normal click at column 192, past UTF-8's leads of two, row 96", "\033[M\x20\xE0\x80"},
    {"normal click at column 170, a byte like a lead", "\033[M\x20\xCA\x28", true},
    {"normal click at column 170 with the lowest row", "\033[M\x20\xCA\x21"},
    {"normal click at column 170 on row 160, past UTF-8's continuations", "\033[M\x20\xCA\xC0"},
    {"normal click past column 161 on a row past 95", "\033[M\x20\xCA\x7F"},
    {"normal click at columns past 161 with a button past 95", "\033[M\xC2\xCA\x21"},
    {"UTF-8 click past column 95", "\033[M\x20\xC2\x80\x21", true, 5},
    {"UTF-8 click at the farthest place", "\033[M\x20\xDF\xBF\xDF\xBF"},
    {"SGR click", "\033[<0;12;5M", true, 3},
    {"SGR release", "\033[<0;12;5m", true},
    {"SGR wheel down", "\033[<65;12;5M", true},
    {"SGR motion", "\033[<35;120;50M", true},
    {"urxvt click", "\033[32;12;5M", true},
    {"cursor position", "\033[12;40R", true},
    {"cursor position on the first row, past xterm's modifiers", "\033[1;17R"},
    {"cursor position at the top left corner", "\033[1;1R"},
    {"cursor position with its page", "\033[?12;40;1R", true},
    {"primary device attributes", "\033[?65;1;2;4;6;9;15;16;17;18;21;22;28;29c", true},
    {"secondary device attributes", "\033[>41;390;0c", true},
    {"a mode's state", "\033[?2004;1$y", true},
    {"a mode's state of ECMA-48", "\033[4;2$y"},
    {"status", "\033[0n"},
    {"colour scheme", "\033[?997;1n"},
    {"window size in characters", "\033[8;24;80t", true},
    {"window resized", "\033[48;24;80;480;640t"},
    {"colour by BEL", "\033]11;rgb:0000/0000/0000\x07", true, 3},
    {"colour by ST", "\033]10;rgb:ffff/ffff/ffff\033\\", true},
    {"a title with a backslash in it", "\033]lC:\\dir\033\\"},
    {"a setting's value", "\033P1$r0m\033\\", true},
    {"the terminal's version", "\033P>|XTerm(390)\033\\"},
    {"a capability's value", "\033P1+r544e=787465726d\033\\"},
    {"an application's string", "\033_Gi=1;OK\033\\"},
    {"a release of the kitty protocol", "\033[97;1:3u", true},
    {"a repeat of the kitty protocol", "\033[97;1:2u", true},
    {"an arrow's release", "\033[1;1:3A"},
    {"the kitty protocol's flags", "\033[?1u", true},
    {"Shift alone, of the kitty protocol", "\033[57441;2u", true},
    {"Caps Lock, of the kitty protocol", "\033[57358u"},
    {"Num Lock, of the kitty protocol", "\033[57360u"},
    {"ISO level 5 shift alone, of the kitty protocol", "\033[57454;1u"},
    {"a paste's end, with no start", "\033[201~"},
    {"a reply of a kind we do not know", "\033[?1;2@"},
}};

// Bracketed pastes: one key from the start marker to the end marker.
inline constexpr std::array<KeyRow, 7> pasteTable = {{
    {"a bracketed paste of a line", "\033[200~25\r\033[201~"},
    {"a bracketed paste of keys and reports", "\033[200~\033[A\033[I\x03\033[201~"},
    {"a bracketed paste with the end marker's start in it", "\033[200~\033[20\033[201x\033[201~"},
    {"a bracketed paste with a start marker in it", "\033[200~\033[200~k\033[201~"},
    {"a bracketed paste that begins as the end marker's rest", "\033[200~[201~x\033[201~"},
    {"a bracketed paste with the end marker's rest after a letter", "\033[200~x[201~y\033[201~"},
    {"a bracketed paste that ends with Escape twice", "\033[200~\033\033[201~"},
}};
