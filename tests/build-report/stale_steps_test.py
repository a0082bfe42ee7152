#!/usr/bin/env python3
"""scripts/build-report counts only the steps the build folder's default target still needs.

A folder built before keeps in .ninja_log and in the compile meter's log the steps of outputs its
build no longer makes (a program merged into another, a batch cut anew, a program taken out of
the default build). The made-up folder's build.ninja makes a.o and b.o into a program by
default and c.o only on request; the logs also hold gone.o (of an earlier build) and c.o.
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
REPORT = ROOT / "scripts" / "build-report"

BUILD_NINJA = """rule cc
  command = touch $out
rule link
  command = touch $out
build a.o: cc a.cpp
build b.o: cc b.cpp
build c.o: cc c.cpp
build prog: link a.o b.o
build extra: link c.o
default prog
build all: phony prog
"""


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        build = Path(work)
        (build / "build.ninja").write_text(BUILD_NINJA)
        for source in ("a.cpp", "b.cpp", "c.cpp"):
            (build / source).write_text("")
        (build / ".ninja_log").write_text(
            "# ninja log v5\n0\t4000\t0\ta.o\t1\n0\t6000\t0\tb.o\t2\n"
            "0\t90000\t0\tgone.o\t3\n0\t50000\t0\tc.o\t4\n0\t500\t0\tprog\t5\n")
        (build / "compile-memory.log").write_text(
            "1000 a.o 3.5\n2000 b.o 5.5\n9000000 gone.o 80.0\n8000000 c.o 45.0\n")
        result = subprocess.run([sys.executable, str(REPORT), str(build)],
                                capture_output=True, text=True)
        out = result.stdout
        if result.returncode != 0:
            failures.append(f"exit status {result.returncode}: {result.stderr}")
        steps = re.search(r"compile :\s+(\d+) steps,\s+([\d.]+) s", out)
        if not steps or (steps.group(1), steps.group(2)) != ("2", "10.0"):
            failures.append("expected 2 compile steps and 10.0 s:\n" + out)
        if "processor time:       9.0 s over 2 compiles" not in out:
            failures.append("expected 9.0 s of processor time over 2 compiles:\n" + out)
        for stale in ("gone.o", "c.o"):
            if stale in out:
                failures.append(f"{stale} is not part of the build but is reported:\n" + out)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
