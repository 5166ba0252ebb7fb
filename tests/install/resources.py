#!/usr/bin/env python3
"""The resources of Folvan.exe, read back with icoutils' wrestool and icotool: one icon group of
nine images, the version block and the manifest.   resources.py dist/Folvan.exe"""
import os
import re
import struct
import subprocess
import sys
import tempfile

exe = sys.argv[1]
failures = []
settings = open(os.path.join(os.path.dirname(__file__), "..", "..", "host", "settings.h"),
                encoding="utf-8").read()
publisher = re.search(r'#define FOLVAN_PUBLISHER "([^"]*)"', settings).group(1)


def check(what, ok, detail=""):
    print(("ok : " if ok else "ÉCHEC : ") + what + ("" if ok else " " + detail))
    if not ok:
        failures.append(what)


def resource(kind, raw=True):
    args = ["wrestool", "-x", "-t", str(kind)] + (["--raw"] if raw else []) + [exe]
    return subprocess.run(args, capture_output=True, timeout=60, check=True).stdout


listing = subprocess.run(["wrestool", "-l", exe], capture_output=True, text=True, timeout=60,
                         check=True).stdout
check("nine icon images", len(re.findall(r"\[type=icon ", listing)) == 9, listing)
check("one icon group", len(re.findall(r"\[type=group_icon ", listing)) == 1, listing)
with tempfile.NamedTemporaryFile(suffix=".ico") as ico:
    ico.write(resource(14, raw=False))
    ico.flush()
    sizes = re.findall(r"--width=(\d+)", subprocess.run(
        ["icotool", "-l", ico.name], capture_output=True, text=True, timeout=60).stdout)
check("the sizes of the group", [int(s) for s in sizes] == [16, 20, 24, 32, 40, 48, 64, 128, 256],
      str(sizes))

version = resource(16)
fixed = version.find(struct.pack("<I", 0xFEEF04BD))
check("fixed version block", fixed >= 0)
if fixed >= 0:
    fms, fls, pms, pls = struct.unpack_from("<IIII", version, fixed + 8)
    check("file and product version 1.0.0",
          (fms, fls, pms, pls) == (0x10000, 0, 0x10000, 0), str((fms, fls, pms, pls)))
text = version.decode("utf-16-le", errors="replace")
strings = dict(re.findall(r"(\w+)\x00+([^\x00]+)\x00", text))
for key, want in [("FileVersion", "1.0.0"), ("ProductVersion", "1.0.0"), ("ProductName", "Folvan"),
                  ("FileDescription", "Folvan - lecteur et convertisseur de fichiers .pub"),
                  ("CompanyName", publisher)]:
    check(key, strings.get(key) == want, repr(strings.get(key)))

manifest = resource(24).decode("utf-8")
for what, pattern in [
        ("asInvoker", r'requestedExecutionLevel level="asInvoker"'),
        ("per-monitor DPI awareness v2", r"<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>"),
        ("long paths", r"<longPathAware[^>]*>true</longPathAware>"),
        ("Common Controls 6",
         r'name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0"'),
        ("Windows 8", r"\{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38\}"),
        ("Windows 8.1", r"\{1f676c76-80e1-4239-95bb-83d0f6d0da78\}"),
        ("Windows 10", r"\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}")]:
    check("manifest: " + what, re.search(pattern, manifest) is not None)

print(f"{len(failures)} échec(s)")
sys.exit(1 if failures else 0)
