#!/usr/bin/env python3
"""Fails when a source file includes from a folder above its own.

The folders of the tree, lowest first; a folder may include from its own folder and from
folders of a lower layer, never from its own layer's neighbours or from above:

    platform < common < device, account, pdf, clock, upgrader < runstate < exchange
             < mainwindow < tools < tests

Usage: check_layers.py [<top of the tree>]   (default: the tree this script is in)
"""
import os
import re
import sys

LAYERS = [
    ["platform"],
    ["common"],
    ["device", "account", "pdf", "clock", "upgrader"],
    ["runstate"],
    ["exchange"],
    ["mainwindow"],
    ["tools"],
    ["tests"],
]
LEVEL = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def folder_of(root, path):
    rel = os.path.relpath(os.path.normpath(path), root)
    first = rel.split(os.sep, 1)[0]
    return first if first in LEVEL else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    faults = []
    checked = 0
    for own in LEVEL:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, own)):
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
            for name in filenames:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                checked += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        # A path from the top of the tree, or one relative to the file.
                        first = target.split("/", 1)[0]
                        if first in LEVEL and "/" in target:
                            other = first
                        elif target.startswith("."):
                            other = folder_of(root, os.path.join(dirpath, target))
                        else:
                            continue
                        if other is None or other == own or LEVEL[other] < LEVEL[own]:
                            continue
                        faults.append(f"{os.path.relpath(path, root)}:{number}: {own}/ includes {target}"
                                      f" from {other}/, which is not below it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the order of the layers")
        return 1
    print(f"{checked} source files keep the order of the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
