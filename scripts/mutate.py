#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

"""Mutation run: makes small faults in src/, one at a time, and runs the
suite against each, to find the faults that no test catches.

The faults are made from the code itself, not from a list: every comparison
and logical operator flipped, every `!` taken away or one added, every
integer and character constant changed, every call whose result is unused
taken out, every early return, continue and break taken out, and every if
condition forced true and forced false (loop conditions forced false). Then
the faults of a slip between siblings: a name the code uses for another of
its family (one file descriptor, termios field, signal, poll event, flag or
action for another; SIBLINGS below), a library's name for another of its
versions, two adjacent statements of a block traded, and an early return,
continue or break (alone or as an if's whole body) moved ahead of the
statement before it.

It never touches the working tree: it copies it under build/mutation/, with
build folders of its own (Release, without the package tests), so that each
fault rebuilds only the file it is in. The GoogleTest tests run first; the
shell tests (the tests labelled "script") only for the faults that survive
those. A fault whose tests run out the bound is a hang. A file of src/
that this platform does not build (console_windows.cpp here) has its
faults listed by --list but not tried.

Faults that no user could tell apart are listed in mutation-equivalent.txt,
beside this script; those are counted as equivalent, not as survivors.

Usage: python3 scripts/mutate.py [--file src/x.cpp] [--lines A-B] [-j N]
       [--bound S] [--list] [--fast-only]
"""

import argparse
import concurrent.futures
import ctypes
import hashlib
import json
import multiprocessing
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "mutation"
EQUIVALENT_FILE = Path(__file__).resolve().parent / "mutation-equivalent.txt"

# What the build and the tests need, as scripts/require.sh takes it.
NEEDS = [
    "c++=g++", "cmake=cmake", "ninja=ninja-build",
    "/usr/include/gtest/gtest.h=libgtest-dev", "/usr/include/gmock/gmock.h=libgmock-dev",
]
SLOW_NEEDS = [
    "tmux=tmux", "dash=dash", "busybox=busybox", "strace=strace", "pgrep=procps", "man=man-db",
    "/usr/share/i18n/locales/it_IT=locales",
]

# ---------------------------------------------------------------- tokens

TOKEN_RE = re.compile(
    r"""
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)"
              |(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<number>(?:0[xX][0-9a-fA-F']+|0[bB][01']+|\d[\d']*(?:\.[\d']*)?(?:[eE][+-]?\d+)?
              |\.\d+(?:[eE][+-]?\d+)?)[uUlLfFzZ]*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>::|->\*?|\.\*|\+\+|--|<<=|>>=|<=>|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=
              |\.\.\.|[{}()\[\];,.<>?:~!+\-*/%&|^=])
    """,
    re.X | re.S,
)


@dataclass
class Token:
    kind: str
    text: str
    start: int
    end: int
    line: int


def tokenize(text):
    """Code tokens, and the spans of comments, strings and preprocessor
    lines, which are never changed."""
    tokens, skipped = [], []
    pos, line, at_line_start = 0, 1, True
    while pos < len(text):
        if at_line_start and text[pos] in " \t":
            pos += 1
            continue
        if at_line_start and text[pos] == "#":
            end = pos
            while True:
                nl = text.find("\n", end)
                if nl < 0:
                    end = len(text)
                    break
                if text[nl - 1] == "\\":
                    end = nl + 1
                    continue
                end = nl
                break
            skipped.append((pos, end))
            line += text.count("\n", pos, end)
            pos = end
            continue
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise ValueError(f"cannot read the code at line {line}: {text[pos:pos + 20]!r}")
        kind = "string" if m.group("string") is not None else m.lastgroup
        value = m.group(0)
        if kind == "ws":
            at_line_start = at_line_start or "\n" in value
        else:
            at_line_start = False
            if kind == "comment":
                skipped.append((m.start(), m.end()))
            else:
                tokens.append(Token(kind, value, m.start(), m.end(), line))
        line += value.count("\n")
        pos = m.end()
    return tokens, skipped


# ---------------------------------------------------------------- faults


@dataclass
class Fault:
    file: str  # relative to the root
    start: int
    end: int
    replacement: str
    kind: str
    line: int
    function: str
    before: str = ""  # the line(s) as they are, comments dropped, blanks squeezed
    after: str = ""  # and as the fault makes them
    status: str = ""
    seconds: float = 0.0
    ident: int = 0

    # The file is left out, so that a function moved to another file keeps
    # its listed equivalents.
    def key(self):
        return (self.function, self.before, self.after)


COMPARISON_NEGATED = {"==": "!=", "!=": "==", "<": ">=", ">=": "<", ">": "<=", "<=": ">"}
COMPARISON_BOUNDARY = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
CONTROL = {"if", "while", "for", "switch", "catch"}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
TEMPLATE_INNER = {"::", ",", "*", "&", "&&", "<", ">", ">>", "const", "unsigned", "signed"}
EXITS = {"return", "break", "continue"}

# Names that stand for one of a few of a kind, as a slip of the hand takes
# one for another; a name the code uses becomes each other of its families.
SIBLINGS = [
    ("STDIN_FILENO", "STDOUT_FILENO", "STDERR_FILENO"),
    ("c_iflag", "c_oflag", "c_cflag", "c_lflag"),
    ("SIGINT", "SIGQUIT", "SIGTSTP"),  # the terminal's signal keys
    ("SIGTSTP", "SIGCONT"),  # a stop and what ends it
    ("SIGTTIN", "SIGTTOU"),
    ("SIGKILL", "SIGSTOP"),  # none may catch them
    ("SIGHUP", "SIGTERM"),
    ("SIGCHLD", "SIGURG", "SIGWINCH"),  # ignored by default
    ("SIG_DFL", "SIG_IGN"),
    ("SIG_BLOCK", "SIG_UNBLOCK", "SIG_SETMASK"),
    ("POLLIN", "POLLOUT"),
    ("TCSANOW", "TCSADRAIN", "TCSAFLUSH"),
    ("TCIFLUSH", "TCOFLUSH", "TCIOFLUSH"),
    ("ICANON", "ECHO", "ISIG", "NOFLSH", "IEXTEN"),  # c_lflag
    ("IXON", "IXANY", "IXOFF"),  # c_iflag
    ("VINTR", "VQUIT", "VSUSP", "VMIN", "VTIME"),  # c_cc
]
SIBLINGS_OF = {}
for family in SIBLINGS:
    for name in family:
        SIBLINGS_OF.setdefault(name, {}).update(dict.fromkeys(n for n in family if n != name))
# A shared library by its file name, with its version, if it has one.
LIBRARY_RE = re.compile(r'"(lib[\w+-]+\.so)((?:\.\d+)*)"')


class Analysis:
    """Finds where the faults go in one file."""

    def __init__(self, rel, text):
        self.rel, self.text = rel, text
        self.tokens, self.skipped = tokenize(text)
        self.match = {}
        stack = []
        for i, t in enumerate(self.tokens):
            if t.text in "([{" and t.kind == "punct":
                stack.append(i)
            elif t.text in ")]}" and t.kind == "punct":
                j = stack.pop()
                self.match[i], self.match[j] = j, i
        self.template_angles = self.find_template_angles()
        self.function_of = {}  # token index -> enclosing function's name
        self.statements = []  # (kind, first, last token index, parent block kind, function)
        self.guards = []  # an if whose whole body is an exit: (exit, first, last token index, parent, limit)
        self.conditions = []  # (keyword, first, last token index of the condition, function)
        self.scan_top(0, len(self.tokens))

    def t(self, i):
        return self.tokens[i].text if 0 <= i < len(self.tokens) else ""

    def find_template_angles(self):
        angles = set()
        toks = self.tokens
        for i, tok in enumerate(toks):
            if tok.text != "<" or i == 0 or toks[i - 1].kind != "ident":
                continue
            depth, j = 1, i + 1
            inner = []
            while j < len(toks) and depth > 0:
                s = toks[j].text
                if s == "<":
                    depth += 1
                elif s == ">":
                    depth -= 1
                elif s == ">>":
                    depth -= 2
                elif s == "(":
                    j = self.match[j]
                elif toks[j].kind not in ("ident", "number") and s not in TEMPLATE_INNER:
                    break
                if depth > 0:
                    inner.append(j)
                j += 1
            if depth <= 0:
                angles.add(i)
                angles.add(j - 1)
                angles.update(k for k in inner if toks[k].text in ("<", ">", ">>"))
        return angles

    # Namespace and class scope: find the function bodies.
    def scan_top(self, first, last):
        i = first
        while i < last:
            if self.t(i) == "{":
                close = self.match[i]
                name = self.function_name(i)
                if name is not None:
                    self.scan_block(i + 1, close, "function", name)
                else:
                    self.scan_top(i + 1, close)
                i = close + 1
            else:
                i += 1

    def function_name(self, brace):
        """The name of the function whose body opens here, or None."""
        j = brace - 1
        while self.t(j) in ("const", "override", "noexcept", "final", "mutable"):
            j -= 1
        if self.t(j) != ")":
            return None
        opening = self.match[j]
        name = self.t(opening - 1)
        if name in CONTROL or self.tokens[opening - 1].kind != "ident":
            return None
        return name

    def scan_block(self, first, last, kind, function):
        i = first
        while i < last:
            i = self.scan_statement(i, kind, function, last)
        return last

    def end_of_statement(self, i, limit):
        while i < limit and self.t(i) != ";":
            if self.t(i) in ("(", "[", "{"):
                i = self.match[i]
            i += 1
        return i

    def scan_statement(self, i, parent, function, limit):
        s = self.t(i)
        for k in range(i, min(limit, len(self.tokens))):
            self.function_of.setdefault(k, function)
        if s == "{":
            close = self.match[i]
            self.scan_block(i + 1, close, "block", function)
            return close + 1
        if s == ";":
            return i + 1
        if s in ("if", "while", "for", "switch"):
            opening = i + 1
            if self.t(opening) == "constexpr":
                opening += 1
            closing = self.match[opening]
            self.header(s, opening, closing, function)
            j = self.scan_statement(closing + 1, "control", function, limit)
            if s == "if" and self.t(j) == "else":
                return self.scan_statement(j + 1, "control", function, limit)
            body = closing + 2 if self.t(closing + 1) == "{" else closing + 1
            if s == "if" and self.t(body) in EXITS and self.end_of_statement(body, limit) + 1 in (j, j - 1):
                self.guards.append((self.t(body), i, j - 1, parent, limit))
            return j
        if s == "do":
            j = self.scan_statement(i + 1, "control", function, limit)
            opening = j + 1  # after the while
            closing = self.match[opening]
            self.header("do", opening, closing, function)
            return closing + 2
        if s in ("case", "default"):
            while self.t(i) != ":":
                i += 1
            return i + 1
        end = self.end_of_statement(i, limit)
        kind = s if s in ("return", "break", "continue") else "expression"
        self.statements.append((kind, i, end, parent, function, limit))
        return end + 1

    def header(self, keyword, opening, closing, function):
        first = opening + 1
        if keyword == "for":
            semis = [k for k in range(first, closing) if self.t(k) == ";" and self.depth_ok(first, k)]
            if len(semis) != 2 or semis[1] == semis[0] + 1:
                return
            first, last = semis[0] + 1, semis[1]
        else:
            last = closing
            for k in range(first, closing):
                if self.t(k) == ";":  # if (init; condition)
                    first = k + 1
        if keyword == "switch":
            return
        self.conditions.append((keyword, first, last, function))

    def depth_ok(self, first, k):
        depth = 0
        for j in range(first, k):
            if self.t(j) in "([{":
                depth += 1
            elif self.t(j) in ")]}":
                depth -= 1
        return depth == 0

    # ------------------------------------------------------------ rendering

    def code_only(self, a, b):
        """The text from a to b, comments and blanks squeezed out."""
        pieces, pos = [], a
        for s, e in self.skipped:
            if e <= a or s >= b:
                continue
            if self.text[s] == "#":
                continue
            pieces.append(self.text[pos:max(s, a)])
            pieces.append(" ")
            pos = min(e, b)
        pieces.append(self.text[pos:b])
        return "".join(pieces)

    def fault(self, start, end, replacement, kind, token_index, shown=None):
        """shown: the replacement as the line shows it, where it holds
        comments."""
        text = self.text
        line_start = text.rfind("\n", 0, start) + 1
        line_end = text.find("\n", end)
        if line_end < 0:
            line_end = len(text)
        squeeze = lambda s: " ".join(s.split())  # noqa: E731
        before = squeeze(self.code_only(line_start, line_end))
        after = squeeze(self.code_only(line_start, start) + (replacement if shown is None else shown)
                        + self.code_only(end, line_end))
        return Fault(
            self.rel, start, end, replacement, kind,
            text.count("\n", 0, start) + 1,
            self.function_of.get(token_index, "-"),
            before, after,
        )

    def span(self, first, last):
        """Start and end offsets of tokens first..last-1."""
        return self.tokens[first].start, self.tokens[last - 1].end

    # ------------------------------------------------------------ the faults

    def faults(self):
        out = []
        toks = self.tokens
        for i, tok in enumerate(toks):
            s = tok.text
            if tok.kind == "punct" and s in COMPARISON_NEGATED and i not in self.template_angles:
                for new in dict.fromkeys([COMPARISON_NEGATED[s], COMPARISON_BOUNDARY.get(s)]):
                    if new:
                        out.append(self.fault(tok.start, tok.end, new, "comparison", i))
            elif tok.kind == "punct" and s in ("&&", "||") and i not in self.template_angles:
                if self.t(i - 1) in ("(", ",") or toks[i - 1].kind in ("ident",) and self.t(i + 1) in (")", ","):
                    continue  # a reference type, not a logical operator
                out.append(self.fault(tok.start, tok.end, "||" if s == "&&" else "&&", "logical", i))
            elif tok.kind == "punct" and s == "!":
                out.append(self.fault(tok.start, tok.end, "", "not removed", i))
            elif tok.kind == "number":
                start, negative = tok.start, False
                if self.t(i - 1) == "-" and (self.tokens[i - 2].kind == "punct" and self.t(i - 2) not in (")", "]")
                                             or self.t(i - 2) == "return"):
                    start, negative = self.tokens[i - 1].start, True  # a negative constant
                out.extend(self.fault(start, tok.end, new, "constant", i) for new in number_variants(s, negative))
            elif tok.kind == "char":
                out.extend(self.fault(tok.start, tok.end, new, "constant", i) for new in char_variants(s))
            elif tok.kind == "ident" and tok.text in SIBLINGS_OF:
                out.extend(self.fault(tok.start, tok.end, new, "sibling", i) for new in SIBLINGS_OF[tok.text])
            elif tok.kind == "string":
                out.extend(self.fault(tok.start, tok.end, new, "library", i) for new in library_variants(s))
        out.extend(self.operand_faults())
        out.extend(self.condition_faults())
        out.extend(self.statement_faults())
        out.extend(self.order_faults())
        return out

    def operand_faults(self):
        """A `!` put before each operand of && and ||."""
        out, seen = [], set()
        stops = {"&&", "||", ",", "?", ":", "=", "return", ";", "{", "}"} | ASSIGNMENTS
        for i, tok in enumerate(self.tokens):
            if tok.text not in ("&&", "||") or i in self.template_angles or i not in self.function_of:
                continue
            left = i - 1
            while left >= 0:
                s = self.t(left)
                if s in (")", "]"):
                    left = self.match[left] - 1
                    continue
                if s in ("(", "[") or s in stops:
                    break
                left -= 1
            right = i + 1
            while right < len(self.tokens):
                s = self.t(right)
                if s in ("(", "["):
                    right = self.match[right] + 1
                    continue
                if s in (")", "]") or s in stops:
                    break
                right += 1
            for first, last in ((left + 1, i), (i + 1, right)):
                if (first, last) in seen or first >= last:
                    continue
                seen.add((first, last))
                out.extend(self.negation(first, last, "not added", first))
        return out

    def negation(self, first, last, kind, index):
        """`!` before the expression first..last-1, unless it is one comparison
        or already begins with `!`, whose own faults say as much."""
        texts = [self.t(k) for k in range(first, last)]
        if texts[0] == "!":
            return []
        depth, top = 0, []
        for k in range(first, last):
            s = self.t(k)
            if s in "([{":
                depth += 1
            elif s in ")]}":
                depth -= 1
            elif depth == 0 and self.tokens[k].kind == "punct" and k not in self.template_angles:
                top.append(s)
        comparisons = [s for s in top if s in COMPARISON_NEGATED]
        logical = [s for s in top if s in ("&&", "||", "?")]
        if len(comparisons) == 1 and not logical:
            return []
        start, end = self.span(first, last)
        inner = self.text[start:end]
        primary = all(s in ("::", ".", "->") for s in top)
        new = "!" + inner if primary else "!(" + inner + ")"
        return [self.fault(start, end, new, kind, index)]

    def condition_faults(self):
        out = []
        for keyword, first, last, _function in self.conditions:
            if first >= last:
                continue
            start, end = self.span(first, last)
            forced = ("true", "false") if keyword == "if" else ("false",)
            for value in forced:
                out.append(self.fault(start, end, value, f"{keyword} forced {value}", first))
            out.extend(self.negation(first, last, "not added", first))
        return out

    def statement_faults(self):
        out = []
        for kind, first, end, parent, _function, limit in self.statements:
            start, stop = self.tokens[first].start, self.tokens[end].end
            if kind in ("break", "continue"):
                out.append(self.fault(start, stop, "{}", f"{kind} removed", first))
            elif kind == "return":
                # The last statement of a function is no early return.
                if parent == "function" and end + 1 == limit:
                    continue
                out.append(self.fault(start, stop, "{}", "return removed", first))
            elif self.is_unused_call(first, end):
                out.append(self.fault(start, stop, "{}", "call removed", first))
        return out

    def order_faults(self):
        """Two adjacent statements of a block traded, and an early exit, or
        an if that is one, moved ahead of the statement before it."""
        out = []
        simple = [(kind, first, end, parent, limit) for kind, first, end, parent, _f, limit in self.statements]
        exits = [(kind, first, end, parent, limit, True) for kind, first, end, parent, limit in self.guards]
        exits += [(kind, first, end, parent, limit, False) for kind, first, end, parent, limit in simple
                  if kind in EXITS]
        starting = {first: (kind, end, parent, limit) for kind, first, end, parent, limit in simple}
        for kind, first, end, parent, limit in simple:
            nxt = starting.get(end + 1)
            if kind in EXITS or parent == "control" or nxt is None or nxt[0] in EXITS:
                continue
            out.extend(self.traded(first, end, end + 1, nxt[1], "statements traded"))
        for kind, first, end, parent, limit, guard in exits:
            before = [b for b in simple if b[2] + 1 == first and b[3] == parent and b[4] == limit]
            if parent == "control" or not before or before[0][0] in EXITS:
                continue
            # The last statement of a function is no early exit.
            last = not guard and parent == "function" and end + 1 == limit
            out.extend(self.traded(before[0][1], before[0][2], first, end,
                                   "statements traded" if last else f"{kind} moved up"))
        return out

    def declared(self, first, end):
        """The name that a declaration with nothing to run declares
        (`T name{};`, `T name = {};`, `T name = 0;`), or None."""
        texts = [self.t(k) for k in range(first, end)]
        if any(s in ("(", "[", ".", "->") or s in ASSIGNMENTS and s != "=" for s in texts):
            return None
        if texts[-2:] == ["{", "}"]:
            head = texts[:-3] if texts[-3:-2] == ["="] else texts[:-2]
        elif len(texts) > 2 and texts[-2] == "=" and self.tokens[end - 1].kind in ("number", "char"):
            head = texts[:-2]
        else:
            return None
        if len(head) < 2 or "=" in head or self.tokens[first + len(head) - 1].kind != "ident":
            return None
        return head[-1]

    def independent_declaration(self, first, end, second, last):
        """Whether one of two adjacent statements declares a name, with
        nothing to run, that the other does not use: traded, they are the
        same code."""
        for (a, b), (c, d) in (((first, end), (second, last)), ((second, last), (first, end))):
            name = self.declared(a, b)
            if name is not None and name not in (self.t(k) for k in range(c, d)):
                return True
        return False

    def traded(self, first, end, second, last, kind):
        """The statement first..end and the one second..last, in each other's
        place; none where a preprocessor line stands between, or where that
        is the same code."""
        if self.independent_declaration(first, end, second, last):
            return []
        a_start, a_stop = self.tokens[first].start, self.tokens[end].end
        b_start, b_stop = self.tokens[second].start, self.tokens[last].end
        if any(a_stop <= s < b_start and self.text[s] == "#" for s, _e in self.skipped):
            return []
        text = self.text
        new = text[b_start:b_stop] + text[a_stop:b_start] + text[a_start:a_stop]
        shown = (self.code_only(b_start, b_stop) + " " + self.code_only(a_stop, b_start) + " "
                 + self.code_only(a_start, a_stop))
        return [self.fault(a_start, b_stop, new, kind, first, shown)]

    def is_unused_call(self, first, end):
        depth, calls = 0, False
        for k in range(first, end):
            s = self.t(k)
            if s in ("(", "[", "{"):
                if s == "(" and depth == 0:
                    calls = True
                depth += 1
            elif s in (")", "]", "}"):
                depth -= 1
            elif depth == 0 and (s in ASSIGNMENTS or s in ("++", "--")):
                return False
            elif depth == 0 and s in ("<<", ">>"):
                calls = True
        return calls


def number_variants(literal, negative=False):
    m = re.fullmatch(r"(0[xX][0-9a-fA-F']+|0[bB][01']+|\d[\d']*)([uUlLzZ]*)", literal)
    if not m:
        return []  # floating point
    digits, suffix = m.group(1).replace("'", ""), m.group(2)
    if digits[:2] in ("0x", "0X"):
        value, show = int(digits, 16), lambda v: "0x%X" % v
    elif digits[:2] in ("0b", "0B"):
        value, show = int(digits[2:], 2), lambda v: "0b" + format(v, "b")
    elif len(digits) > 1 and digits[0] == "0":
        value, show = int(digits, 8), lambda v: "0%o" % v if v else "0"
    else:
        value, show = int(digits), str
    if negative:
        value = -value
        plain = show
        show = lambda v: "-" + plain(-v) if v < 0 else plain(v)  # noqa: E731
    variants = [value + 1, value - 1 if value > 0 or negative else None, 0]
    return [show(v) + suffix for v in dict.fromkeys(variants) if v is not None and v != value]


def library_variants(literal):
    """A library's file name with fewer parts of its version, or with its
    last one off by one."""
    m = LIBRARY_RE.fullmatch(literal)
    if not m:
        return []
    name, parts = m.group(1), m.group(2).split(".")[1:]
    variants = [name + "".join("." + p for p in parts[:n]) for n in range(len(parts))]
    if parts:
        last = int(parts[-1])
        head = name + "".join("." + p for p in parts[:-1])
        variants += [f"{head}.{v}" for v in (last + 1, last - 1) if v >= 0]
    return [f'"{v}"' for v in dict.fromkeys(variants)]


ESCAPES = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, "'": 39, '"': 34, "a": 7, "b": 8,
           "f": 12, "v": 11, "?": 63, "e": 27}


def char_variants(literal):
    m = re.fullmatch(r"'(\\x[0-9a-fA-F]+|\\[0-7]{1,3}|\\.|[^\\'])'", literal)
    if not m:
        return []  # prefixed or several characters
    body = m.group(1)
    if body.startswith("\\x"):
        value = int(body[2:], 16)
    elif re.fullmatch(r"\\[0-7]{1,3}", body):
        value = int(body[1:], 8)
    elif body.startswith("\\"):
        value = ESCAPES.get(body[1])
        if value is None:
            return []
    else:
        value = ord(body)

    def show(v):
        if v == 0:
            return "'\\0'"
        if 32 <= v < 127 and chr(v) not in "'\\":
            return f"'{chr(v)}'"
        return "'\\x%02X'" % v

    variants = [value + 1, value - 1 if value > 0 else None, 0]
    return [show(v) for v in dict.fromkeys(variants) if v is not None and v != value and v < 256]


# ---------------------------------------------------------------- equivalents


def read_equivalents():
    """The listed faults, by (function, before, after)."""
    entries, current = {}, {}
    if not EQUIVALENT_FILE.exists():
        return entries

    def close():
        if current:
            missing = {"in", "from", "to", "why"} - current.keys()
            if missing:
                sys.exit(f"{EQUIVALENT_FILE.name}: an entry lacks {', '.join(sorted(missing))}: {current}")
            entries[(current["in"], current["from"], current["to"])] = current["why"]
            current.clear()

    for raw in EQUIVALENT_FILE.read_text().splitlines():
        line = raw.strip()
        if line.startswith("#"):
            continue
        if not line:
            close()
            continue
        name, _, value = line.partition(":")
        current[name.strip()] = " ".join(value.split())
    close()
    return entries


def describe(f):
    return (f"in: {f.function}\nfrom: {f.before}\nto: {f.after}\n"
            f"# {f.file}, line {f.line}, {f.kind}")


# ---------------------------------------------------------------- the copies


def tree_files():
    """The files of the working tree, as git sees them (tracked or not
    ignored), or every file but build/ and .git outside git."""
    try:
        out = subprocess.run(
            ["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True).stdout.decode()
        names = [n for n in out.split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = [str(p.relative_to(ROOT)) for p in ROOT.rglob("*")
                 if p.is_file() and p.relative_to(ROOT).parts[0] not in ("build", ".git")]
    return sorted(n for n in set(names) if (ROOT / n).is_file() and not n.startswith("build/"))


def sync_copy(copy):
    """Makes the copy hold the working tree's files. Only the files whose
    contents differ are written, so that the build rebuilds no more."""
    wanted = set(tree_files())
    for name in wanted:
        src, dst = ROOT / name, copy / name
        data = src.read_bytes()
        if not dst.exists() or dst.read_bytes() != data:
            dst.parent.mkdir(parents=True, exist_ok=True)
            dst.write_bytes(data)
        shutil.copymode(src, dst)
    for path in sorted(copy.rglob("*"), reverse=True):
        rel = str(path.relative_to(copy))
        if path.is_file() and rel not in wanted:
            path.unlink()


def run(cmd, **kw):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kw)


def configure(slot):
    copy, build = WORK / f"tree-{slot}", WORK / f"build-{slot}"
    copy.mkdir(parents=True, exist_ok=True)
    sync_copy(copy)
    if not (build / "CMakeCache.txt").exists():
        r = run(["cmake", "-S", str(copy), "-B", str(build), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=ON",
                 "-DESTRAZIONE_PACKAGE_TESTS=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
        if r.returncode != 0:
            return f"configuring {build} failed:\n{r.stdout}{r.stderr}"
    r = run(["cmake", "--build", str(build)])
    if r.returncode != 0:
        return f"the unchanged tree does not build in {build}:\n{r.stdout}{r.stderr}"
    return None


def built_sources(build):
    """The files of src/ that this build compiles, or includes in what it
    compiles."""
    entries = json.loads((build / "compile_commands.json").read_text())
    compiled = {Path(e["file"]).name for e in entries if Path(e["file"]).parent.name == "src"}
    copy = WORK / "tree-0"
    names = set(compiled)
    for name in list(compiled) + [p.name for p in (copy / "tests").glob("*.cpp")]:
        base = copy / ("src" if name in compiled else "tests") / name
        for inc in re.findall(r'#include\s+"([^"]+)"', base.read_text()):
            names.add(Path(inc).name)
    return names


# ---------------------------------------------------------------- the runs

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """What the tests leave running (a tmux server, a program on a
    pseudo-terminal) comes to us when its parent goes, so that we can end it."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def our_children():
    me, kids = os.getpid(), []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == me and fields[0] != "Z":
            kids.append(int(entry))
    return kids


def end_leftovers():
    """Ends, by their ids, whatever the tests left behind; returns how many."""
    ended = 0
    for _ in range(50):
        kids = our_children()
        if not kids:
            break
        for pid in kids:
            try:
                os.kill(pid, signal.SIGKILL)
                ended += 1
            except ProcessLookupError:
                pass
        time.sleep(0.05)
        reap()
    reap()
    return ended


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


# The test runs going on, each a session of its own, so that a run cut short
# ends them all rather than leave them to go on in the copies.
RUNNING = set()
# The workers, in the process that started them.
WORKERS = []


def end_on_signal(signum, _frame):
    for w in WORKERS:
        w.terminate()
    for w in WORKERS:
        w.join(10)
    for proc in list(RUNNING):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    end_leftovers()
    sys.stdout.flush()
    sys.stderr.flush()
    # Not sys.exit: at exit a worker's queue would wait for a reader that has
    # gone. A fault left in a copy is undone when the next run syncs it.
    os._exit(128 + signum)


def ctest(build, selection, jobs, bound):
    """Runs the tests selected; 'pass', 'fail' or 'hang', and the time."""
    # One failure is enough to kill a fault: no test is started after it.
    cmd = ["ctest", "--test-dir", str(build), "-j", str(jobs), "--no-tests=error",
           "--stop-on-failure"] + selection
    began = time.monotonic()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    RUNNING.add(proc)
    try:
        out, _ = proc.communicate(timeout=bound)
        status = "pass" if proc.returncode == 0 else "fail"
        ran_out = "(Timeout)" in out  # CTest's own timeout: a test that ran out its time
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        status, ran_out = "fail", True
    # A test that failed within its own bound is a kill, whatever else ran
    # out of time beside it; a skipped test is no failure.
    if ran_out and not re.search(r"^\s*\d+/\d+ Test\s+#\d+: .*\*\*\*(?!Timeout|Skipped)", out, re.M):
        status = "hang"
    end_leftovers()
    return status, time.monotonic() - began, out


def which_tests(out):
    """The tests that failed, and those still running when the bound ran out."""
    started = re.findall(r"^\s*Start\s+\d+: (\S+)", out, re.M)
    ended = dict(re.findall(r"Test\s+#\d+: (\S+) \.*\s*(?:\*+)?(\w+)", out))
    failed = [name for name, result in ended.items() if result not in ("Passed", "Skipped")]
    running = [name for name in started if name not in ended]
    if failed:
        return ", ".join(failed)  # the others were cut short by the first failure
    return ", ".join(f"{name} (still running)" for name in running)


# The pure pieces' tests first: a fault of the decoder most often fails
# them in a second, and then the rest need not run.
PURE = ["-L", "pure"]
FAST = ["-LE", "script|pure"]
SLOW = ["-L", "script"]


@dataclass
class Settings:
    fast_jobs: int
    slow_jobs: int
    fast_bound: float
    slow_bound: float
    fast_only: bool


def objects(build):
    """What the compiler made of the tree: each object file's digest."""
    return {path: hashlib.sha256(path.read_bytes()).digest() for path in build.rglob("*.o")}


def try_fault(fault, copy, build, settings, originals, unchanged_objects):
    path = copy / fault.file
    original = originals[fault.file]
    began = time.monotonic()
    path.write_text(original[:fault.start] + fault.replacement + original[fault.end:])
    try:
        r = run(["cmake", "--build", str(build)], timeout=600)
        if r.returncode != 0:
            return "compiler", time.monotonic() - began, {}, ""
        # Code the preprocessor leaves out here (another platform's branch)
        # compiles to the same objects: no test here can tell.
        if objects(build) == unchanged_objects:
            return "not compiled here", time.monotonic() - began, {}, ""
        built = time.monotonic()
        times = {"build": built - began}
        phases = [("pure", PURE, settings.fast_jobs, settings.fast_bound),
                  ("fast", FAST, settings.fast_jobs, settings.fast_bound)]
        if not settings.fast_only:
            phases.append(("slow", SLOW, settings.slow_jobs, settings.slow_bound))
        for phase, selection, jobs, bound in phases:
            status, times[phase], out = ctest(build, selection, jobs, bound)
            if status == "fail":
                return f"killed ({phase})", time.monotonic() - began, times, which_tests(out)
            if status == "hang":
                return f"hang ({phase})", time.monotonic() - began, times, which_tests(out)
        return "survived fast" if settings.fast_only else "survived", time.monotonic() - began, times, ""
    finally:
        path.write_text(original)


def worker(slot, settings, tasks, results, originals):
    become_subreaper()
    WORKERS.clear()  # the main process's, not ours
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, end_on_signal)
    copy, build = WORK / f"tree-{slot}", WORK / f"build-{slot}"
    unchanged_objects = objects(build)
    while True:
        item = tasks.get()
        if item is None:
            return
        fault = item
        results.put((fault.ident, *try_fault(fault, copy, build, settings, originals, unchanged_objects)))


# ---------------------------------------------------------------- main


def require(needs):
    script = 'source "$1"; shift; require "for the mutation run" "$@"'
    r = subprocess.run(["bash", "-c", script, "mutate.py", str(ROOT / "scripts" / "require.sh")] + needs)
    if r.returncode != 0:
        sys.exit(1)


def parse_lines(value):
    m = re.fullmatch(r"(\d+)(?:-(\d+))?", value)
    if not m:
        raise argparse.ArgumentTypeError("a line or a range A-B")
    a = int(m.group(1))
    return a, int(m.group(2) or a)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--file", action="append", default=[],
                        help="only the faults of this file of src/ (may be given again)")
    parser.add_argument("--lines", type=parse_lines, help="only the faults on lines A-B of those files")
    parser.add_argument("-j", "--jobs", type=int, default=1,
                        help="faults tried at once, each in a copy of its own (default 1)")
    parser.add_argument("--bound", type=float, default=30,
                        help="seconds beyond the unchanged tree's time after which the tests "
                             "of a fault count as a hang (default 30)")
    parser.add_argument("--list", action="store_true", help="print the faults, and try none")
    parser.add_argument("--fast-only", action="store_true", help="run the GoogleTest tests alone")
    parser.add_argument("--test-jobs", type=int, default=0,
                        help="tests run at once for each fault (default: the cores shared out)")
    args = parser.parse_args()

    src = ROOT / "src"
    files = sorted(str(p.relative_to(ROOT)) for p in src.iterdir()
                   if p.suffix in (".cpp", ".hpp") and p.is_file())
    if args.file:
        chosen = {str((Path.cwd() / f).resolve().relative_to(ROOT)) for f in args.file}
        unknown = chosen - set(files)
        if unknown:
            sys.exit(f"mutate: not a file of src/: {', '.join(sorted(unknown))}")
        files = [f for f in files if f in chosen]

    originals, faults = {}, []
    for rel in files:
        text = (ROOT / rel).read_text()
        originals[rel] = text
        found = Analysis(rel, text).faults()
        found.sort(key=lambda f: (f.start, f.end, f.kind, f.replacement))
        if args.lines:
            found = [f for f in found if args.lines[0] <= f.line <= args.lines[1]]
        faults.extend(found)
    equivalents = read_equivalents()

    if args.list:
        for n, f in enumerate(faults, 1):
            mark = "  (listed as equivalent)" if f.key() in equivalents else ""
            print(f"{n:4} {f.file}:{f.line} [{f.function}] {f.kind}{mark}\n"
                  f"       - {f.before}\n       + {f.after}")
        print(f"{len(faults)} faults")
        return

    require(NEEDS + ([] if args.fast_only else SLOW_NEEDS))
    began = time.monotonic()
    slots = max(1, args.jobs)
    with concurrent.futures.ThreadPoolExecutor(slots) as pool:
        for failure in pool.map(configure, range(slots)):
            if failure:
                sys.exit(f"mutate: {failure}")
    r = run(["ctest", "--test-dir", str(WORK / "build-0"), "-N", "-L", "script"])
    if not re.search(r"Total Tests: [1-9]", r.stdout):
        sys.exit("mutate: no test is labelled script in tests/CMakeLists.txt: which are the slow ones?")
    built = built_sources(WORK / "build-0")
    skipped = [f for f in files if Path(f).name not in built]
    for rel in skipped:
        count = sum(1 for f in faults if f.file == rel)
        print(f"mutate: {rel} is not built on this platform: its {count} faults are not tried")
    faults = [f for f in faults if f.file not in skipped]
    for n, f in enumerate(faults, 1):
        f.ident = n

    cores = os.cpu_count() or 1
    test_jobs = args.test_jobs or max(1, cores // slots)
    become_subreaper()
    # Cut short, it ends every test run of its own and of its workers.
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, end_on_signal)

    def unchanged(selection, jobs, what):
        status, seconds, out = ctest(WORK / "build-0", selection, jobs, 900)
        if status != "pass":
            sys.exit(f"mutate: {what} fail on the unchanged tree:\n{out}")
        return seconds

    base_fast_time = unchanged(FAST, test_jobs, "the GoogleTest tests")
    base_slow_time = 0.0 if args.fast_only else unchanged(SLOW, min(test_jobs, 8), "the shell tests")
    settings = Settings(test_jobs, min(test_jobs, 8), base_fast_time + args.bound,
                        base_slow_time + args.bound, args.fast_only)
    print(f"mutate: {len(faults)} faults in {len(files) - len(skipped)} files, {slots} at once; "
          f"unchanged tree: GoogleTest tests {base_fast_time:.1f} s"
          + ("" if args.fast_only else f", shell tests {base_slow_time:.1f} s")
          + f"; bound: {args.bound:.0f} s beyond those", flush=True)

    ctx = multiprocessing.get_context("fork")
    tasks, results = ctx.Queue(), ctx.Queue()
    for f in faults:
        tasks.put(f)
    for _ in range(slots):
        tasks.put(None)
    workers = [ctx.Process(target=worker, args=(s, settings, tasks, results, originals))
               for s in range(slots)]
    WORKERS.extend(workers)
    for w in workers:
        w.start()

    by_id = {f.ident: f for f in faults}
    log = open(WORK / "last-run.txt", "w")
    counts = {}
    times = {"build": [], "pure": [], "fast": [], "slow": []}
    for done in range(1, len(faults) + 1):
        ident, status, seconds, phase_times, tests = results.get()
        f = by_id[ident]
        if status in ("survived", "survived fast") and f.key() in equivalents:
            status = "equivalent"
        f.status, f.seconds = status, seconds
        counts[status] = counts.get(status, 0) + 1
        for phase, value in phase_times.items():
            times[phase].append(value)
        line = f"[{done}/{len(faults)}] {f.file}:{f.line} {f.kind}: {status} ({seconds:.1f} s)"
        if tests:
            line += f": {tests}"
        print(line, file=log, flush=True)
        print(line, file=sys.stderr, flush=True)
        if status.startswith(("survived", "hang")):
            print(f"\n{status.upper()}\n{describe(f)}" + (f"\n# tests: {tests}" if tests else "") + "\n",
                  flush=True)
    for w in workers:
        w.join()
    log.close()

    listed_but_not_made = set(equivalents) - {f.key() for f in faults}
    if not args.file and not args.lines:
        for key in sorted(listed_but_not_made):
            print(f"mutate: listed as equivalent but no longer made: [{key[0]}] {key[1]} -> {key[2]}")

    elapsed = time.monotonic() - began
    killed = sum(counts.get(f"killed ({phase})", 0) for phase in ("pure", "fast", "slow"))
    hung = sum(counts.get(f"hang ({phase})", 0) for phase in ("pure", "fast", "slow"))
    survived = counts.get("survived", 0) + counts.get("survived fast", 0)
    average = lambda xs: f"{sum(xs) / len(xs):.1f} s" if xs else "-"  # noqa: E731
    print(f"\nmade {len(faults)}, killed by tests {killed} "
          f"({counts.get('killed (pure)', 0)} by the pure pieces' tests, "
          f"{counts.get('killed (fast)', 0)} by the other GoogleTest tests, "
          f"{counts.get('killed (slow)', 0)} by the shell tests), "
          f"killed by the compiler {counts.get('compiler', 0)}, "
          f"not compiled on this platform {counts.get('not compiled here', 0)}, survived {survived}"
          + (" (GoogleTest tests alone)" if args.fast_only else "")
          + f", hung {hung}, listed as equivalent {counts.get('equivalent', 0)}")
    print(f"time {elapsed / 60:.1f} min; on average a build {average(times['build'])}, "
          f"the pure pieces' tests {average(times['pure'])}, the other GoogleTest tests "
          f"{average(times['fast'])}, the shell tests {average(times['slow'])}")
    sys.exit(0 if survived == 0 and hung == 0 else 1)


if __name__ == "__main__":
    main()
