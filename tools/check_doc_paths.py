#!/usr/bin/env python3
"""Checks that every path of the checkout named in the documents exists.

    check_doc_paths.py <checkout>

Reads README.md, docs/*.md and each folder's README.md, finds the names that
start with a folder of the checkout ("core/text/kxNaturalCompare",
"tests/kits/gl/GLHarness.h", "tools/dev") and reports those that name no
file or folder. A unit may be named without its extension (.h or .cpp is
tried); a name followed by '*', '{' or '<' is a pattern and only its fixed
beginning must match something.
"""
import glob
import os
import re
import sys

TOPS = ["core", "formats", "imaging", "text", "ui", "platform", "gpu", "media", "slides",
        "project", "engine", "effects", "encoder", "controls", "app", "tests", "bench",
        "tools", "docs", "resources", "fuzz", "cmake"]
PATH = re.compile(r"(?<![\w/.$%-])((?:" + "|".join(TOPS) + r")/[A-Za-z0-9_./-]*)")


def documents(root):
    names = ["README.md"] + sorted(glob.glob("docs/*.md", root_dir=root))
    names += sorted(glob.glob("*/README.md", root_dir=root))
    return names


def exists(root, path, pattern):
    full = os.path.join(root, path)
    if pattern:
        return bool(glob.glob(glob.escape(full) + "*"))
    return any(os.path.exists(full + suffix) for suffix in ("", ".h", ".cpp"))


def main():
    root = sys.argv[1]
    missing = 0
    for name in documents(root):
        with open(os.path.join(root, name), encoding="utf-8") as document:
            for number, line in enumerate(document, 1):
                for match in PATH.finditer(line):
                    following = line[match.end():match.end() + 1]
                    path = match.group(1).rstrip(".,;:")
                    if not exists(root, path, following in ("*", "{", "<")):
                        print(f"{name}:{number}: {path} does not exist")
                        missing += 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
