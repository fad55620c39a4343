#!/usr/bin/env python3
"""Checks that every file under src/ includes only what its layer may use.

The rules come from the build (kestrix-layers.txt, written by the CMake
function kestrix_layer), one line per layer:

    run: reports expansion sitelist workspace engines platform | curl/

A file in src/<layer>/ may include "<layer>/..." and "<used>/..." for each
layer named before the bar, and of the guarded outside headers (every prefix
named after a bar anywhere) only those named after its own bar. Every
project include names its folder. Qt is for the windows: only ui/ and app/
may declare Qt headers, and keyring/ (the desktop keyring) QtCore/ and
qt6keychain/ alone. Prints each offending line and exits 1.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_rules(path):
    rules = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            name, _, rest = line.partition(":")
            uses, _, headers = rest.partition("|")
            rules[name.strip()] = (set(uses.split()), set(headers.split()))
    return rules


# The layers that may declare Qt headers, and which.
QT_LAYERS = {"ui": ("Q", "qt"), "app": ("Q", "qt"), "keyring": ("QtCore/", "qt6keychain/")}


def check_rules(rules):
    problems = []
    for layer, (_, headers) in sorted(rules.items()):
        allowed = QT_LAYERS.get(layer, ())
        for h in sorted(headers):
            if h.startswith(("Q", "qt")) and not h.startswith(allowed):
                problems.append(f"{layer}: may not declare the Qt headers {h} (only ui/ and app/"
                                f" use Qt, and keyring/ QtCore/ and qt6keychain/)")
    return problems


def guarded(header, prefixes):
    return [p for p in prefixes if header.startswith(p)]


def check(src, rules):
    layers = set(rules)
    prefixes = set().union(*(h for _, h in rules.values()))
    problems = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            layer = rel.split(os.sep)[0]
            if layer not in rules:
                problems.append(f"{rel}: the folder {layer}/ is no declared layer")
                continue
            uses, headers = rules[layer]
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    where = f"{rel}:{number}: {line.strip()}"
                    if kind == '"':
                        if header.endswith(".moc"):
                            continue
                        folder = header.split("/")[0] if "/" in header else ""
                        if folder not in layers:
                            problems.append(f"{where}: a project include names its folder")
                        elif folder != layer and folder not in uses:
                            problems.append(f"{where}: {layer} may not use {folder}")
                    elif guarded(header, prefixes) and not guarded(header, headers):
                        problems.append(f"{where}: {layer} may not include <{header}>")
    return problems


def main():
    if len(sys.argv) != 3:
        print("usage: check-layers.py RULES SRC_DIR", file=sys.stderr)
        return 2
    rules = read_rules(sys.argv[1])
    problems = check_rules(rules) + check(sys.argv[2], rules)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the layering", file=sys.stderr)
        return 1
    print(f"layers ok: {len(rules)} layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
