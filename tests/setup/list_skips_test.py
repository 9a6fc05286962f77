"""The test command's list of skipped tests, read from ctest's JUnit file."""
import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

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
            ("a passed or failed test is not listed, whatever its output says",
             junit(("Passed", "run", WHOLE_SUITE, ""), ("Failed", "fail", WHOLE_SUITE, "")),
             []),
        ]
        for what, text, want in table:
            with self.subTest(what):
                self.assertEqual(listing(text).splitlines(), want)

    def test_a_missing_or_broken_file_is_said_and_does_not_fail(self):
        for text in ["", "<testsuite><testcase"]:
            with self.subTest(text=text):
                self.assertIn("skipped tests: cannot read", listing(text))


if __name__ == "__main__":
    unittest.main()
