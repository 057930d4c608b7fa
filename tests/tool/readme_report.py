#!/usr/bin/python3
"""The README's torvex-pca examples print what the README shows.

    readme_report.py README TOOL SOURCE_DIR

Every ```text block of the README that begins with "$ torvex-pca " is run (torvex-pca replaced by
TOOL, in SOURCE_DIR); each line the block shows must appear in the output, in order, where a line
"..." stands for lines left out of the README. Exits 1 with the first difference.
"""
import shlex
import subprocess
import sys


def blocks(readme):
    lines = readme.split("\n")
    i = 0
    while i < len(lines):
        if lines[i] == "```text" and i + 1 < len(lines) and lines[i + 1].startswith("$ torvex-pca "):
            j = i + 2
            while lines[j] != "```":
                j += 1
            yield lines[i + 1][2:], lines[i + 2:j]
            i = j
        i += 1


def main(argv):
    readme, tool, source = argv[1:4]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    found = 0
    for command, shown in blocks(text):
        found += 1
        args = shlex.split(command)
        run = subprocess.run([tool] + args[1:], cwd=source, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"{command}: exit {run.returncode}: {run.stderr}")
            return 1
        printed = run.stdout.split("\n")
        at = 0
        for line in shown:
            if line == "...":
                continue
            while at < len(printed) and printed[at] != line:
                at += 1
            if at == len(printed):
                print(f"{command}: the README shows a line it does not print, or not in this order:\n{line}")
                return 1
            at += 1
    if found == 0:
        print("the README shows no torvex-pca example")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
