#!/usr/bin/env python3
"""The folders of kel_bot are layers: a file includes only its own folder and
the folders below it. Prints each include that reaches up or sideways and
exits 1 if there is one."""
import pathlib
import re
import sys

# From the top down; folders on one line are side by side and include neither
# each other nor anything above them.
LAYERS = [["app"], ["fleet"], ["stats"], ["coop"], ["world", "chaos"], ["identity", "query"], ["core"], ["protocol"],
          ["platform"]]
RANK = {folder: len(LAYERS) - i for i, line in enumerate(LAYERS) for folder in line}

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
wrong = []
for folder in RANK:
    for path in sorted((root / folder).glob("*.[ch]*")):
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = re.match(r'#include "([a-z_]+)/', line)
            if not match or match.group(1) == folder:
                continue
            if RANK.get(match.group(1), len(LAYERS) + 1) >= RANK[folder]:
                wrong.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
for w in wrong:
    print(w)
sys.exit(1 if wrong else 0)
