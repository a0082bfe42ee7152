#!/usr/bin/env python3
"""scripts/compile-meter's gate runs as many compiles at once as their known peaks fit in the budget.

Made-up compiles (this script, run as the compiler) each note when they ran; the test adds up the
peaks of those that ran at the same time from those notes, not from the gate's files: never past
the budget, yet more than one at once. Drawn from a seed (printed; CORVELLA_SEED repeats it): the
peaks, how long each compile takes and how many there are. Then: a compile's status comes back
through the gate and its file goes; a file of a process that is gone holds nothing back; a
compile counted at more than the whole budget runs (alone); a compile the peaks file doesn't know
is counted at the default; the second rule (the memory free now) lets more run than the budget
holds, and none past what it leaves free.
"""

import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
METER = ROOT / "scripts" / "compile-meter"
BUDGET_MIB = 100


def fake_compile():
    # fake: -o OUTPUT NOTES SECONDS STATUS
    output, notes, seconds, status = sys.argv[3], sys.argv[4], float(sys.argv[5]), int(sys.argv[6])
    began = time.monotonic()
    time.sleep(seconds)
    with open(notes, "a", encoding="ascii") as log:
        log.write(f"{output} {began} {time.monotonic()}\n")
    Path(output).write_text("")
    return status


def launch(work, output, seconds, status=0, default_mib=40, free_reserve_mib=None):
    command = [str(METER), str(work / "memory.log"), "--gate", str(work / "gate"),
               str(work / "peaks.txt"), str(default_mib), sys.executable, __file__, "fake",
               "-o", output, str(work / "notes.txt"), str(seconds), str(status)]
    env = dict(os.environ, CORVELLA_COMPILE_MEMORY_MIB=str(BUDGET_MIB))
    if free_reserve_mib is not None:
        # The budget from the machine's memory (its reserve all but BUDGET_MIB of it), and with
        # it the second rule, by the memory free now less this.
        del env["CORVELLA_COMPILE_MEMORY_MIB"]
        total_mib = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2**20
        env["CORVELLA_COMPILE_RESERVE_MIB"] = str(total_mib - BUDGET_MIB)
        env["CORVELLA_COMPILE_FREE_RESERVE_MIB"] = str(free_reserve_mib)
    return subprocess.Popen(command, cwd=work, env=env)


def finish(process, timeout):
    """The launcher's status, or None where it didn't end in time (then it is stopped)."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def most_at_once(notes, counted_kib):
    """The largest sum of counted peaks of the compiles that ran at one time, and how many."""
    spans = []
    for line in notes.read_text().splitlines():
        output, began, ended = line.split()
        spans.append((float(began), float(ended), output))
    most_kib, most_count = 0, 0
    for began, _, _ in spans:
        at = [o for b, e, o in spans if b <= began < e]
        most_kib = max(most_kib, sum(counted_kib[o] for o in at))
        most_count = max(most_count, len(at))
    return most_kib, most_count


def main():
    seed = int(os.environ.get("CORVELLA_SEED", random.SystemRandom().randrange(2**63)))
    print(f"compile gate: seed {seed} (CORVELLA_SEED={seed} repeats it)")
    draw = random.Random(seed)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        count = draw.randrange(10, 19)
        peaks = {f"c{i}.o": draw.randrange(8, 61) * 1024 for i in range(count)}
        (work / "peaks.txt").write_text("".join(f"{kib} {o}\n" for o, kib in peaks.items()))
        counted = {o: int(kib * 1.15) for o, kib in peaks.items()}
        running = [launch(work, o, draw.uniform(0.2, 0.6)) for o in peaks]
        codes = [finish(p, 120) for p in running]
        if any(codes):
            failures.append(f"a compile failed through the gate: {codes}")
        most_kib, most_count = most_at_once(work / "notes.txt", counted)
        if most_kib > BUDGET_MIB * 1024:
            failures.append(f"compiles counted at {most_kib} KiB ran at once (budget "
                            f"{BUDGET_MIB * 1024} KiB)")
        if most_count < 2:
            failures.append("the gate never ran two compiles at once")

        # A compile's status comes back and its file goes.
        failed = launch(work, "fails.o", 0.05, status=3)
        if finish(failed, 60) != 3:
            failures.append(f"a compile's status 3 came back as {failed.returncode}")
        left = sorted(os.listdir(work / "gate"))
        if left != ["lock"]:
            failures.append(f"the gate kept files after its compiles ended: {left}")

        # A gone process's file holds nothing back: a dead child's pid, counted at the whole budget.
        gone = subprocess.Popen(["true"])
        gone.wait()
        (work / "gate" / f"run.1.{gone.pid}.{BUDGET_MIB * 1024}").write_text("")
        after_gone = launch(work, "after_gone.o", 0.05)
        if finish(after_gone, 30) != 0:
            failures.append("a gone process's file held the next compile back")
            return report(failures)

        # Counted past the whole budget (unknown to the peaks, a default of twice the budget): runs.
        big = launch(work, "big.o", 0.05, default_mib=2 * BUDGET_MIB)
        if finish(big, 30) != 0:
            failures.append("a compile counted past the whole budget never ran")
            return report(failures)

        # One the peaks don't know, at the default, beside one known at 60 MiB: not both at once
        # (60 * 1.15 + 40 > 100), both run.
        (work / "notes.txt").write_text("")
        (work / "peaks.txt").write_text(f"{60 * 1024} known.o\n")
        pair = [launch(work, "known.o", 0.4), launch(work, "unknown.o", 0.4)]
        if [finish(p, 60) for p in pair] != [0, 0]:
            failures.append("the known and the unknown compile didn't both run")
        _, together = most_at_once(work / "notes.txt", {"known.o": 0, "unknown.o": 0})
        if together != 1:
            failures.append("a compile the peaks don't know ran beside one they leave no room for")
        # The second rule: six compiles counted at 60 MiB each, each of which holds a few MiB.
        # With all of the machine's free memory reserved it never lets two run at once; with none
        # of it reserved (GiBs free), several go beside the budget's one.
        (work / "peaks.txt").write_text("".join(f"{60 * 1024} f{i}.o\n" for i in range(6)))
        for reserve, most in ((2**40, 1), (0, 2)):
            (work / "notes.txt").write_text("")
            six = [launch(work, f"f{i}.o", 0.5, free_reserve_mib=reserve) for i in range(6)]
            if [finish(p, 60) for p in six] != [0] * 6:
                failures.append(f"the compiles of the second rule failed (free reserve {reserve})")
                continue
            _, at_once = most_at_once(work / "notes.txt", {f"f{i}.o": 0 for i in range(6)})
            if (at_once > most) if most == 1 else (at_once < most):
                failures.append(f"with {reserve} MiB of the free memory reserved, {at_once} ran"
                                f" at once")
    return report(failures)


def report(failures):
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "fake":
        sys.exit(fake_compile())
    sys.exit(main())
