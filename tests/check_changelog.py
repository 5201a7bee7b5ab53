#!/usr/bin/env python3
"""check_changelog.py CHANGELOG.md DEBIAN_CHANGELOG VERSION: the Debian package's changelog has the
same releases as CHANGELOG.md, in the same order, with the same dates and items (wrapped as each
format wants), and the newest is VERSION, the project's."""

import email.utils
import re
import sys


def words(text):
    return " ".join(text.split())


def markdown_entries(path):
    entries, item = [], None
    for line in open(path, encoding="utf-8"):
        if m := re.match(r"## (\S+) \((\d{4}-\d\d-\d\d)\)\s*$", line):
            entries.append({"version": m[1], "date": m[2], "items": []})
            item = None
        elif entries and line.startswith("- "):
            item = [line[2:]]
            entries[-1]["items"].append(item)
        elif entries and item is not None and line.startswith("  ") and line.strip():
            item.append(line)
        else:
            item = None
    for e in entries:
        e["items"] = [words(" ".join(i)) for i in e["items"]]
    return entries


def debian_entries(path):
    entries, item = [], None
    for line in open(path, encoding="utf-8"):
        if m := re.match(r"morrask \(([^)]+)\) ", line):
            entries.append({"version": m[1], "items": []})
        elif line.startswith("  * "):
            item = [line[4:]]
            entries[-1]["items"].append(item)
        elif line.startswith("    ") and item is not None:
            item.append(line)
        elif m := re.match(r" -- .+?  (.+)$", line):
            entries[-1]["date"] = email.utils.parsedate_to_datetime(m[1]).date().isoformat()
            item = None
    for e in entries:
        e["items"] = [words(" ".join(i)) for i in e["items"]]
    return entries


def main():
    markdown, debian, version = sys.argv[1:4]
    ours, theirs = markdown_entries(markdown), debian_entries(debian)
    problems = []
    if not ours or ours[0]["version"] != version:
        problems.append(f"{markdown}: the newest entry is not for {version}")
    if [e["version"] for e in ours] != [e["version"] for e in theirs]:
        problems.append(f"releases differ: {[e['version'] for e in ours]} against {[e['version'] for e in theirs]}")
    for a, b in zip(ours, theirs):
        if a["date"] != b.get("date"):
            problems.append(f"{a['version']}: dated {a['date']} in {markdown}, {b.get('date')} in {debian}")
        if a["items"] != b["items"]:
            problems.append(f"{a['version']}: the items differ\n  {markdown}: {a['items']}\n  {debian}: {b['items']}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
