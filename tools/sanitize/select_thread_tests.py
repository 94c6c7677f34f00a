#!/usr/bin/env python3
"""The CTest numbers of the tests that tools/sanitize/thread-tests.txt lists,
for `ctest -I 0,0,0,<numbers>` (tools/dev sanitize thread).

    ctest --show-only=json-v1 | select_thread_tests.py thread-tests.txt

A list line "program: name name..." takes every test of that program whose
GoogleTest suite is one of the names, or whose CTest name is one of them
(the sanitizer folder's own checks). The suite is read from the test's
--gtest_filter, not from its CTest name: CTest's names of typed suites with
an instantiation prefix leave the suite out. A suite is named without its
instantiation prefix or type index: "Suite" stands for "Suite",
"Prefix/Suite" (value-parameterised), "Suite/N" (typed) and
"Prefix/Suite/N" (typed and parameterised).

Prints the numbers joined by commas. Fails naming each listed name that
selects no test (a renamed suite, or a program not built), so a listed
suite can never drop out of the run unseen.
"""
import json
import os
import re
import sys

LINE = re.compile(r"^([A-Za-z0-9_]+):(.*)$")
FILTER = "--gtest_filter="


def read_list(lines):
    """{program: {name...}} from the list's lines; comments and blank lines
    are left out."""
    listed = {}
    for line in lines:
        match = LINE.match(line.strip())
        if match:
            listed.setdefault(match.group(1), set()).update(match.group(2).split())
    return listed


def suite_of(gtest_name):
    """The suite of a full GoogleTest name, without an instantiation prefix
    or a type index: a suite name is never a number, a type index always
    is."""
    parts = gtest_name.split(".", 1)[0].split("/")
    if len(parts) == 1:
        return parts[0]
    if len(parts) == 2:
        return parts[0] if parts[1].isdigit() else parts[1]
    return parts[1]


def test_keys(test):
    """The program and the names a test answers to: its CTest name, and its
    GoogleTest suite when it runs one GoogleTest case."""
    command = test.get("command") or [""]
    program = os.path.basename(command[0])
    names = {test["name"]}
    for argument in command[1:]:
        if argument.startswith(FILTER):
            names.add(suite_of(argument[len(FILTER):]))
    return program, names


def select(listed, tests):
    """The 1-based numbers of the selected tests, and the listed
    (program, name) pairs that selected none."""
    numbers = []
    unused = {(program, name) for program, names in listed.items() for name in names}
    for number, test in enumerate(tests, start=1):
        program, names = test_keys(test)
        hits = names & listed.get(program, set())
        if hits:
            numbers.append(number)
            unused -= {(program, name) for name in hits}
    return numbers, sorted(unused)


def main(argv, stdin):
    if len(argv) != 2:
        print("usage: ctest --show-only=json-v1 | select_thread_tests.py LIST", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as listing:
        listed = read_list(listing)
    numbers, unused = select(listed, json.load(stdin).get("tests", []))
    for program, name in unused:
        print(f"select_thread_tests: {program}: {name} selects no test", file=sys.stderr)
    if unused or not numbers:
        return 1
    print(",".join(str(number) for number in numbers))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv, sys.stdin))
