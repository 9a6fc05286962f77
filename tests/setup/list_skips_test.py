"""The test command's list of skipped tests, read from ctest's JUnit file, and
what ctest makes of a suite's skipped, failed and passed cases.

    list_skips_test.py [OUTCOME_PROGRAM ADD_SCRIPT SKIP_EXIT CMAKE CTEST]

With the arguments (the test command gives them) the suites of
tests/setup/test_main_outcome.cpp are registered as every suite is and run
under ctest.
"""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

OUTCOME = sys.argv[1:6] if len(sys.argv) >= 6 else None

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "list_skips.py")

WHOLE_SUITE = """Running main() from test_main
[==========] Running 2 tests from 1 test suite.
[ RUN      ] DictationWhisper.TranscribesAGeneratedModel
[       OK ] DictationWhisper.TranscribesAGeneratedModel (30 ms)
[ RUN      ] DictationWhisper.HearsASpokenPhraseWithARealModel
a log line of the code under test
/src/tests/dictation/whisper_integration_test.cpp:115: Skipped
TOLVEX_TEST_WHISPER_MODEL is not set

[  SKIPPED ] DictationWhisper.HearsASpokenPhraseWithARealModel (0 ms)
[==========] 2 tests from 1 test suite ran. (31 ms total)
[  PASSED  ] 1 test.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] DictationWhisper.HearsASpokenPhraseWithARealModel
"""

TWO_LINES = """[ RUN      ] Keyring.StoresASecret
/src/tests/x.cpp:9: Skipped
no keyring daemon:
gnome-keyring-daemon is not installed
[  SKIPPED ] Keyring.StoresASecret (1 ms)
[ RUN      ] Keyring.Other
/src/tests/x.cpp:20: Skipped
iconv cannot write UTF-7
[  SKIPPED ] Keyring.Other (0 ms)
"""

SCRIPT_CASES = """[ RUN      ] SetupNode.AgentsRunOnTheChosenNode
TOLVEX_PEERS_DIR is not set
[  SKIPPED ] SetupNode.AgentsRunOnTheChosenNode
[ RUN      ] SetupNode.PageWasBuiltWithTheChosenNode
[       OK ] SetupNode.PageWasBuiltWithTheChosenNode
"""


def junit(*cases):
    rows = []
    for name, status, output, message in cases:
        skipped = f'<skipped message="{escape(message)}"/>' if message else ""
        rows.append(f'<testcase name="{name}" status="{status}">{skipped}'
                    f"<system-out>{escape(output)}</system-out></testcase>")
    return '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite>' + "".join(rows) + "</testsuite>\n"


def listing(text):
    with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as f:
        f.write(text)
    try:
        out = subprocess.run([sys.executable, SCRIPT, f.name], capture_output=True, text=True, check=True)
        return out.stdout
    finally:
        os.unlink(f.name)


class SkipList(unittest.TestCase):
    def test_cases_and_reasons(self):
        table = [
            ("a suite skipped in one case, its reason after the place of the skip, the summary not counted again",
             junit(("DictationWhisper", "notrun", WHOLE_SUITE, "Regular Expression")),
             ["Skipped tests (1), with their reasons:",
              "  DictationWhisper.HearsASpokenPhraseWithARealModel (DictationWhisper): "
              "TOLVEX_TEST_WHISPER_MODEL is not set"]),
            ("two cases of a share, a reason over two lines",
             junit(("Keyring#2", "notrun", TWO_LINES, "Regular Expression")),
             ["Skipped tests (2), with their reasons:",
              "  Keyring.StoresASecret (Keyring#2): no keyring daemon: gnome-keyring-daemon is not installed",
              "  Keyring.Other (Keyring#2): iconv cannot write UTF-7"]),
            ("a script's cases, printed the same way",
             junit(("SetupNode", "notrun", SCRIPT_CASES, "Regular Expression")),
             ["Skipped tests (1), with their reasons:",
              "  SetupNode.AgentsRunOnTheChosenNode (SetupNode): TOLVEX_PEERS_DIR is not set"]),
            ("a test that never ran, with ctest's own reason",
             junit(("UserFoldersUntouched", "notrun", "", "Fixture dependency failed")),
             ["Skipped tests (1), with their reasons:",
              "  UserFoldersUntouched: Fixture dependency failed"]),
            ("a passed suite's skipped case is listed; a failed test is ctest's to show",
             junit(("Passed", "run", WHOLE_SUITE, ""), ("Failed", "fail", WHOLE_SUITE, "")),
             ["Skipped tests (1), with their reasons:",
              "  DictationWhisper.HearsASpokenPhraseWithARealModel (Passed): "
              "TOLVEX_TEST_WHISPER_MODEL is not set"]),
            ("a flow's case node's test runner skipped, with its reason",
             junit(("FrontendFlowCodex", "run",
                    "\ufe63 Codex goes ahead (99858.5ms) # no user namespace here\n\u2714 other (1.2ms)\n", "")),
             ["Skipped tests (1), with their reasons:",
              "  Codex goes ahead (FrontendFlowCodex): no user namespace here"]),
            ("a passed test that skipped nothing is not listed",
             junit(("Passed", "run", "[ RUN      ] A.b\n[       OK ] A.b (1 ms)\n", "")),
             []),
        ]
        for what, text, want in table:
            with self.subTest(what):
                self.assertEqual(listing(text).splitlines(), want)

    def test_a_missing_or_broken_file_is_said_and_does_not_fail(self):
        for text in ["", "<testsuite><testcase"]:
            with self.subTest(text=text):
                self.assertIn("skipped tests: cannot read", listing(text))


@unittest.skipUnless(OUTCOME, "run by the test command, which names the test main's outcome program")
class SuiteOutcome(unittest.TestCase):
    """The suites registered as the test command registers every suite."""

    def test_a_skip_never_hides_a_failure(self):
        program, add_script, skip_exit, cmake, ctest = OUTCOME
        with tempfile.TemporaryDirectory(prefix="tolvex-outcome-") as work:
            with open(os.path.join(work, "suites.cmake"), "w") as f:
                f.write(f'set(TOLVEX_SUITES_EXE "{program}")\n'
                        'set(TOLVEX_SUITES_LABEL "unit")\n'
                        f'set(TOLVEX_SUITES_FILE "{work}/listed.cmake")\n'
                        f'set(TOLVEX_SUITES_SENTINEL "{work}/sentinel")\n'
                        f'set(TOLVEX_SUITES_SKIP_EXIT "{skip_exit}")\n'
                        f'include("{add_script}")\n')
            with open(os.path.join(work, "CMakeLists.txt"), "w") as f:
                f.write("cmake_minimum_required(VERSION 3.25)\nproject(outcome NONE)\nenable_testing()\n"
                        f'set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "{work}/suites.cmake")\n')
            subprocess.run([cmake, "-S", work, "-B", f"{work}/build"], check=True, capture_output=True)
            # As scripts/test.sh runs ctest.
            run = subprocess.run([ctest, "--test-dir", f"{work}/build", "--output-junit", f"{work}/junit.xml",
                                  "--test-output-size-passed", "4194304"], capture_output=True, text=True)
            got = {case.get("name"): case.get("status")
                   for case in ET.parse(f"{work}/junit.xml").getroot().iter("testcase")}
            with open(f"{work}/junit.xml") as f:
                skips = listing(f.read()).splitlines()
        table = [
            ("one skipped, one failed: failed", "SkipAndFail", "fail"),
            ("all it ran skipped: skipped", "OnlySkips", "notrun"),
            ("one skipped, the rest passed: passed", "SkipAndPass", "run"),
        ]
        for what, suite, status in table:
            with self.subTest(what):
                self.assertEqual(got.get(suite), status, run.stdout)
        self.assertNotEqual(run.returncode, 0, "ctest passed a suite that failed a case")
        self.assertEqual(skips, [
            "Skipped tests (3), with their reasons:",
            "  OnlySkips.Skips (OnlySkips): nothing to run here",
            "  OnlySkips.SkipsToo (OnlySkips): nor here",
            "  SkipAndPass.Skips (SkipAndPass): one left out",
        ])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
