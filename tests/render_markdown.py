#!/usr/bin/env python3
"""Renders a Markdown file with Python-Markdown (its tables extension, as a
CI summary page would show pipe tables) and prints what a reader sees, one
item a line, for the tests to read:

    h2: <heading>   h3: <heading>   p: <paragraph>   li: <list item>
    table: <rows> rows              (each table, before its rows)
    row: <cell> | <cell> | ...      (every table row, the header first)

Problems go to standard error and the exit code is then 1: a line of pipes
that did not become a table, or markup in the text that became HTML.
Usage: render_markdown.py FILE
"""
import sys
from html.parser import HTMLParser

import markdown

TEXT = ("h1", "h2", "h3", "p", "li", "td", "th")
ALLOWED = {"h1", "h2", "h3", "p", "ul", "li", "table", "thead", "tbody", "tr", "th", "td", "strong", "em", "code"}


class Rendered(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out, self.problems = [], []
        self.text, self.cells, self.rows = None, None, None

    def handle_starttag(self, tag, attrs):
        if tag not in ALLOWED:
            self.problems.append(f"<{tag}> in the rendered page")
        if tag == "table":
            self.rows = []
        elif tag == "tr":
            self.cells = []
        if tag in TEXT:
            self.text = []

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.cells.append("".join(self.text).strip())
        elif tag == "tr":
            self.rows.append("row: " + " | ".join(self.cells))
        elif tag == "table":
            self.out.append(f"table: {len(self.rows)} rows")
            self.out += self.rows
            self.rows = None
        elif tag in TEXT:
            text = " ".join("".join(self.text).split())
            if tag == "p" and "|" in text:
                self.problems.append(f"a paragraph of pipes: {text}")
            self.out.append(f"{tag}: {text}")
        if tag in TEXT:
            self.text = None

    def handle_data(self, data):
        if self.text is not None:
            self.text.append(data)


def main(path):
    with open(path, encoding="utf-8") as f:
        html = markdown.markdown(f.read(), extensions=["tables"])
    page = Rendered()
    page.feed(html)
    page.close()
    print("\n".join(page.out))
    for p in page.problems:
        print(p, file=sys.stderr)
    return 1 if page.problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
