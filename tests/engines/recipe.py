#!/usr/bin/env python3
"""A recipe of a manual page, as a shell reads it.

    recipe.py PAGE NAME [FROM TO]...

Prints the example (.EX to .EE) that follows the line `.\\" recipe: NAME` in the roff source PAGE,
its escapes undone (\\e a backslash, \\- a minus, \\(aq a quote, \\& nothing), with each FROM
replaced by TO: the test's own paths and sizes for a site's.  A recipe not found, or a FROM that
it does not hold, is an error (status 1), so that a recipe changed under its test fails it.
"""
import sys


def main():
    if len(sys.argv) < 3 or len(sys.argv) % 2 == 0:
        sys.exit("usage: recipe.py PAGE NAME [FROM TO]...")
    page, name, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
    lines = open(page, encoding="utf-8").read().split("\n")
    try:
        start = lines.index(f'.\\" recipe: {name}')
    except ValueError:
        sys.exit(f"recipe.py: {page} has no recipe {name}")
    if start + 1 >= len(lines) or lines[start + 1] != ".EX" or ".EE" not in lines[start + 1:]:
        sys.exit(f"recipe.py: {page}: recipe {name} is not followed by an example (.EX ... .EE)")
    body = lines[start + 2:lines.index(".EE", start + 1)]
    text = "\n".join(body) + "\n"
    for roff, plain in (("\\e", "\0"), ("\\-", "-"), ("\\(aq", "'"), ("\\&", "")):
        text = text.replace(roff, plain)
    text = text.replace("\0", "\\")
    for i in range(0, len(pairs), 2):
        if pairs[i] not in text:
            sys.exit(f"recipe.py: recipe {name} no longer holds {pairs[i]!r}")
        text = text.replace(pairs[i], pairs[i + 1])
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
