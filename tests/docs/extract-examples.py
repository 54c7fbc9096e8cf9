#!/usr/bin/env python3
"""Takes the C, C++ and C# examples out of Markdown pages, so that the build compiles them as the
pages show them.

    extract-examples.py OUT_DIR PAGE.md...

Writes OUT_DIR/<page>-<n>.c, .cpp or .cs for the n-th fenced block of each of those languages on a
page (a file is rewritten only when its text changed) and prints one line per example:
"<language> program|fragment <file>". A program is a block with a main function; the others are
fragments: declarations that compile on their own (see tests/docs/DocPrelude.h).
"""

import os
import re
import sys

EXTENSIONS = {"c": "c", "cpp": "cpp", "c++": "cpp", "csharp": "cs", "cs": "cs"}
MAIN = re.compile(r"^\s*(static\s+)?int\s+(main|Main)\s*\(", re.M)


def examples(text):
    block = None
    for line in text.split("\n"):
        fence = re.match(r"^(\s*)```\s*([A-Za-z+#]*)\s*$", line)
        if block is None:
            if fence:
                block = (fence.group(1), fence.group(2).lower(), [])
            continue
        if fence and fence.group(1) == block[0] and not fence.group(2):
            if block[1] in EXTENSIONS:
                yield block[1], "\n".join(l[len(block[0]):] for l in block[2]) + "\n"
            block = None
            continue
        block[2].append(line)
    if block is not None:
        sys.exit("extract-examples: a code block is not closed")


def page_examples(page):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    try:
        return list(examples(text))
    except SystemExit as e:
        sys.exit("%s: %s" % (page, e))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for page in sys.argv[2:]:
        stem = os.path.splitext(os.path.basename(page))[0]
        for n, (language, code) in enumerate(page_examples(page), 1):
            path = os.path.join(out, "%s-%d.%s" % (stem, n, EXTENSIONS[language]))
            old = None
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    old = f.read()
            if old != code:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(code)
            kind = "program" if MAIN.search(code) else "fragment"
            print("%s %s %s" % (EXTENSIONS[language], kind, path))


if __name__ == "__main__":
    main()
