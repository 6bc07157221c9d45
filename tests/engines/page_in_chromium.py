#!/usr/bin/env python3
"""A campaign's pages in headless Chromium, driven through chromedriver (WebDriver over HTTP).

    page_in_chromium.py OUT_DIR [OUT_DIR...]

For each output folder: campaign.html, in a window a printed page wide, renders within the
window's width (no horizontal scrolling) and nothing of its grid lies outside the SVG's drawing
(a label cut off at the edge); every link of the page (the table's and the grid's) and of
campaign.svg opened on its own leads to a bad cell's folder that the browser lists, with its
repro.sh in it; there is one in each for every bad row of campaign.csv.

chromedriver and Chromium run with a fresh profile in a temporary folder and are stopped by PID.
"""
import csv
import json
import os
import shutil
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import daemons  # noqa: E402

WHO = "page_in_chromium"
WIDTH, HEIGHT = 800, 1000

# How the page measures itself: its scrolling width against the window's, and every SVG
# element's box against the drawing it is in.
MEASURE = """
const svgs = Array.from(document.querySelectorAll('svg'));
const outside = [];
for (const svg of svgs) {
  const w = svg.viewBox.baseVal.width, h = svg.viewBox.baseVal.height;
  for (const e of svg.querySelectorAll('text, rect')) {
    const b = e.getBBox();
    const m = e.getCTM() && svg.getCTM() ? svg.getCTM().inverse().multiply(e.getCTM()) : null;
    if (!m) continue;
    const xs = [b.x, b.x + b.width].flatMap(x => [b.y, b.y + b.height].map(y => m.a * x + m.c * y + m.e));
    const ys = [b.x, b.x + b.width].flatMap(x => [b.y, b.y + b.height].map(y => m.b * x + m.d * y + m.f));
    if (Math.min(...xs) < -0.5 || Math.max(...xs) > w + 0.5 || Math.min(...ys) < -0.5 || Math.max(...ys) > h + 0.5)
      outside.push((e.textContent || e.outerHTML).slice(0, 80));
  }
}
const links = Array.from(document.querySelectorAll('a')).map(a => {
  const href = a.getAttribute('href') || a.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
  return new URL(href, document.baseURI).href;
});
return {scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
        svgs: svgs.length, outside: outside.slice(0, 5), outsideCount: outside.length, links: links};
"""


class Browser:
    def __init__(self, folder):
        driver = daemons.program(WHO, "chromedriver", "chromium-driver")
        chromium = daemons.program(WHO, "chromium", "chromium")
        self.port = daemons.free_port()
        self.driver = daemons.Daemon("chromedriver", [driver, f"--port={self.port}"], folder)
        daemons.wait_until([self.driver], lambda: daemons.listening(self.port), 20, "listen")
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={folder}/profile", f"--window-size={WIDTH},{HEIGHT}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome",
                                                 "goog:chromeOptions": {"binary": chromium, "args": args}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"chromedriver {method} {path}: {e.read().decode(errors='replace')[:500]}")

    def open(self, url):
        self.call("POST", f"/session/{self.session}/url", {"url": url})

    def run(self, script):
        return self.call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": []})

    def close(self):
        try:
            self.call("DELETE", f"/session/{self.session}")
        except (RuntimeError, OSError):
            pass
        self.driver.stop()


def check(browser, out):
    problems = []
    rows = list(csv.DictReader(open(os.path.join(out, "campaign.csv"))))
    bad = sorted({r["folder"] for r in rows if r["verdict"] == "bad"})
    for page in ("campaign.html", "campaign.svg"):
        url = "file://" + os.path.abspath(os.path.join(out, page))
        browser.open(url)
        m = browser.run(MEASURE)
        if m["svgs"] != 1:
            problems.append(f"{page}: {m['svgs']} SVG drawings, not 1")
        if page.endswith(".html") and m["scrollWidth"] > m["innerWidth"]:
            problems.append(f"{page}: {m['scrollWidth']} px wide in a window {m['innerWidth']} px wide")
        if m["outsideCount"]:
            problems.append(f"{page}: {m['outsideCount']} elements outside the drawing, as {m['outside']}")
        # The table and the grid each link every bad run's folder once.
        want = {"file://" + os.path.abspath(os.path.join(out, f)) + "/" for f in bad}
        got = m["links"]
        per_folder = 2 if page.endswith(".html") else 1
        if sorted(got) != sorted([u for u in want for _ in range(per_folder)]):
            problems.append(f"{page}: links {sorted(set(got))} are not the bad runs' folders {sorted(want)}")
        for link in sorted(set(got)):
            browser.open(link)
            listing = browser.run("return document.body ? document.body.innerText : ''")
            if "repro.sh" not in listing:
                problems.append(f"{page}: {link} does not list a reproducer: {listing[:200]!r}")
    print(f"{out}: {len(rows)} rows, {len(bad)} bad folders linked; "
          f"the page within {WIDTH} px: {'yes' if not problems else 'no'}")
    return problems


def main():
    outs = sys.argv[1:]
    if not outs:
        sys.exit("usage: page_in_chromium.py OUT_DIR [OUT_DIR...]")
    daemons.stop_on_signals()
    folder = tempfile.mkdtemp(prefix="chromium-")
    browser = None
    try:
        try:
            browser = Browser(folder)
        except (RuntimeError, OSError) as e:
            sys.stderr.write(f"{WHO}: {e}\n")
            return 1
        problems = [p for out in outs for p in check(browser, out)]
        for p in problems:
            print("FAIL:", p)
        return 1 if problems else 0
    finally:
        if browser:
            browser.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
