#!/usr/bin/env python3
"""Checks that the project's own includes point down the layers.

Every source file belongs to a room: the longest folder prefix in RULES that
holds it. A room may include headers of the rooms its rule names and nothing
else; the UI toolkit and web engine headers are allowed only where the rule
says so. Folders must also not include each other in a circle (for example
src/menu -> src/tray -> src/menu), even when both are in the same layer.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository root)
Prints one line per violation and exits with 1 when there is any.
"""
import os
import re
import sys

LIB = ("lib",)
CONFIG = ("config",) + LIB
PLATFORM = ("platform",) + LIB
SHELL_INTERFACE = ("shell/*",) + LIB  # shell/* : the interface files only
SERVICES = ("services",) + SHELL_INTERFACE + PLATFORM + CONFIG
PROGRAM = ("src",) + SERVICES

# room -> (rooms it may include, may it include UI toolkit / engine headers)
RULES = {
    "lib": (LIB, False),
    "config": (CONFIG, False),
    "platform": (PLATFORM, False),
    "shell": (SHELL_INTERFACE, False),
    "shell/gtk": (("shell/gtk",) + SHELL_INTERFACE, True),
    "shell/fake": (("shell/fake",) + SHELL_INTERFACE, False),
    "services": (SERVICES, False),
    "src": (PROGRAM, False),
    # The entry point builds the real backend.
    "src/main": (("shell/gtk",) + PROGRAM, True),
}

UI_HEADERS = re.compile(r"^(gtk|gdk|gdkx|webkit|webkit2|JavaScriptCore|jsc|libnotify|libdbusmenu[-a-z0-9]*)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".mm")


def room_of(path):
    """The longest RULES key that is a folder prefix of path, or None."""
    best = None
    for room in RULES:
        if path == room or path.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def allowed(include, allowed_rooms):
    for room in allowed_rooms:
        if room.endswith("/*"):
            folder = room[:-2]
            if os.path.dirname(include) == folder:
                return True
        elif include == room or include.startswith(room + "/"):
            return True
    return False


def project_files(root):
    for top in sorted(RULES):
        if "/" in top:
            continue
        base = os.path.join(root, top)
        for folder, _, files in os.walk(base):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root):
    violations = []
    edges = {}  # folder -> {included folder: first (file, line, include)}
    for path in project_files(root):
        room = room_of(path)
        rooms, ui_allowed = RULES[room]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, include = m.groups()
                if kind == "<":
                    if UI_HEADERS.match(include) and not ui_allowed:
                        violations.append(f"{path}:{number}: includes <{include}>, but only shell/gtk and src/main "
                                          f"may use the UI toolkit and web engine")
                    continue
                if room_of(include) is None:
                    continue  # generated or third-party header
                if not allowed(include, rooms):
                    violations.append(f"{path}:{number}: includes \"{include}\", but {room}/ may include only "
                                      f"{', '.join(r + ('' if r.endswith('*') else '/') for r in rooms)}")
                source_folder, target_folder = os.path.dirname(path), os.path.dirname(include)
                if source_folder != target_folder:
                    edges.setdefault(source_folder, {}).setdefault(target_folder, (path, number, include))
    violations.extend(cycles(edges))
    return violations


def cycles(edges):
    """One line per circle of folders, each circle reported once."""
    found, seen = [], set()

    def visit(folder, trail):
        for target in sorted(edges.get(folder, {})):
            if target in trail:
                circle = trail[trail.index(target):] + [target]
                key = frozenset(circle)
                if key not in seen:
                    seen.add(key)
                    hops = [f"{edges[a][b][0]}:{edges[a][b][1]}" for a, b in zip(circle, circle[1:])]
                    found.append(f"folders include each other in a circle: {' -> '.join(circle)} ({', '.join(hops)})")
            elif len(trail) < 32:
                visit(target, trail + [target])

    for start in sorted(edges):
        visit(start, [start])
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    violations = check(os.path.abspath(root))
    for v in violations:
        print(v)
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
