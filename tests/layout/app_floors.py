#!/usr/bin/env python3
"""Checks that the includes of app/ run one way.

The folders of app/ stand on floors. A file may include files of its own
folder and of the floors below its own; it reaches a floor above only through
the two hubs: the application object and the main window, which the parts
below tell what happened (as owners and listeners). Folders on one floor do
not include each other. Includes are read from the sources and headers
("folder/File.h") and from the custom widget headers of the forms.

    app_floors.py --app DIR    check the tree, print each wrong include
    app_floors.py --self-test  check that a small tree's wrong includes are found
"""

import argparse
import os
import re
import sys
import tempfile

# From the ground floor up.
FLOORS = [
    ["media", "shell", "platform"],
    ["composer", "dialogs"],
    ["conversation", "sidebar"],
    ["window"],
    ["app"],
]
HUBS = {"app/OrvApp.h", "window/MainWindow.h"}

INCLUDE = re.compile(r'#\s*include\s+"([^"]+)"|<header>([^<]+)</header>')
SOURCE_ENDINGS = (".cpp", ".h", ".ui")


def floor_of(folder):
    for level, folders in enumerate(FLOORS):
        if folder in folders:
            return level
    return None


def check(app_dir):
    """Answers the list of problems, one text each."""
    problems = []
    folders = sorted(d for d in os.listdir(app_dir) if os.path.isdir(os.path.join(app_dir, d)))
    for folder in folders:
        level = floor_of(folder)
        if level is None:
            problems.append("app/%s/ stands on no floor: add it to FLOORS in %s" % (folder, __file__))
            continue
        for name in sorted(os.listdir(os.path.join(app_dir, folder))):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(app_dir, folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
            for number, line in enumerate(lines, 1):
                for match in INCLUDE.finditer(line):
                    target = (match.group(1) or match.group(2)).strip()
                    if "/" not in target:
                        continue
                    other = target.split("/", 1)[0]
                    # Only files of app/ count; the same folder name may be the core's.
                    if other == folder or not os.path.isfile(os.path.join(app_dir, target)):
                        continue
                    other_level = floor_of(other)
                    if other_level is None or other_level < level or target in HUBS:
                        continue
                    where = "above" if other_level > level else "beside"
                    problems.append("app/%s/%s:%d includes %s, a floor %s its own" %
                                    (folder, name, number, target, where))
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        write("window/MainWindow.h", "")
        write("window/PageMain.h", "")
        write("sidebar/Sidebar.h", "")
        write("media/ImageLabel.h", "")
        write("app/OrvApp.h", "")
        write("dialogs/Good.cpp", '#include "window/MainWindow.h"\n#include "app/OrvApp.h"\n'
              '#include "media/ImageLabel.h"\n#include "log/LogPrint.h"\n#include "ui_Good.h"\n')
        write("dialogs/Up.cpp", '#include "window/PageMain.h"\n')
        write("conversation/Beside.cpp", '#include "sidebar/Sidebar.h"\n')
        write("media/Form.ui", "<header>sidebar/Sidebar.h</header>\n")
        write("stray/Thing.h", "")
        found = check(root)
        expected = [
            "app/conversation/Beside.cpp:1 includes sidebar/Sidebar.h, a floor beside its own",
            "app/dialogs/Up.cpp:1 includes window/PageMain.h, a floor above its own",
            "app/media/Form.ui:1 includes sidebar/Sidebar.h, a floor above its own",
        ]
        if found[:3] != expected or len(found) != 4 or "app/stray/ stands on no floor" not in found[3]:
            print("self-test: unexpected answer:\n  " + "\n  ".join(found))
            return 1
    print("self-test: the wrong includes of the small tree were found")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", help="the app/ folder")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.app:
        parser.error("--app or --self-test")
    problems = check(args.app)
    for p in problems:
        print(p)
    if problems:
        print("%d includes against the floors of app/ (see CONTRIBUTING.md)" % len(problems))
        return 1
    print("the includes of app/ run one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
