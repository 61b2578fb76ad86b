#!/usr/bin/env python3
"""Prints what the page downloads, raw and gzip-compressed, against the 6 MB (gzip) budget."""
import gzip
import os
import sys

BUDGET = 6 * 1000 * 1000


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "build/web"
    files = ["index.html", "timberdash.js", "timberdash.wasm", "timberdash.data"]
    raw = packed = 0
    parts = []
    for f in files:
        path = os.path.join(root, f)
        if not os.path.isfile(path):
            sys.exit(f"size: {path} is missing")
        with open(path, "rb") as fh:
            data = fh.read()
        z = len(gzip.compress(data, 9))
        raw += len(data)
        packed += z
        parts.append(f"{f} {z / 1e6:.2f}")
    verdict = "within" if packed <= BUDGET else "OVER"
    print(f"web: {root}: {raw / 1e6:.2f} MB, {packed / 1e6:.2f} MB gzip ({', '.join(parts)}); "
          f"budget {BUDGET / 1e6:.0f} MB gzip: {verdict}")
    return 0 if packed <= BUDGET else 1


if __name__ == "__main__":
    sys.exit(main())
