#!/usr/bin/env python3
"""Reads an SVG file with Python's own XML parser and prints what the tests
check, one item a line:
  problem: WHAT        something a plain, self-contained SVG must not have
  count TAG.CLASS N    how many elements of that tag carry that class
  text WORDS           the content of each <text>, in document order
Exits 1, with the parser's message on stderr, when the file is not XML."""
import collections
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
GENERIC_FONTS = {"serif", "sans-serif", "monospace"}
FORBIDDEN = {"script", "foreignObject", "image", "use", "a", "iframe", "style"}

try:
    root = ET.parse(sys.argv[1]).getroot()
except ET.ParseError as e:
    print("not XML:", e, file=sys.stderr)
    sys.exit(1)

problems = []
if root.tag != SVG + "svg":
    problems.append("the root is " + root.tag)
if root.get("version") != "1.1":
    problems.append("no version 1.1")
for name in ("width", "height", "viewBox"):
    if name not in root.attrib:
        problems.append("no " + name)

counts = collections.Counter()
texts = []
for e in root.iter():
    if not e.tag.startswith(SVG):
        problems.append("an element outside SVG: " + e.tag)
        continue
    tag = e.tag[len(SVG):]
    if tag in FORBIDDEN:
        problems.append("a <" + tag + "> element")
    for name, value in e.attrib.items():
        if "href" in name or name.startswith("on") or "url(" in value:
            problems.append("a reference or handler: " + name + "=" + value)
    font = e.get("font-family")
    if font is not None and font not in GENERIC_FONTS:
        problems.append("a font that is not a generic family: " + font)
    for cls in e.get("class", "").split():
        counts[tag + "." + cls] += 1
    if tag == "text":
        texts.append("".join(e.itertext()))

for p in problems:
    print("problem:", p)
for key in sorted(counts):
    print("count", key, counts[key])
for t in texts:
    print("text", t.replace("\n", "\\n"))
