#!/usr/bin/env python3
"""Lists every resource path the program's sources name, for the test that
loads them all: ":/..." and "qrc:/..." in the code, the forms and the QML
documents. A path put together in code from a folder and file names found in
the same file is listed whole; a folder prefix whose names come from
elsewhere is listed as "prefix" for the test to expand.

  resource_paths.py --source ROOT --out FILE

Each line: "path <resource path> <source file> [<width> <height>]...", or
"prefix <resource prefix> <source file>". The size is the one the build
renders the picture at (the image tables of resources/CMakeLists.txt, or the
SVG source's own width and height of the conversation's pictures), once per
set of pictures that renders the name, so a name rendered twice shows."""

import argparse
import os
import re

PATH = re.compile(r'(?:qrc:|(?<![A-Za-z0-9]):)(/[A-Za-z][A-Za-z0-9_./-]*)')
FILE_NAME = re.compile(r'"([A-Za-z0-9_-]+\.(?:png|jpg|ico|svg|ttf|otf|qss|qml|qm))"')
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
SOURCES = ('.cpp', '.h', '.ui', '.qml', '.js')


def sizes(root):
    found = {}
    cmake = open(os.path.join(root, 'resources', 'CMakeLists.txt'), encoding='utf-8').read()
    for name, w, h in re.findall(r'"([A-Za-z0-9_]+) ([0-9]+) ([0-9]+)"', cmake):
        found.setdefault('/images/' + name + '.png', []).append((int(w), int(h)))
    svg_dir = os.path.join(root, 'resources', 'conversation', 'svg')
    for name in sorted(os.listdir(svg_dir)) if os.path.isdir(svg_dir) else []:
        if not name.endswith('.svg'):
            continue
        head = open(os.path.join(svg_dir, name), encoding='utf-8').read(400)
        m = re.search(r'<svg[^>]*\bwidth="([0-9]+)"[^>]*\bheight="([0-9]+)"', head)
        if m:
            found.setdefault('/images/' + name[:-4] + '.png', []).append((int(m.group(1)), int(m.group(2))))
    return found


def scan(path, rel):
    text = open(path, encoding='utf-8', errors='replace').read()
    if path.endswith('.ui'):
        # Form properties hold paths as element text.
        literals = re.findall(r'>([^<>]*)<', text)
    else:
        literals = [s[1:-1] for s in STRING.findall(text)]
    paths, prefixes = set(), set()
    for literal in literals:
        for m in PATH.finditer(literal):
            p = m.group(1)
            name = p.rsplit('/', 1)[-1]
            if '.' in name:
                paths.add(p)
            else:
                prefixes.add(p)
    names = set(FILE_NAME.findall(text))
    left = set()
    for prefix in prefixes:
        if prefix.endswith('/') and names:
            # A folder whose file names stand in the same file.
            paths.update(prefix + n for n in names)
        else:
            left.add(prefix)
    return paths, left


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    root = os.path.abspath(args.source)
    known = sizes(root)
    lines = set()
    for top in ('app', 'resources'):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for f in files:
                if not f.endswith(SOURCES):
                    continue
                full = os.path.join(folder, f)
                rel = os.path.relpath(full, root)
                paths, prefixes = scan(full, rel)
                for p in paths:
                    stated = ''.join(' %d %d' % size for size in sorted(known.get(p, ())))
                    lines.add('path :%s %s%s' % (p, rel, stated))
                for p in prefixes:
                    lines.add('prefix :%s %s' % (p, rel))
    out = '\n'.join(sorted(lines)) + '\n'
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    old = open(args.out, encoding='utf-8').read() if os.path.exists(args.out) else None
    if old != out:
        with open(args.out, 'w', encoding='utf-8') as f:
            f.write(out)


if __name__ == '__main__':
    main()
