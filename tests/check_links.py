#!/usr/bin/env python3
"""Fails when a library without widgets reaches one with them through its links.

The libraries of the tree's folders are of two kinds: a core library (device, account,
exchange, ...) is tested without a screen and may be embedded by a program without
widgets; a widget library is a `_ui` library, the clock control `Tickface` (itself a
widget), or Qt Widgets. A core library links no widget library, directly or through
another library.

Usage: check_links.py <link_graph.txt>   (written by tests/CMakeLists.txt at configure time:
lines "library <folder> <target>" and "links <target> <linked target>...")
"""
import sys

WIDGET_TARGETS = {"Tickface", "Qt6::Widgets", "Qt::Widgets"}


def is_widgets(name):
    return name.endswith("_ui") or name in WIDGET_TARGETS or name.startswith("Qt6::Widgets")


def main():
    libraries = []
    links = {}
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "library":
                libraries.append((words[1], words[2]))
            elif words[0] == "links":
                links[words[1]] = words[2:]
    faults = []
    for folder, lib in libraries:
        if is_widgets(lib):
            continue
        # The first path to a widget library, breadth first, so the message shows how.
        paths = {lib: [lib]}
        queue = [lib]
        while queue:
            current = queue.pop(0)
            for linked in links.get(current, []):
                if linked in paths:
                    continue
                paths[linked] = paths[current] + [linked]
                if is_widgets(linked):
                    faults.append(f"{folder}/: {lib} links widgets: {' -> '.join(paths[linked])}")
                    queue = []
                    break
                queue.append(linked)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} core librar{'y links' if len(faults) == 1 else 'ies link'} widgets")
        return 1
    core = sum(1 for _, lib in libraries if not is_widgets(lib))
    print(f"{core} core libraries link no widgets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
