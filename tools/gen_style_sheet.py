#!/usr/bin/env python3
"""Writes the program's style sheet from the tables below.

The same text goes to two places: resources/styles.txt, which the build
copies into the bundle's Contents/Resources, and the built-in copy that the
program uses when no sheet file is found (ui/styles/kxStyleSheetData.cpp).
Lines end with CR LF. Two oddities of the sheet are kept on purpose, since
existing sheets carry them and the reader must keep accepting them: the
[radiobtn] "hot" block closes with "end;", and a few keys are padded
before their "=" ("offs  = 1", "typ   = box").

Run from the checkout: python3 tools/gen_style_sheet.py
It rewrites both files; commit them with the script.
"""

import os

CRLF = "\r\n"

COLOR_KEYS = [
    # key, light, dark
    ("min", "#F0F0F0", "#383838"),
    ("max", "#101010", "#F0F0F0"),
    ("selfone", "#1080C0", "#0078d7"),
    ("selcolor", "#F0F0F0", "#F0F0F0"),
    ("3DLight", "0.8", "0.8"),
    ("3DHiLight", "0.7", "0.7"),
    ("3DShadow", "0.4", "0.4"),
    ("3DDkShadow", "0.3", "0.3"),
    ("ScrollDef", "0.18", "0.3"),
    ("ScrollHot", "0.4", "0.5"),
]

# name, size, icon colour (None: no key), layer keys before the path, path
ICONS = [
    ("Arrow", "5,9", "", ["pen=", "color=", "pos=0,0", "scale=1,1"], "m 0,0 l 5,4.5 l -5,4.5 l 0,-9"),
    ("CheckBox", "13,13", None, [], "m0,0 l13,0 l0,13 l-13,0 l0,-13 m1,1 l0,11 l11,0 l0,-11 l-11,0"),
    ("Check", "13,13", None, [], "M3,5 L5.5,8 L10,3 L10,5.5 L5.5,10 L3,7.5"),
    ("CheckNet", "13,13", None, [], "m 3,3 l 7,0 l 0,7 l -7,0 l 0,-7"),
    ("CheckOpt", "13,13", None, [],
     "m 10,6.5 c 0,1.932 -1.932,1.568 -1.568,0 c -1.932,0 -1.568,-1.568 0,-1.932 "
     "c 0,-1.932 1.568,-1.568 1.932,0 c 1.932,0 1.568,1.569 0,1.932"),
    ("DropDownSep", "16,21", None, ["pos=0,0", "scale=1,1", "color=0.4"], "m 0,0 l 0,21 l 1,0 l 0,-21 l -1,0"),
    ("DropDown", "16,21", None, ["pos=0,0", "scale=1,1"], "m 4,9 l 3.5,4 l 3.5,-4 l -7,0"),
]

# A state block: its name, then its lines in order. "end;" as the last
# element closes the block with that line instead of "end".
def state(name, fone=None, color=None, frame=None, round_=None, extra=(), end="end"):
    lines = []
    if fone is not None:
        lines.append("fone=" + fone)
    if color is not None:
        lines.append("color=" + color)
    if frame is not None:
        lines.append("frame=" + frame)
    if round_ is not None:
        lines.append("round=" + round_)
    lines.extend(extra)
    return ("object", name, lines, end)


ANI = "ani_t=500,300"

# Each section: its name and its entries, a keyed line (text) or a state block.
SECTIONS = [
    ("default", [
        state("def", "0", "1", "1", "2"),
        state("hot", "0.2", "selfone", "2", "3", [ANI]),
        state("focused", None, "selfone", "2", "3"),
        state("down", "0.3", "1", "0", "3", ["offs  = 1"]),
        state("disabled", "0.2", "0.5", "1", "2"),
        state("info", "#FFFFE0", "#101010", extra=["typ   = box"]),
        state("dlg", "-0.05", "1"),
    ]),
    ("edit", []),
    ("txt", [
        state("def", "-0.1", "1", extra=["framecolor=0.8"]),
        state("sel", "selfone", "selcolor"),
    ]),
    ("btn", ["def_w=85", "content_marg=10,6,10,6"]),
    ("spdbtn", ["def_w=29", "def_h=27", "drop_w=16", "content_marg=10,6,10,6"]),
    ("scroll", [
        state("disabled", "0", "0", "0", "2"),
        state("press", "0.6", "0", "0", "2"),
        state("def", "ScrollDef", "0", "0", "2", [ANI]),
        state("hot", "ScrollHot", "0", "0", "2", [ANI]),
        state("down", "0.6", "0", "0", "2", [ANI]),
    ]),
    ("checkbox", [
        state("def", frame="1.5"),
    ]),
    ("radiobtn", [
        state("def", "0", None, "1.2", "100"),
        state("hot", "0", "selfone", "1.4", "100", end="end;"),
        state("down", "0.2", None, "0", "100"),
        "press   = radiobtn.hot",
    ]),
    ("light_spdbtn", [
        "def_w=29", "def_h=27", "drop_w=16", "content_marg=10,6,10,6",
        "def      = light_btn.def",
        "hot      = light_btn.hot",
        "focused  = light_btn.focused",
        "down     = light_btn.down",
        "disabled = light_btn.disabled",
    ]),
    ("light_btn", [
        "def_w=85", "content_marg=10,6,10,6",
        state("def", "#E1E1E1", "#ADADAD", "1", "0"),
        state("hot", "#E5F1FB", "#0078D7", "1", "0", [ANI]),
        state("focused", "#E1E1E1", "#0078D7", "2", "0"),
        state("down", "#CCE4F7", "#005499", "1", "0", ["offs  = 1"]),
        state("disabled", "#CDCDCD", "#C0C0C0", "1", "0"),
    ]),
]


def sheet_lines():
    out = []
    for column, section in ((1, "lightcolors"), (2, "darkcolors")):
        out.append("[" + section + "]")
        for entry in COLOR_KEYS:
            out.append(entry[0] + "=" + entry[column])
        out.append("")
    out.append("[icons]")
    for name, size, color, layer_keys, path in ICONS:
        out.append("object " + name + ":vi")
        out.append("  size=" + size)
        if color is not None:
            out.append("  color=" + color)
        out.append("  object layer1:vl")
        for key in layer_keys:
            out.append("    " + key)
        out.append("    path=" + path)
        out.append("  end")
        out.append("end")
    out.append("")
    for name, entries in SECTIONS:
        out.append("[" + name + "]")
        for entry in entries:
            if isinstance(entry, str):
                out.append(entry)
                continue
            _, block, lines, end = entry
            out.append("object " + block)
            out.extend("  " + line for line in lines)
            out.append(end)
        out.append("")
    return out


def sheet_text():
    return CRLF.join(sheet_lines()) + CRLF


def cpp_source(text):
    rows = []
    for line in text.split(CRLF)[:-1]:
        escaped = line.replace("\\", "\\\\").replace('"', '\\"')
        rows.append('    "' + escaped + '\\r\\n"')
    return (
        "// Written by tools/gen_style_sheet.py; do not edit.\n"
        '#include "ui/styles/kxStyleSheetData.h"\n'
        "\n"
        "namespace tamrel {\n"
        "\n"
        "namespace {\n"
        "\n"
        "constexpr char kStyleSheet[] =\n" + "\n".join(rows) + ";\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "std::string_view BuiltInStyleSheet() noexcept { return {kStyleSheet, sizeof(kStyleSheet) - 1}; }\n"
        "\n"
        "}  // namespace tamrel\n"
    )


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    text = sheet_text()
    os.makedirs(os.path.join(root, "resources"), exist_ok=True)
    with open(os.path.join(root, "resources", "styles.txt"), "w", newline="", encoding="ascii") as f:
        f.write(text)
    with open(os.path.join(root, "ui", "styles", "kxStyleSheetData.cpp"), "w", newline="\n",
              encoding="ascii") as f:
        f.write(cpp_source(text))
    print("styles.txt: %d bytes" % len(text.encode("ascii")))


if __name__ == "__main__":
    main()
