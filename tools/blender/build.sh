#!/usr/bin/env bash
# Makes the installable add-on: nivra_export.zip (Blender > Preferences >
# Add-ons > Install...). Usage: tools/blender/build.sh [OUTPUT.zip]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$PWD/nivra_export.zip}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
python3 - "$here" "$out" <<'PY'
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(os.path.join(src, "nivra_export"))):
        if name.endswith(".py"):
            z.write(os.path.join(src, "nivra_export", name), "nivra_export/" + name)
os.replace(tmp, out)
print(out)
PY
