#!/usr/bin/python3
"""scripts/dev's whole-program step as a user reads it: a program that
passes, one that fails a test and one stopped at its time limit are each
reported for what happened to them, the run goes on to its next step, a step
that needs the failed one says it cannot run, the run ends with the failed
steps and a non-zero status, and no temporary folder is left behind. Besides
it: the desktop tier's shards are the same on any number of cores, the run of
every test alone finds a test that passes only after another, and the check
at the end of the run finds what was left in a temporary folder.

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


def run_script(script, work):
    temporary = os.path.join(work, "tmp")
    os.makedirs(temporary, exist_ok=True)
    env = dict(os.environ, TMPDIR=temporary)
    env.pop("VISTRL_ALONE_JOBS", None)
    result = subprocess.run(["bash", "-c", f'source "{ROOT}/scripts/dev"\nset +e\n' + script], env=env,
                            capture_output=True, text=True, timeout=300)
    return result, result.stdout + result.stderr, os.listdir(temporary)


def fixture_programs(work, names):
    programs = os.path.join(work, "programs")
    os.makedirs(programs, exist_ok=True)
    for name in names:
        shutil.copy(FIXTURE, os.path.join(programs, name))
    return programs


class DesktopShardsTest(unittest.TestCase):
    def test_the_shards_are_the_same_on_one_core_and_on_many(self):
        seen = {}
        for jobs in (1, 2, 8):
            work = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, work)
            programs = fixture_programs(work, ["passes_tests"])
            logs = os.path.join(work, "logs")
            os.mkdir(logs)
            result, out, left = run_script(f"""
test_dir="{programs}"
desktop_programs=(passes_tests)
desktop_runner=/usr/bin/env
desktop_logs="{logs}"
jobs={jobs}
run_on_desktop
""", work)
            self.assertEqual(result.returncode, 0, out)
            self.assertEqual(left, [])
            shards = {}
            for i in range(1, 5):
                label = f"passes_tests-{i}of4"
                self.assertIn(f"  {label}: passed (1 test from 1 test suite ran.", out)
                with open(os.path.join(logs, f"desktop-{label}.log")) as log:
                    shards[label] = sorted(line.split()[3] for line in log if line.startswith("[ RUN      ]"))
            self.assertEqual(sorted(t for tests in shards.values() for t in tests),
                             ["FixtureTest.AddsOneAndOne", "FixtureTest.FailsWhenNamedSo",
                              "FixtureTest.LeansOnAnEarlierTest", "FixtureTest.SleepsWhenNamedSo"])
            seen[jobs] = shards
        self.assertEqual(seen[1], seen[2])
        self.assertEqual(seen[1], seen[8])

    def test_a_failing_shard_is_reported_with_its_log(self):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        programs = fixture_programs(work, ["fails_tests"])
        result, out, left = run_script(f"""
test_dir="{programs}"
desktop_programs=(fails_tests)
desktop_runner=/usr/bin/env
desktop_logs="{work}"
jobs=2
run_on_desktop
""", work)
        self.assertNotEqual(result.returncode, 0, out)
        self.assertEqual(out.count(": FAILED after"), 1, out)
        self.assertEqual(out.count(": passed ("), 3, out)
        self.assertIn("this program was started as one that fails", out)
        self.assertEqual(left, [])


class AloneTest(unittest.TestCase):
    def run_alone(self, names, arguments, desktop="vistrl_tests"):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        programs = fixture_programs(work, names)
        logs = os.path.join(work, "alone")
        # The desktop runner of the test: the command with the mark the
        # fixture takes for a desktop.
        runner = os.path.join(work, "runner")
        with open(runner, "w") as f:
            f.write('#!/bin/sh\nFIXTURE_ON_DESKTOP=1 exec "$@"\n')
        os.chmod(runner, 0o755)
        result, out, left = run_script(f"""
test_dir="{programs}"
alone_logs="{logs}"
desktop_programs=({desktop})
desktop_runner="{runner}"
jobs=2
run_alone {arguments}
""", work)
        self.assertEqual(left, [])
        return result, out, logs

    def test_a_test_that_passes_only_after_another_is_found(self):
        result, out, logs = self.run_alone(["passes_tests", "leans_tests"], "")
        self.assertNotEqual(result.returncode, 0, out)
        self.assertIn("8 tests of 2 programs, each alone, 2 at a time", out)
        self.assertIn("----- leans_tests FixtureTest.LeansOnAnEarlierTest: FAILED alone (status 1) -----", out)
        self.assertIn("this test passes only after another", out)
        self.assertEqual(out.count("FAILED alone"), 1, out)
        self.assertTrue(out.rstrip().endswith("Alone: 8 tests of 2 programs, 1 failed"), out)
        # The failing test's log stays; the passing ones' go.
        self.assertEqual(os.listdir(os.path.join(logs, "leans_tests")), ["FixtureTest.LeansOnAnEarlierTest.log"])
        self.assertEqual(os.listdir(os.path.join(logs, "passes_tests")), [])

    def test_the_programs_named_are_the_ones_run(self):
        result, out, _ = self.run_alone(["passes_tests", "leans_tests"], "passes_tests")
        self.assertEqual(result.returncode, 0, out)
        self.assertTrue(out.rstrip().endswith("Alone: 4 tests of 1 program, 0 failed"), out)

    def test_a_test_that_skips_itself_is_counted_apart_and_fails_nothing(self):
        result, out, logs = self.run_alone(["skips_tests"], "")
        self.assertEqual(result.returncode, 0, out)
        self.assertTrue(out.rstrip().endswith(
            f"Alone: 4 tests of 1 program, 0 failed, 1 skipped (listed in {logs}/skipped)"), out)
        with open(os.path.join(logs, "skipped")) as skipped:
            self.assertEqual(skipped.read(), "skips_tests FixtureTest.AddsOneAndOne\n")

    def test_a_test_of_the_desktop_tier_that_skips_offscreen_runs_again_on_a_desktop(self):
        result, out, logs = self.run_alone(["skips_tests", "passes_tests"], "", desktop="skips_tests")
        self.assertEqual(result.returncode, 0, out)
        self.assertIn("1 of them skipped offscreen: each alone again on a virtual X server", out)
        self.assertTrue(out.rstrip().endswith("Alone: 8 tests of 2 programs, 0 failed"), out)
        self.assertFalse(os.path.exists(os.path.join(logs, "skipped")))

    def test_a_test_stopped_at_its_time_limit_fails(self):
        result, out, _ = self.run_alone(["sleeps_tests"], "sleeps_tests")
        self.assertNotEqual(result.returncode, 0, out)
        self.assertIn("----- sleeps_tests FixtureTest.SleepsWhenNamedSo: FAILED alone (status 124) -----", out)

    def setUp(self):
        os.environ["VISTRL_ALONE_LIMIT"] = "3"
        self.addCleanup(os.environ.pop, "VISTRL_ALONE_LIMIT")


class NothingLeftTest(unittest.TestCase):
    def test_what_a_test_leaves_is_named_and_what_a_running_process_holds_is_not(self):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        place = os.path.join(work, "place")
        os.makedirs(os.path.join(place, "there-before"))
        result, out, _ = run_script(f"""
leftover_places=("{place}")
machine_state | sort >"{work}/before"
mkdir "{place}/left-folder"
: >"{place}/left-file"
mkdir "{place}/held"
(cd "{place}/held" && exec sleep 60) &
holder=$!
check() {{
  step "nothing left" check_nothing_left "{work}/before"
  echo "result ${{step_status["nothing left"]}}"
}}
check
rm -r "{place}/left-folder" "{place}/left-file"
check
kill $holder
wait $holder || true
check
""", work)
        first, second, third = out.split("result ")[0:3]
        self.assertIn(f"  file {place}/left-file\n  file {place}/left-folder\n", first)
        self.assertNotIn("held", first)
        self.assertNotIn("there-before", first)
        self.assertTrue(second.startswith("failed\n"), out)
        self.assertIn("Nothing left", second)
        self.assertTrue(third.startswith("passed\n"), out)
        self.assertIn(f"  file {place}/held\n", third)
        self.assertTrue(out.rstrip().endswith("result failed"), out)


if __name__ == "__main__":
    FIXTURE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
