#!/usr/bin/python3
"""The random run's reading of the sanitizers' logs: what it counts as a
report fails the run, so a log that holds none must not, and every kind of
report must. The logs are in random_run_logs/, as the sanitizers write them."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import random_run  # noqa: E402


def log(name):
    with open(os.path.join(HERE, "random_run_logs", name)) as f:
        return f.read()


class ReportReadingTest(unittest.TestCase):
    # The scanner device's settings folder in scanner_copy_leak.log: its
    # name and the end of the string make the 16 bytes of the copy.
    SANE_FOLDER = "/tmp/r/run/sane"

    def test_each_log_is_a_report_or_none(self):
        cases = [
            # The leak checker's count of the leaks its suppressions covered:
            # it prints the table whenever one matched, with no leak left.
            ("suppressions_only.log", False),
            # The scanner library's own leak, the table beside it.
            ("scanner_copy_leak.log", False),
            # A leak no suppression covers is a report, table or not.
            ("leak_beside_suppressions.log", True),
            ("runtime_error.log", True),
            ("heap_overflow.log", True),
        ]
        for name, is_report in cases:
            with self.subTest(log=name):
                report = random_run.report_in_log(log(name), self.SANE_FOLDER)
                self.assertEqual(bool(report), is_report, report)
                if is_report:
                    self.assertNotIn("Suppressions used:", report)

    def test_the_scanner_leak_is_the_library_only_at_the_size_of_its_folder_name(self):
        # Another string of another size, leaked the same way, is a report.
        self.assertTrue(random_run.report_in_log(log("scanner_copy_leak.log"), "/tmp/rr/run/sane"))

    def test_the_failure_names_the_report_not_the_table(self):
        failure = random_run.sanitizer_failure(
            random_run.report_in_log(log("leak_beside_suppressions.log"), self.SANE_FOLDER))
        self.assertEqual(failure.kind, "sanitizer")
        self.assertEqual(failure.signature, "LeakSanitizer: detected memory leaks")


class SandboxReadingTest(unittest.TestCase):
    """The logs as the run finds them: in its sanitizer folder, named by the
    process, with the program's own output beside them."""

    def setUp(self):
        self.base = tempfile.mkdtemp()
        self.sandbox = random_run.Sandbox(self.base)
        os.makedirs(self.sandbox.san)
        with open(os.path.join(self.sandbox.root, "program.log"), "w") as f:
            f.write("qt.qpa.xcb: X server does not support XInput 2\n")

    def tearDown(self):
        shutil.rmtree(self.base)

    def lay(self, name, pid):
        shutil.copy(os.path.join(HERE, "random_run_logs", name), os.path.join(self.sandbox.san, "asan.%d" % pid))

    def test_an_exit_that_printed_only_the_suppressions_used_is_clean(self):
        self.lay("suppressions_only.log", 4242)
        self.assertEqual(self.sandbox.sanitizer_report(), "")
        self.assertTrue(self.sandbox.clean_end(4242, 0))

    def test_a_leak_beside_the_table_fails_the_run_and_its_exit(self):
        self.lay("suppressions_only.log", 4242)
        self.lay("leak_beside_suppressions.log", 4243)
        report = self.sandbox.sanitizer_report()
        self.assertIn("MakeThumbnail", report)
        self.assertFalse(self.sandbox.clean_end(4243, random_run.LEAK_CHECK_STATUS))

    def test_a_runtime_error_on_the_programs_output_is_a_report(self):
        with open(os.path.join(self.sandbox.root, "program.log"), "a") as f:
            f.write(log("runtime_error.log"))
        self.assertIn("signed integer overflow", self.sandbox.sanitizer_report())


if __name__ == "__main__":
    unittest.main()
