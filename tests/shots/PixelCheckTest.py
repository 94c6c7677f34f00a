#!/usr/bin/env python3
"""The screenshot tests' pixel check (tools/xwd2png.py check) on a PNG it
writes itself: exact colours, colours within a tolerance, and the answers
for a malformed colour."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import xwd2png  # noqa: E402

# One row of two pixels.
PIXELS = bytes.fromhex("dce7f5" "000000")


def check(png, *colours_at):
    """The tool's exit code and the lines it printed, for its command line
    "check PNG X 0 COLOUR..."."""
    argv = ["xwd2png.py", "check", png]
    for x, colour in colours_at:
        argv += [str(x), "0", colour]
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(io.StringIO()):
        code = xwd2png.main(argv)
    return code, printed.getvalue().splitlines()


class PixelCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.png = os.path.join(cls.folder.name, "two.png")
        xwd2png.write_png(cls.png, 2, 1, [PIXELS])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_answers(self):
        cases = [
            # (x, colour, exit code)
            (0, "dce7f5", 0),
            (0, "DCE7F5", 0),
            (0, "d9e5f4", 1),        # three levels off, exact check
            (0, "d9e5f4~3", 0),      # within three levels in every channel
            (0, "d9e5f4~2", 1),      # red is three off
            (0, "dfeaf8~3", 0),      # above as well as below
            (1, "000000~0", 0),
            (1, "050000~4", 1),
            (0, "dce7f5~", 2),       # a marker without its levels
            (0, "dce7f5~x", 2),
            (0, "dce7f", 2),
            (0, "zzzzzz", 2),
        ]
        for x, colour, code in cases:
            with self.subTest(colour=colour):
                self.assertEqual(check(self.png, (x, colour))[0], code)

    def test_every_failing_pixel_is_named_with_its_colour(self):
        code, lines = check(self.png, (0, "d0e7f5~4"), (1, "000000"), (1, "101010~8"))
        self.assertEqual(code, 1)
        self.assertEqual(lines, ["xwd2png: pixel (0, 0) is dce7f5, not d0e7f5~4",
                                                      "xwd2png: pixel (1, 0) is 000000, not 101010~8"])


if __name__ == "__main__":
    unittest.main()
