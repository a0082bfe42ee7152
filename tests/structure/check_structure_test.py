#!/usr/bin/env python3
"""scripts/check-structure against the fixture project and its variants.

Each case copies tests/structure/fixture into a fresh git checkout, changes what the case
changes, runs the check there and compares its exit status and its findings line by line.
"""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECK = HERE.parent.parent / "scripts" / "check-structure"

CYCLE = ("alpha/src/alpha.cpp:2: libraries include each other: alpha -> beta "
         "(alpha/src/alpha.cpp:2) -> alpha (beta/include/beta/beta.h:3)")
UNLINKED = "app/main.cpp:3: includes alpha/alpha.h of alpha (alpha), which app does not link"

# (name, options, {file: (text replaced, replacement)} or {file: whole text}, status, findings)
CASES = [
    ("clean tree passes, formats included", [], {}, 0, []),
    ("an include reached only through a PRIVATE link", ["--no-format"],
     {"beta/CMakeLists.txt": ("PUBLIC alpha", "PRIVATE alpha")}, 1, [UNLINKED]),
    ("two libraries that include each other", ["--no-format"],
     {"alpha/src/alpha.cpp": ('#include "alpha/alpha.h"\n',
                              '#include "alpha/alpha.h"\n#include "beta/beta.h"\n'),
      "alpha/CMakeLists.txt": ("\n", "\ntarget_link_libraries(alpha PUBLIC beta)\n")},
     1, [CYCLE]),
    ("a file clang-format would change", [],
     {"alpha/src/extra.cpp": "int  extra( ) {return 1;}\n"}, 1,
     ["alpha/src/extra.cpp:1: differs from .clang-format"]),
    ("--no-format leaves formatting alone", ["--no-format"],
     {"alpha/src/extra.cpp": "int  extra( ) {return 1;}\n"}, 0, []),
]


def run_case(options, changes, work):
    tree = work / "tree"
    shutil.copytree(HERE / "fixture", tree)
    for name in changes:
        path, change = tree / name, changes[name]
        if isinstance(change, str):
            path.write_text(change)
        else:
            old, new = change
            text = path.read_text()
            assert old in text, f"{name} has no {old!r}"
            path.write_text(text.replace(old, new, 1))
    subprocess.run(["git", "init", "-q", str(tree)], check=True)
    subprocess.run(["git", "-C", str(tree), "add", "-A"], check=True)
    done = subprocess.run([sys.executable, str(CHECK), "--build", str(work / "build"), *options],
                          cwd=tree, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return done.returncode, done.stdout.splitlines(), done.stderr


def main():
    failures = 0
    for name, options, changes, status, findings in CASES:
        with tempfile.TemporaryDirectory() as work:
            got_status, got_findings, errors = run_case(options, changes, Path(work))
        if (got_status, got_findings) != (status, findings):
            failures += 1
            print(f"FAIL {name}: exit {got_status}, wanted {status}")
            print("  got:    " + "\n          ".join(got_findings or ["(no findings)"]))
            print("  wanted: " + "\n          ".join(findings or ["(no findings)"]))
            if errors:
                print("  stderr: " + errors)
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
