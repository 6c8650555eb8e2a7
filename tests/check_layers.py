#!/usr/bin/env python3
"""The folders of kel_bot are layers: a file includes only its own folder and
the folders below it. Prints each include that reaches up or sideways and
exits 1 if there is one. The argument is the tree to look at (default: here)."""
import pathlib
import re
import sys

# From the top down; folders on one line are side by side and include neither
# each other nor anything above them. The features stand side by side: what
# one needs of another, the fleet wires, or it lies in core/. The chaos code
# (chaos/) is one of them, and gets the message layouts from protocol/.
LAYERS = [["app"], ["fleet"], ["stats", "coop", "world", "chaos", "identity", "query"], ["core"], ["protocol"],
          ["platform"]]
RANK = {folder: len(LAYERS) - i for i, line in enumerate(LAYERS) for folder in line}

# The stand-in stands beside the bot, on protocol/ and platform/ alone.
STAND_IN = ("testserver", {"testserver", "protocol", "platform"})


def sources(folder):
    return sorted(p for p in (root / folder).rglob("*") if p.suffix in (".h", ".cpp"))


def includes(path):
    for number, line in enumerate(path.read_text().splitlines(), 1):
        match = re.match(r'#include "([a-z_]+)/', line)
        if match:
            yield number, line.strip(), match.group(1)


root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
wrong = []
for folder in RANK:
    for path in sources(folder):
        for number, line, included in includes(path):
            if included == folder:
                continue
            if RANK.get(included, len(LAYERS) + 1) >= RANK[folder]:
                wrong.append(f"{path.relative_to(root)}:{number}: {line}")
for path in sources(STAND_IN[0]):
    for number, line, included in includes(path):
        if included not in STAND_IN[1]:
            wrong.append(f"{path.relative_to(root)}:{number}: {line}")
for w in wrong:
    print(w)
sys.exit(1 if wrong else 0)
