#!/usr/bin/env python3
"""Prints deb-src entries (deb822) for the Debian suites apt is configured with, for apt-get source.

Reads /etc/apt/sources.list and /etc/apt/sources.list.d/*.{list,sources}; keeps only entries signed
by or pointing at the Debian archive, so another vendor's binary-only archive gets no source line.
"""
import glob
import os
import re
import sys

APT = "/etc/apt"


def is_debian(uri, signed_by):
    return "debian-archive-keyring" in signed_by or re.search(r"/debian(-security)?/?$", uri) is not None


def stanzas_from_sources(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for block in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in block.splitlines():
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line[0] in " \t" and key:
                fields[key] += " " + line.strip()
                continue
            if ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if fields.get("enabled", "yes").lower() == "no":
            continue
        if "deb" not in fields.get("types", "").split():
            continue
        yield fields


def stanzas_from_list(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            m = re.match(r"deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)", line)
            if not m:
                continue
            opts = m.group(1) or ""
            sb = re.search(r"signed-by=(\S+)", opts)
            yield {"uris": m.group(2), "suites": m.group(3), "components": m.group(4),
                   "signed-by": sb.group(1).rstrip("]") if sb else ""}


def main():
    entries = []
    files = [os.path.join(APT, "sources.list")] + sorted(glob.glob(os.path.join(APT, "sources.list.d", "*")))
    for path in files:
        if not os.path.isfile(path):
            continue
        if path.endswith(".sources"):
            found = stanzas_from_sources(path)
        elif path.endswith(".list"):
            found = stanzas_from_list(path)
        else:
            continue
        for s in found:
            uris = s.get("uris", "").split()
            signed = s.get("signed-by", "")
            uris = [u for u in uris if is_debian(u, signed)]
            if not uris or not s.get("suites"):
                continue
            entry = ("Types: deb-src", "URIs: " + " ".join(uris), "Suites: " + s["suites"],
                     "Components: " + s.get("components", "main"))
            if signed:
                entry += ("Signed-By: " + signed,)
            if entry not in entries:
                entries.append(entry)
    if not entries:
        sys.exit("deb_src_entries: no Debian archive found in the apt configuration")
    print("# Source entries for the configured Debian suites (added by scripts/setup-web.sh).")
    print("\n\n".join("\n".join(e) for e in entries))


if __name__ == "__main__":
    main()
