#!/usr/bin/python3
"""Runs each Qt test program of a build many times in a row, offscreen and
under Xvfb, each run with a new empty HOME and XDG folders, and counts the
passes, failures and hangs.

Usage: .ci/qt-repeat.py BUILD [RUNS]   (RUNS: 20 unless given)
The programs, their arguments and their environment come from ctest (labels
viewer and headerview). A run that outlasts ctest's limit for it is a hang.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def qt_tests(build):
    listing = subprocess.run(["ctest", "--show-only=json-v1", "-L", "viewer|headerview"],
                             cwd=build, check=True, capture_output=True, text=True)
    for test in json.loads(listing.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = dict(item.split("=", 1) for item in props.get("ENVIRONMENT", []))
        yield test["name"], test["command"], env, float(props.get("TIMEOUT", 300))


def fresh_env(base, extra, folder):
    env = dict(base)
    env.update(extra)
    for name, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"),
                      ("XDG_RUNTIME_DIR", "runtime")]:
        path = os.path.join(folder, sub)
        os.makedirs(path, mode=0o700)
        env[name] = path
    return env


def run_once(command, extra, timeout, under_xvfb):
    folder = tempfile.mkdtemp(prefix="lumkit-qt-repeat.")
    try:
        env = fresh_env(os.environ, extra, folder)
        if under_xvfb:
            env.pop("QT_QPA_PLATFORM", None)
            command = ["xvfb-run", "-a"] + command
        try:
            done = subprocess.run(command, env=env, cwd=folder, timeout=timeout,
                                  capture_output=True, text=True)
        except subprocess.TimeoutExpired:
            return "hang", ""
        return ("pass" if done.returncode == 0 else "fail"), done.stdout + done.stderr
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    totals = {"pass": 0, "fail": 0, "hang": 0}
    for name, command, env, timeout in qt_tests(build):
        for mode in ("offscreen", "xvfb"):
            counts = {"pass": 0, "fail": 0, "hang": 0}
            for _ in range(runs):
                result, output = run_once(command, env, timeout, mode == "xvfb")
                counts[result] += 1
                if result == "fail":
                    failed = [l for l in output.splitlines() if l.startswith("FAIL")]
                    print("\n".join(failed[:5] or output.splitlines()[-20:]), flush=True)
            for k in totals:
                totals[k] += counts[k]
            print(f"{name:24} {mode:9} {counts['pass']:3} passed {counts['fail']:3} failed "
                  f"{counts['hang']:3} hung", flush=True)
    print(f"all: {totals['pass']} passed, {totals['fail']} failed, {totals['hang']} hung")
    return 0 if totals["fail"] == totals["hang"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
