#!/usr/bin/env python3
"""Fails unless every GoogleTest case in a ctest JUnit report really ran.

A process under Wine that loses its connection to the wineserver ends at
once with status 0 and prints nothing, which ctest would count as passed.
Each GoogleTest case (a name with a dot) must show GoogleTest's own closing
line in its output.

    tests/cross/check_tests_ran.py JUNIT_REPORT
"""
import sys
import xml.etree.ElementTree as ElementTree


def main(report):
    cases = ElementTree.parse(report).getroot().iter("testcase")
    silent = []
    count = 0
    for case in cases:
        name = case.get("name", "")
        if "." not in name:
            continue
        count += 1
        output = case.findtext("system-out") or ""
        if "[==========]" not in output:
            silent.append(f"{name} ({case.get('status')}, {case.get('time')} s)")
    if silent:
        print("these tests ended without GoogleTest running them:", *silent, sep="\n  ")
        sys.exit(1)
    print(f"each of the {count} GoogleTest cases ran")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} JUNIT_REPORT")
    main(sys.argv[1])
