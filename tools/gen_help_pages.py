#!/usr/bin/env python3
"""Writes the two help pages that older project versions stored by default
in [dialog_help], and prints the MD5 digests the converter compares them
with: each page's lines saved alone, CR LF line ends, after a UTF-8
byte-order mark (the way the document layer writes them).

Each page ends with its empty root container, as versions since the root
containers came in saved it; an older page gains the very same container
during conversion before the comparison, so one digest serves both."""
import hashlib
import pathlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests/effects/convert/data"

COMMON = [
    ("Caption", "Help"),
    ("bstyle", "1"),
    ("bcolor", "0"),
    ("UsePersonal", "1"),
    ("Pers_Timing", "1"),
    ("Time", "0"),
]

ROOT_CONTAINER = "object Container:Root\r\nend\r\n"

PAGES = {
    "default_help_page_1.ini": COMMON + [
        ("TextLine1", "Space or right arrow: next slide"),
        ("TextLine2", "Left arrow: previous slide"),
        ("TextLine3", "Esc: leave the show"),
    ],
    "default_help_page_2.ini": COMMON + [
        ("TextLine1", "Space or right arrow: next slide"),
        ("TextLine2", "Left arrow: previous slide"),
        ("TextLine3", "P: pause, F1: this page"),
        ("TextLine4", "Esc: leave the show"),
    ],
}


def page_text(lines):
    return "".join(f"{key}={value}\r\n" for key, value in lines) + ROOT_CONTAINER


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, lines in PAGES.items():
        text = page_text(lines)
        (OUT / name).write_bytes(text.encode("utf-8"))
        digest = hashlib.md5(b"\xef\xbb\xbf" + text.encode("utf-8")).digest()
        print(name, ", ".join(f"0x{b:02x}" for b in digest))


if __name__ == "__main__":
    main()
