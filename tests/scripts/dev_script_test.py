#!/usr/bin/python3
"""scripts/dev's whole-program step as a user reads it: a program that
passes, one that fails a test and one stopped at its time limit are each
reported for what happened to them, the run goes on to its next step, a step
that needs the failed one says it cannot run, the run ends with the failed
steps and a non-zero status, and no temporary folder is left behind.

Argument: the fixture program (tests/scripts/summary_fixture.cpp)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = None


class WholeProgramReportTest(unittest.TestCase):
    def run_steps(self, names, shards, limit=3):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        programs = os.path.join(work, "programs")
        temporary = os.path.join(work, "tmp")
        os.mkdir(programs)
        os.mkdir(temporary)
        for name in names:
            shutil.copy(FIXTURE, os.path.join(programs, name))
        script = f"""
source "{ROOT}/scripts/dev"
test_dir="{programs}"
program_limit={limit}
slow_programs=(sleeps_tests)
shards=({shards})
jobs=2
step "whole programs" run_whole_programs 7
step "next" echo "the next step ran"
step --needs "whole programs" "after them" echo "a step that needs them ran"
end_of_run
"""
        env = dict(os.environ, TMPDIR=temporary)
        result = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True, timeout=300)
        return result, result.stdout + result.stderr, os.listdir(temporary)

    def test_each_program_is_reported_and_the_run_goes_on(self):
        result, out, left = self.run_steps(["passes_tests", "fails_tests", "sleeps_tests"],
                                           "[passes_tests]=2")
        self.assertNotEqual(result.returncode, 0, out)
        for line in ["passes_tests-1of2: passed", "passes_tests-2of2: passed",
                     "fails_tests: FAILED", "sleeps_tests: FAILED",
                     "----- sleeps_tests (seed 7) -----",
                     "Stopped at its time limit of 3 s, while running FixtureTest.SleepsWhenNamedSo.",
                     "----- sleeps_tests: the end of its log -----",
                     "----- fails_tests (seed 7) -----",
                     "Failed tests:\n[  FAILED  ] FixtureTest.FailsWhenNamedSo\n",
                     "this program was started as one that fails",
                     "----- fails_tests: the end of its log -----",
                     "=== whole programs: FAILED",
                     "the next step ran", "=== next: ",
                     "=== after them: not run: it needs \"whole programs\", which did not pass",
                     "Steps that failed:\n  whole programs\n  after them (not run)\n"]:
            self.assertIn(line, out)
        self.assertNotIn("----- passes_tests", out)
        self.assertNotIn("a step that needs them ran", out)
        # The program stopped at its limit failed no test: no list of them.
        sleeps = out[out.index("----- sleeps_tests (seed 7)"):out.index("----- sleeps_tests: the end")]
        self.assertNotIn("Failed tests:", sleeps)
        self.assertEqual(left, [])

    def test_a_run_where_every_program_passes_ends_well(self):
        result, out, left = self.run_steps(["passes_tests", "adds_tests"], "")
        self.assertEqual(result.returncode, 0, out)
        self.assertIn("passes_tests: passed", out)
        self.assertIn("adds_tests: passed", out)
        self.assertIn("a step that needs them ran", out)
        self.assertIn("Every step passed.", out)
        self.assertNotIn("-----", out)
        self.assertEqual(left, [])


if __name__ == "__main__":
    FIXTURE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
