#!/usr/bin/env python3
"""Fails unless every GoogleTest case in a ctest JUnit report ran and passed.

A process under Wine that loses its connection to the wineserver ends at
once with status 0 and prints nothing, which ctest would count as passed.
Each GoogleTest case (a name with a dot) must show GoogleTest's closing
summary, which it prints for a skipped case too.

A case that failed with Wine's own signature, and only such a case, is run
once more with the retry command, to which the pattern of its exact name is
added; the retry's JUnit report must show it ran and passed. The signature:
not one line of GoogleTest's, which prints before any test code runs, and a
line of Wine's saying that the process could not start: its shared user
data page taken (windows.sh says why), or its client cut off from the
wineserver. Anything else that fails is a failure of quop's and stands.

    tests/cross/check_tests_ran.py JUNIT_REPORT [RETRY_REPORT RETRY_COMMAND...]
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

GOOGLETEST_LINES = ("Running main() from", "[==========]", "[ RUN      ]")
WINE_COULD_NOT_START = re.compile(
    r"failed to map the shared user data|^wine client error:[0-9a-f]+:", re.MULTILINE)


def cases_of(report):
    """The GoogleTest cases of a report: name, status, time and output."""
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        name = case.get("name", "")
        if "." in name:
            yield name, case.get("status"), case.get("time"), case.findtext("system-out") or ""


def ran(output):
    return any(line in output for line in GOOGLETEST_LINES)


def wine_could_not_start(status, output):
    return status == "fail" and not ran(output) and WINE_COULD_NOT_START.search(output)


def exact_name_pattern(name):
    # ctest's -R takes a CMake regular expression, where a backslash makes the
    # next character plain.
    return "^" + re.sub(r"([][().*+?^$|\\])", r"\\\1", name) + "$"


def retry(name, retry_report, command):
    """Runs the case once more; true when it ran and passed."""
    try:
        os.remove(retry_report)
    except FileNotFoundError:
        pass
    subprocess.run(command + [exact_name_pattern(name)], check=False)
    again = [c for c in cases_of(retry_report) if c[0] == name] if os.path.exists(retry_report) else []
    if len(again) == 1 and again[0][1] == "run" and "[  PASSED  ]" in again[0][3]:
        return True
    for _, status, time, output in again:
        print(f"its retry: {status}, {time} s, output:", output, sep="\n")
    return False


def main(report, retry_report=None, command=None):
    problems = []
    count = 0
    for name, status, time, output in cases_of(report):
        count += 1
        if status != "fail" and "[  PASSED  ]" in output:
            continue
        if command and wine_could_not_start(status, output):
            line = WINE_COULD_NOT_START.search(output).group(0)
            print(f"retried once, Wine could not start it ({line}): {name}", flush=True)
            if retry(name, retry_report, command):
                print(f"passed on its retry: {name}")
                continue
            problems.append(f"{name} (failed again on its retry)")
            continue
        what = "ended without GoogleTest running it" if not ran(output) else "failed"
        problems.append(f"{name} ({what}: {status}, {time} s)")
    if problems:
        print("these tests did not pass:", *problems, sep="\n  ")
        sys.exit(1)
    print(f"each of the {count} GoogleTest cases ran")


if __name__ == "__main__":
    if len(sys.argv) == 2:
        main(sys.argv[1])
    elif len(sys.argv) >= 4:
        main(sys.argv[1], sys.argv[2], sys.argv[3:])
    else:
        sys.exit(f"usage: {sys.argv[0]} JUNIT_REPORT [RETRY_REPORT RETRY_COMMAND...]")
