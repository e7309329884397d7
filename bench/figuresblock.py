#!/usr/bin/env python3
"""Puts a benchmark's figures in its document: the block read from standard input replaces what
lies between the document's two MARKER lines, so the rest of the document and other benchmarks'
blocks stay as they are. A document without the markers gets them, with the block, at its end
under "## HEADING".

Usage: figuresblock.py DOCUMENT MARKER HEADING < block
"""
import sys

path, marker, heading = sys.argv[1:]
block = f"{marker}\n{sys.stdin.read().strip(chr(10))}\n{marker}"
try:
    text = open(path, encoding="utf-8").read()
except FileNotFoundError:
    text = ""
first = text.find(marker)
last = text.rfind(marker)
if first != last:
    text = text[:first] + block + text[last + len(marker):]
else:
    text = text.rstrip("\n") + f"\n\n## {heading}\n\n{block}\n"
open(path, "w", encoding="utf-8").write(text.lstrip("\n"))
