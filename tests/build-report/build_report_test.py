#!/usr/bin/env python3
"""scripts/build-report --costs --batches against a small made-up unity build.

The build has a batch of two library sources, two batches of a test source (one compiled at -O1,
one at -Og: test code compiles at its own level, whichever it is) and a source compiled alone, with the processor seconds the compile meter recorded for each. Each
batch's sources come out scaled so that the batching's estimate of the batch (its dearest source
and CORVELLA_UNITY_SHARE percent of the rest, a test source at CORVELLA_UNITY_TEST_COST percent)
is what the batch took; a source no batch holds keeps its figure.
"""

import json
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
REPORT = ROOT / "scripts" / "build-report"


def compile_entry(build, source, output, test_level=""):
    level = f" {test_level}" if test_level else ""
    return {"directory": str(build), "file": str(source),
            "command": f"/usr/bin/g++ -O2 -g1 -DNDEBUG{level} -std=c++23 -o {output} -c {source}"}


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        build = Path(work) / "build"
        unity = build / "lib.dir" / "Unity"
        unity.mkdir(parents=True)
        src = "lib/made_up"
        sources = {name: ROOT / src / name
                   for name in ("a.cpp", "b.cpp", "t.cpp", "u.cpp", "alone.cpp")}
        (unity / "unity_lib_0_cxx.cxx").write_text(
            f'/* generated */\n#include "{sources["a.cpp"]}"\n\n#include "{sources["b.cpp"]}"\n')
        (unity / "unity_tests_0_cxx.cxx").write_text(f'#include "{sources["t.cpp"]}"\n')
        (unity / "unity_tests_1_cxx.cxx").write_text(f'#include "{sources["u.cpp"]}"\n')
        commands = [
            compile_entry(build, unity / "unity_lib_0_cxx.cxx", "lib.dir/Unity/lib_0.o"),
            compile_entry(build, unity / "unity_tests_0_cxx.cxx", "lib.dir/Unity/tests_0.o",
                          test_level="-O1"),
            compile_entry(build, unity / "unity_tests_1_cxx.cxx", "lib.dir/Unity/tests_1.o",
                          test_level="-Og"),
            compile_entry(build, sources["alone.cpp"], "lib.dir/alone.o"),
        ]
        (build / "compile_commands.json").write_text(json.dumps(commands))
        (build / "CMakeCache.txt").write_text(
            "CORVELLA_UNITY_SHARE:STRING=50\nCORVELLA_UNITY_TEST_COST:STRING=80\n")
        # Batch lib_0: estimate 10 + 50 % of 4 = 12, took 18 (x1.5). tests_0: estimate 80 % of 10
        # = 8, took 6 (x0.75); tests_1 the same at 4 (x0.5). alone.cpp: took 7.5 where 5 was listed.
        (build / "compile-memory.log").write_text(
            "100 lib.dir/Unity/lib_0.o 18.0\n100 lib.dir/Unity/tests_0.o 6.0\n"
            "100 lib.dir/Unity/tests_1.o 4.0\n"
            "100 lib.dir/alone.o 7.5\n")
        (build / ".ninja_log").write_text(
            "# ninja log v5\n0\t20000\t0\tlib.dir/Unity/lib_0.o\t1\n"
            "0\t9000\t0\tlib.dir/Unity/tests_0.o\t2\n0\t5000\t0\tlib.dir/Unity/tests_1.o\t4\n"
            "0\t8000\t0\tlib.dir/alone.o\t3\n")
        costs = Path(work) / "costs.txt"
        costs.write_text(f"# a comment kept\n10.0 {src}/a.cpp\n4.0 {src}/b.cpp\n10.0 {src}/t.cpp\n"
                         f"10.0 {src}/u.cpp\n5.0 {src}/alone.cpp\n3.0 {src}/unbuilt.cpp\n")
        result = subprocess.run([sys.executable, str(REPORT), "--costs", str(build), "--batches",
                                 str(costs)], capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"exit status {result.returncode}: {result.stderr}")
        expected = ["# a comment kept", f"6.0 {src}/b.cpp", f"15.0 {src}/a.cpp",
                    f"7.5 {src}/alone.cpp", f"7.5 {src}/t.cpp", f"5.0 {src}/u.cpp",
                    f"3.0 {src}/unbuilt.cpp"]
        got = result.stdout.splitlines()
        if sorted(got) != sorted(expected):
            failures.append("expected:\n  " + "\n  ".join(expected) + "\ngot:\n  " +
                            "\n  ".join(got))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
