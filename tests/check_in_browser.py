#!/usr/bin/env python3
"""Lays an HTML report out in a real browser (headless Chromium, a window
1200 pixels wide, the DejaVu fonts that scripts/setup.sh installs) and checks what a reader would see cut off, which only a
browser's fonts and layout can tell:

    overflow: <plot title> | <text> | <its right edge> of <the plot's width>
    wide: <the page's width> of <the window's>       (a row that does not wrap)

one a line on standard output, exit code 1 when there is any; otherwise
"texts: N" (every text of every plot measured) and exit code 0. The page
itself is not changed: a copy of it, with a script that measures, is loaded.
Usage: check_in_browser.py FILE
"""
import html
import os
import re
import subprocess
import sys
import tempfile

WINDOW = 1200
MEASURE = """<script>
const out = [];
for (const svg of document.querySelectorAll('svg')) {
  const width = svg.viewBox.baseVal.width;
  const title = svg.getAttribute('aria-label');
  for (const t of svg.querySelectorAll('text')) {
    const box = t.getBBox();
    out.push(['text', title, t.textContent, box.x, box.x + box.width, width].join('\\t'));
  }
}
out.push(['page', document.documentElement.scrollWidth, window.innerWidth].join('\\t'));
const pre = document.createElement('pre');
pre.id = 'kel-measured';
pre.textContent = out.join('\\n');
document.body.appendChild(pre);
</script>
"""


def main(path):
    with open(path, encoding="utf-8") as f:
        page = f.read()
    if "</body>" not in page:
        print("no </body> in the page", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "page.html")
        with open(copy, "w", encoding="utf-8") as f:
            f.write(page.replace("</body>", MEASURE + "</body>"))
        run = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={folder}/profile",
                              f"--window-size={WINDOW},900", "--dump-dom", "file://" + copy],
                             capture_output=True, text=True, timeout=120)
    found = re.search(r'<pre id="kel-measured">(.*?)</pre>', run.stdout, re.S)
    if not found:
        print(f"chromium showed no measurements (exit code {run.returncode}): {run.stderr[-2000:]}", file=sys.stderr)
        return 1
    problems, texts = [], 0
    for line in html.unescape(found.group(1)).split("\n"):
        fields = line.split("\t")
        if fields[0] == "text":
            _, title, text, left, right, width = fields
            texts += 1
            if float(left) < 0 or float(right) > float(width):
                problems.append(f"overflow: {title} | {text} | {float(right):.0f} of {float(width):.0f}")
        elif fields[0] == "page" and int(fields[1]) > int(fields[2]):
            problems.append(f"wide: {fields[1]} of {fields[2]}")
    print("\n".join(problems) if problems else f"texts: {texts}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
