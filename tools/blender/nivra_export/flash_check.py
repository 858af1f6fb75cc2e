# The optional check after an export: the development player renders every
# frame of the new demo off screen and tests it against the flash limits
# (--flash-check); its failing spans are listed in Blender's report, and the
# report it writes beside the demo shows them on the player's HUD.
import json
import os
import shutil
import subprocess
import tempfile

import bpy

PLAYER = "nivra_devrel"
# Software GL renders a minute of demo at 320x180 in a few minutes; an hour
# is a check that hangs.
TIMEOUT_S = 3600


class CheckError(Exception):
    pass


class Check:
    def __init__(self):
        self.passed = False
        self.spans = []    # the report's spans (dicts: kind, first_frame, last_frame, ...)
        self.lines = []    # the player's "[flash] ..." lines
        self.summary = ""


def find_player(preferred):
    """The player named in the preferences, else beside the add-on, else on PATH."""
    if preferred:
        path = bpy.path.abspath(preferred)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
        raise CheckError("the development player set in the add-on's preferences ('%s') is not an executable "
                         "file" % path)
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in (here, os.path.dirname(here)):
        path = os.path.join(folder, PLAYER)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which(PLAYER)
    if found:
        return found
    raise CheckError("%s not found for the flash check: set its path in the add-on's preferences, put it beside "
                     "the add-on, or on PATH" % PLAYER)


def run(player, demo_path):
    """Runs the check on the demo, in the demo's folder (the player's scripts
    there, when it has them, are the ones it plays with). Returns a Check."""
    folder = os.path.dirname(os.path.abspath(demo_path))
    work = tempfile.mkdtemp(prefix="nivra_flash_")
    report = os.path.join(work, "report.json")
    try:
        try:
            proc = subprocess.run([player, "--flash-check", "--flash-report", report, os.path.abspath(demo_path)],
                                  cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  universal_newlines=True, timeout=TIMEOUT_S)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise CheckError("the flash check did not run: %s" % e)
        check = Check()
        check.lines = [l for l in proc.stdout.splitlines() if l.startswith("[flash] ")]
        if proc.returncode not in (0, 1) or not os.path.isfile(report):
            last = proc.stdout.strip().splitlines()[-1:] or ["no output"]
            raise CheckError("the flash check failed (exit status %d): %s" % (proc.returncode, last[0]))
        with open(report, encoding="utf-8") as f:
            data = json.load(f)
        check.passed = bool(data.get("passed")) and proc.returncode == 0
        check.spans = list(data.get("spans", []))
        check.summary = next((l for l in check.lines if " frames checked at " in l), "")
        return check
    finally:
        shutil.rmtree(work, True)


def report_check(check, report):
    """Lists the spans as warnings and the verdict, in Blender's report."""
    for line in check.lines:
        if " flash, " in line or line.startswith("[flash] ... and "):
            report({'WARNING'}, line)
    if check.summary:
        report({'INFO'} if check.passed else {'WARNING'}, check.summary)
