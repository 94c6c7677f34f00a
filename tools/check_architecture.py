#!/usr/bin/env python3
"""Checks the house rules of docs/ARCHITECTURE.md that the code itself shows.

    check_architecture.py <checkout>

- A library's root folder holds only its start-up unit (and the program's
  main.cpp); every other unit sits in a theme folder.
- Headers of the checkout are included by their path from the checkout.
- A library includes only its own headers and those of the libraries its line in
  CMakeLists.txt links publicly, and theirs in turn (the program may include any library).
- Headers never include each other, directly or round about.
- Two units that include each other belong to one library.
- No `using namespace std`; every library header declares in namespace tamrel.
- The build forbids fast-math and floating-point contraction.

Prints each breach and exits 1 when there is one.
"""
import os
import re
import sys

LIBRARIES = ["core", "formats", "imaging", "text", "ui", "platform", "gpu", "media", "slides",
             "project", "engine", "effects", "encoder", "controls", "app"]
PROGRAM = "app"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LINK_LINE = re.compile(r"target_link_libraries\((\w+)\s+PUBLIC\s+([^)]*?)(?:\s+PRIVATE\b[^)]*)?\)")


def sources(root, library):
    for folder, _, names in os.walk(os.path.join(root, library)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), root)


def unit_of(path):
    return os.path.splitext(path)[0]


def library_of(path):
    return path.split("/", 1)[0]


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def allowed_libraries(root):
    text = read(root, "CMakeLists.txt")
    allowed = {name: {name} for name in LIBRARIES}
    for target, links in LINK_LINE.findall(text):
        if target in allowed:
            allowed[target] |= {word for word in links.split() if word in LIBRARIES}
    # A public link carries the linked library's own links.
    for name in LIBRARIES:
        for earlier in LIBRARIES[:LIBRARIES.index(name)]:
            if earlier in allowed[name]:
                allowed[name] |= allowed[earlier]
    allowed[PROGRAM] = set(LIBRARIES)
    return allowed


def root_units_are_start_up_units(root, files):
    for path in files:
        folder, name = os.path.split(path)
        if "/" in folder or folder == "":
            continue
        expected = {f"{folder.capitalize()}Init.h", f"{folder.capitalize()}Init.cpp"}
        if folder == "ui":
            expected = {"UiInit.h", "UiInit.cpp"}
        if folder == PROGRAM:
            expected = {"AppInit.h", "AppInit.cpp", "main.cpp"}
        if name not in expected:
            yield f"{path}: a unit in the library's root (units sit in theme folders)"


def include_breaches(root, files, includes, allowed):
    for path in files:
        here = library_of(path)
        for target in includes[path]:
            if not os.path.isfile(os.path.join(root, target)):
                if not os.path.isfile(os.path.join(root, os.path.dirname(path), target)):
                    continue  # a generated header or a system one in quotes
                yield f"{path}: includes \"{target}\" by a relative path, not from the checkout"
                continue
            there = library_of(target)
            if there in LIBRARIES and there not in allowed[here]:
                yield f"{path}: includes {target}, but {here} does not link {there}"


def header_cycles(files, includes):
    headers = {path for path in files if path.endswith(".h")}
    graph = {path: [t for t in includes[path] if t in headers] for path in headers}
    state = {}
    for start in sorted(graph):
        if start in state:
            continue
        stack = [(start, iter(graph[start]))]
        trail = [start]
        state[start] = "open"
        while stack:
            node, targets = stack[-1]
            target = next(targets, None)
            if target is None:
                state[node] = "done"
                stack.pop()
                trail.pop()
            elif state.get(target) == "open":
                cycle = trail[trail.index(target):] + [target]
                yield "headers include each other: " + " -> ".join(cycle)
            elif target not in state:
                state[target] = "open"
                stack.append((target, iter(graph[target])))
                trail.append(target)


def mutual_units_across_libraries(files, includes):
    uses = {}
    for path in files:
        uses.setdefault(unit_of(path), set()).update(unit_of(t) for t in includes[path])
    for unit, targets in sorted(uses.items()):
        for other in sorted(targets):
            if other > unit and unit in uses.get(other, ()) and library_of(unit) != library_of(other):
                yield f"{unit} and {other} include each other across libraries"


def names_breaches(root, files):
    for path in files:
        text = read(root, path)
        if re.search(r"\busing\s+namespace\s+std\s*;", text):
            yield f"{path}: using namespace std"
        if path.endswith(".h") and not re.search(r"\bnamespace\s+tamrel\b", text):
            yield f"{path}: declares outside namespace tamrel"


def build_breaches(root):
    text = read(root, "CMakeLists.txt")
    for option in ("-fno-fast-math", "-ffp-contract=off"):
        if option not in text:
            yield f"CMakeLists.txt: the compile options lack {option}"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = [path for library in LIBRARIES for path in sources(root, library)]
    includes = {path: INCLUDE.findall(read(root, path)) for path in files}
    breaches = [
        *root_units_are_start_up_units(root, files),
        *include_breaches(root, files, includes, allowed_libraries(root)),
        *header_cycles(files, includes),
        *mutual_units_across_libraries(files, includes),
        *names_breaches(root, files),
        *build_breaches(root),
    ]
    for breach in breaches:
        print(breach)
    print(f"{len(files)} units' files checked, {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
