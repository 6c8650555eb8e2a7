#!/usr/bin/env python3
"""Reads a JUnit XML file with junitparser, as a CI system would, and prints
what it holds, one item a line, for the tests to read:

    suites: <tests> tests, <failures> failures
    suite: <name> | <tests> | <failures>
    case: <name> | passed or failed | <property>=<value> ... | <failure message>
    out: <a line of the case's output>

Exit code 1, with the reason on standard error, when the file cannot be read.
Usage: read_junit.py FILE
"""
import sys

from junitparser import Failure, JUnitXml, Properties


def main(path):
    try:
        xml = JUnitXml.fromfile(path)
    except Exception as e:  # any reason the reader refuses the file
        print(f"cannot read {path}: {e}", file=sys.stderr)
        return 1
    print(f"suites: {xml.tests} tests, {xml.failures} failures")
    for suite in xml:
        print(f"suite: {suite.name} | {suite.tests} | {suite.failures}")
        for case in suite:
            failures = [r for r in case.result if isinstance(r, Failure)]
            properties = [f"{p.name}={p.value}" for ps in case.iterchildren(Properties) for p in ps]
            message = failures[0].message if failures else ""
            verdict = "failed" if failures else "passed"
            print(f"case: {case.name} | {verdict} | {' '.join(properties)} | {message}")
            for line in (case.system_out or "").splitlines():
                print(f"out: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
