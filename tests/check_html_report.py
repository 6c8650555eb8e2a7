#!/usr/bin/env python3
"""Checks that an HTML report is well-formed and self-contained, and prints
what it shows, one item a line, for the tests to read:

    title: <the page's title>      h1: <the heading>
    p: <a paragraph's text>        caption: <a table's caption>
    summary: <a summary's text>    pre: <preformatted text, each newline as \\n>
    row: <cell> | <cell> | ...     (every table row)
    svg: <text> | <text> | ...     (every plot: its texts in order)
    line: x,y x,y ...              (a polyline of the plot above)
    dash: ARRAY OFFSET             (its dashes, when it has some)
    dot: x,y                       (a single point of the plot above)
    band: x1,x2                    (a shaded span of the plot above)

Problems go to standard error, one a line, and the exit code is then 1.
Usage: check_html_report.py FILE
"""
import math
import re
import sys
import xml.etree.ElementTree as ET
from html.parser import HTMLParser

VOID = {"meta", "br", "hr", "wbr", "col", "source", "track", "area", "base", "param", "input", "img", "link", "embed"}
FORBIDDEN = {"script", "link", "iframe", "object", "embed", "img", "frame", "base"}


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.problems, self.out = [], [], []
        self.text = None  # the text of the element being read (title, h1, a cell)
        self.cells = None

    def check_attrs(self, tag, attrs):
        if tag in FORBIDDEN:
            self.problems.append(f"<{tag}> loads or runs something")
        for name, value in attrs:
            if name == "src" or (name == "href" and not (value or "").startswith("#")):
                self.problems.append(f"<{tag} {name}={value!r}> points outside the page")
            if name.startswith("on"):
                self.problems.append(f"<{tag} {name}> is a script")

    def handle_starttag(self, tag, attrs):
        self.check_attrs(tag, attrs)
        if tag in VOID:
            return
        self.stack.append((tag, self.getpos()))
        if tag == "tr":
            self.cells = []
        if tag in ("title", "h1", "p", "caption", "summary", "pre", "td", "th"):
            self.text = []

    def handle_startendtag(self, tag, attrs):
        self.check_attrs(tag, attrs)
        if not any(t == "svg" for t, _ in self.stack):
            self.problems.append(f"<{tag}/> outside an svg")

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1][0] != tag:
            open_tag = self.stack[-1][0] if self.stack else "nothing"
            self.problems.append(f"</{tag}> at line {self.getpos()[0]} closes {open_tag}")
            return
        self.stack.pop()
        if tag in ("title", "h1", "p", "caption", "summary"):
            self.out.append(f"{tag}: {''.join(self.text)}")
        elif tag == "pre":
            self.out.append("pre: " + "".join(self.text).replace("\n", "\\n"))
        elif tag in ("td", "th") and self.cells is not None:
            self.cells.append("".join(self.text))
        elif tag == "tr":
            self.out.append("row: " + " | ".join(self.cells))
            self.cells = None
        if tag in ("title", "h1", "p", "caption", "summary", "pre", "td", "th"):
            self.text = None

    def handle_data(self, data):
        if self.text is not None:
            self.text.append(data)


def numbers(text):
    return [float(v) for v in re.split(r"[\s,]+", text.strip()) if v]


def check_svg(source, problems, out):
    try:
        svg = ET.fromstring(source)
    except ET.ParseError as e:
        problems.append(f"an svg is not XML: {e}")
        return
    _, _, width, height = numbers(svg.get("viewBox", "0 0 0 0"))
    out.append("svg: " + " | ".join("".join(t.itertext()) for t in svg.iter("text")))

    def inside(x, y):
        if not (math.isfinite(x) and math.isfinite(y) and 0 <= x <= width and 0 <= y <= height):
            problems.append(f"a point ({x}, {y}) lies outside its svg of {width} x {height}")

    for element in svg.iter():
        if element.tag == "polyline":
            values = numbers(element.get("points", ""))
            points = list(zip(values[0::2], values[1::2]))
            for x, y in points:
                inside(x, y)
            out.append("line: " + " ".join(f"{x:g},{y:g}" for x, y in points))
            if element.get("stroke-dasharray"):
                out.append(f"dash: {element.get('stroke-dasharray')} {element.get('stroke-dashoffset', '0')}")
        elif element.tag == "circle":
            x, y = float(element.get("cx")), float(element.get("cy"))
            inside(x, y)
            out.append(f"dot: {x:g},{y:g}")
        elif element.tag == "rect" and element.get("class") == "band":
            x, y = float(element.get("x")), float(element.get("y"))
            right, bottom = x + float(element.get("width")), y + float(element.get("height"))
            inside(x, y)
            inside(right, bottom)
            out.append(f"band: {x:g},{right:g}")


def main(path):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    page = Page()
    page.feed(source)
    page.close()
    problems = page.problems
    problems += [f"<{tag}> from line {pos[0]} is never closed" for tag, pos in page.stack]
    if not source.startswith("<!DOCTYPE html>"):
        problems.append("no <!DOCTYPE html> at the start")
    # Nothing fetched from elsewhere (a path such as the command line's may
    # hold the letters "http", which fetch nothing).
    for word in ("http:", "https:", "url(", "@import", "<script"):
        if word in source.lower():
            problems.append(f"{word!r} in the page")
    out = page.out
    for svg in re.findall(r"<svg\b.*?</svg>", source, re.S):
        check_svg(svg, problems, out)
    print("\n".join(out))
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
