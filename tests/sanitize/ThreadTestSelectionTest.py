#!/usr/bin/env python3
"""The thread run's choice of tests (tools/sanitize/select_thread_tests.py)
over a CTest listing written here: plain, value-parameterised, typed and
typed-parameterised suites by their GoogleTest names, the sanitizer folder's
own checks by their CTest names, and the names that select nothing."""
import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "sanitize"))
import select_thread_tests  # noqa: E402


def gtest(program, ctest_name, gtest_name):
    return {"name": ctest_name, "command": [f"/b/tests/{program}", f"--gtest_filter={gtest_name}",
                                            "--gtest_also_run_disabled_tests"]}


# As CTest lists them: a typed suite's CTest name carries its type, and one
# with an instantiation prefix loses its suite's name there.
TESTS = [
    gtest("media_tests", "LoaderTest.Opens", "LoaderTest.Opens"),                                     # 1
    gtest("media_tests", "Clips/FrameByReferenceTest.Gives/h264", "Clips/FrameByReferenceTest.Gives/0"),  # 2
    gtest("core_tests", "CriticalSections.Nest<tamrel::TMutex>", "CriticalSections/0.Nest"),          # 3
    gtest("core_tests", "Locks.Nest<tamrel::TMutex>", "Locks/Guards/1.Nest"),                         # 4
    gtest("media_tests", "LoaderTestMore.Opens", "LoaderTestMore.Opens"),                             # 5
    gtest("core_tests", "LoaderTest.Other", "LoaderTest.Other"),                                      # 6
    {"name": "engine_thread_checks", "command": ["/b/tests/engine_thread_checks"]},                   # 7
    gtest("thumbnail_thread_checks", "thumbnail_thread_checks", "ThumbnailLoader.*"),                 # 8
    gtest("media_tests", "Clips/Other.Gives/odd", "Clips/Other.Gives/1"),                             # 9
]

LIST = """# a comment: not a line of the list
media_tests: LoaderTest FrameByReferenceTest
core_tests: CriticalSections Guards
engine_thread_checks: engine_thread_checks
thumbnail_thread_checks: thumbnail_thread_checks
"""


def run(listing, tests):
    """The script's exit code, what it printed and what it complained of."""
    printed, complained = io.StringIO(), io.StringIO()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "thread-tests.txt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(listing)
        with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(complained):
            code = select_thread_tests.main(["select_thread_tests.py", path], io.StringIO(json.dumps({"tests": tests})))
    return code, printed.getvalue().strip(), complained.getvalue()


class ThreadTestSelection(unittest.TestCase):
    def test_every_kind_of_suite_is_taken_by_its_name_alone(self):
        code, printed, complained = run(LIST, TESTS)
        self.assertEqual((code, complained), (0, ""))
        # Not a suite whose name only begins with a listed one (5), a listed
        # suite of another program (6) nor another suite of one prefix (9).
        self.assertEqual(printed, "1,2,3,4,7,8")

    def test_a_name_that_selects_nothing_fails_the_run_and_is_named(self):
        code, printed, complained = run(LIST + "media_tests: RenamedSuite\ngpu_tests: GLContextTest\n", TESTS)
        self.assertEqual((code, printed), (1, ""))
        self.assertIn("media_tests: RenamedSuite selects no test", complained)
        self.assertIn("gpu_tests: GLContextTest selects no test", complained)

    def test_suite_names_lose_their_prefix_and_type_index(self):
        for gtest_name, suite in [("Suite.Case", "Suite"), ("Clips/Suite.Case/3", "Suite"), ("Suite/0.Case", "Suite"),
                                  ("Prefix/Suite/12.Case", "Suite"), ("Suite.*", "Suite")]:
            with self.subTest(gtest_name=gtest_name):
                self.assertEqual(select_thread_tests.suite_of(gtest_name), suite)


if __name__ == "__main__":
    unittest.main()
