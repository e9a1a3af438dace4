#!/usr/bin/env python3
"""scripts/unity-check against a batch of two fixture files with one of each clash.

usage: unity_check_test.py <scripts/unity-check> <tests/fixtures/unity_check>
"""
import subprocess
import sys
import tempfile
from pathlib import Path

script, fixtures = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
with tempfile.TemporaryDirectory() as build:
    unity = Path(build) / "CMakeFiles/x.dir/Unity/unity_0_cxx.cxx"
    unity.parent.mkdir(parents=True)
    unity.write_text("".join(f'#include "{fixtures / name}"\n' for name in ("first.cpp", "second.cpp")))
    run = subprocess.run([sys.executable, str(script), build], capture_output=True, text=True)

report = run.stdout
expected = [
    "`tolva::kGrace` is defined in both",
    "`tolva::key::id` is defined in both",
    "calls `helper`, which the earlier file",
    "`tolva::Project` of ",
    "defines the macro LEAKY_FLAG",
]
# Identical aliases, PrintTo overloads, an #undef'd macro and names only one
# file has are no clash.
unexpected = ["Clock", "PrintTo", "UNDONE_FLAG", "key::name"]
failures = [f"missing: {text}" for text in expected if text not in report]
failures += [f"unexpected: {text}" for text in unexpected if text in report]
if run.returncode != 1:
    failures.append(f"exit status {run.returncode}, expected 1")
if failures:
    print(report + run.stderr)
    print("\n".join(failures))
    sys.exit(1)
print(f"unity-check found the {len(expected)} clashes and nothing else")
