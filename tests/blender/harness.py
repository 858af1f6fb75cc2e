# What the Blender tests share: their arguments, a private temporary
# directory, the add-on installed from its zip as a user would, the built
# tools, and a list of failed checks that ends Blender with status 1.
import argparse
import atexit
import json
import math
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import traceback

import addon_utils
import bpy


def arguments():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--keep", action="store_true", help="keep the temporary directory")
    # Anything else (a benchmark runner's filters) is not ours.
    return p.parse_known_args(argv)[0]


ARGS = arguments()
sys.path.insert(0, os.path.join(ARGS.source, "tests", "blender"))


def temp_dir(tag):
    path = tempfile.mkdtemp(prefix="nivra_blender_%s_" % tag)
    if not ARGS.keep:
        atexit.register(shutil.rmtree, path, True)
    else:
        print("keeping", path)
    return path


def tool(name):
    return {"nivra-import": os.path.join(ARGS.build, "tools", "import", "nivra-import"),
            "nivra-inspect": os.path.join(ARGS.build, "tools", "inspect", "nivra-inspect"),
            "probe": os.path.join(ARGS.build, "tests", "blender", "nivra_blender_probe"),
            "nivra_devrel": os.path.join(ARGS.build, "nivra_devrel"),
            "zip": os.path.join(ARGS.build, "tools", "blender", "nivra_export.zip")}[name]


def install_addon(scripts_dir, importer=None):
    """Installs the zip into a private user-scripts folder and enables it;
    returns the add-on module."""
    os.environ["BLENDER_USER_SCRIPTS"] = scripts_dir
    result = bpy.ops.preferences.addon_install(filepath=tool("zip"))
    if 'FINISHED' not in result:
        raise RuntimeError("the add-on did not install from %s" % tool("zip"))
    module = addon_utils.enable("nivra_export", default_set=True)
    if module is None:
        raise RuntimeError("the add-on did not enable")
    prefs = bpy.context.preferences.addons["nivra_export"].preferences
    prefs.importer_path = tool("nivra-import") if importer is None else importer
    return module


def probe_game(tmp, probe):
    """A folder "game" in tmp whose main.lua runs the repository's scripts and
    then `probe`, Lua that wraps their callbacks; returns the folder."""
    game = os.path.join(tmp, "game")
    os.makedirs(game)
    real = os.path.join(ARGS.source, "scripts")
    with open(os.path.join(game, "main.lua"), "w") as f:
        f.write('local real = [[%s]]\n'
                'package.path = real .. "/?.lua;" .. package.path\n'
                'NIVRA_SCRIPT_DIR = real\n'
                'dofile(real .. "/main.lua")\n' % real + probe)
    return game


def start_player(game, demo, cwd):
    """The development player in a small window, on demo with the scripts in
    game and a silent audio device; returns the process and a queue that
    receives its output, line by line."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    proc = subprocess.Popen([tool("nivra_devrel"), "--lua", game, "-w", "--res", "320x180", demo], cwd=cwd,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    lines = queue.Queue()

    def reader():
        for line in proc.stdout:
            lines.put(line.rstrip("\n"))

    threading.Thread(target=reader, daemon=True).start()
    return proc, lines


def run(cmd, **kw):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, **kw)
    return p.returncode, p.stdout, p.stderr


def inspect_json(demo):
    status, out, err = run([tool("nivra-inspect"), "--json", demo])
    if status != 0:
        raise RuntimeError("nivra-inspect --json failed: %s" % err)
    return json.loads(out)


def inspect_at(demo, frame):
    """nivra-inspect --at: the strip line, camera matrix, fov, lights and draws."""
    status, out, err = run([tool("nivra-inspect"), demo, "--at", str(frame)])
    if status != 0:
        raise RuntimeError("nivra-inspect --at %s failed: %s" % (frame, err))
    r = {"draws": [], "lights": []}
    for line in out.splitlines():
        w = line.split()
        if line.startswith("global ") and "strip" in w:
            r["scene"] = int(w[w.index("scene") + 1])
            r["local"] = float(w[w.index("local") + 1])
            r["channel"] = int(w[w.index("channel") + 1])
        elif line.startswith("camera matrix"):
            r["camera"] = [float(x) for x in w[2:18]]
        elif line.startswith("fov "):
            r["fov"] = float(w[1])
        elif line.startswith("light "):
            r["lights"].append([float(x) for x in w[3:6]])
        elif line.startswith("draw ") and " model" in line:
            at = w.index("model")
            r["draws"].append([float(x) for x in w[at + 1:at + 17]])
    return r


def probe(demo, scene, local):
    status, out, err = run([tool("probe"), demo, str(scene), str(local)])
    if status != 0:
        raise RuntimeError("nivra_blender_probe failed: %s" % err)
    # The player's reader prints its lines first.
    return json.loads(out[out.index('{"draws"'):])["draws"]


def column_major(m):
    """A mathutils matrix as the demo's 16 floats (element 4c + r)."""
    return [m[r][c] for c in range(4) for r in range(4)]


def max_diff(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def set_distance(a, b):
    """Largest distance from a point of either set to the nearest of the other."""
    def one_way(p, q):
        return max(min(math.dist(x, y) for y in q) for x in p)
    return max(one_way(a, b), one_way(b, a))


class Checks:
    def __init__(self):
        self.failures = []
        self.count = 0

    def check(self, ok, what):
        self.count += 1
        if not ok:
            self.failures.append(what)
            print("FAIL:", what)
        return ok

    def near(self, got, want, tol, what):
        return self.check(abs(got - want) <= tol, "%s: got %.6g, want %.6g (tolerance %g)" % (what, got, want, tol))

    def finish(self):
        print("%d checks, %d failed" % (self.count, len(self.failures)))
        sys.stdout.flush()
        sys.exit(1 if self.failures else 0)


def main(body):
    """Runs a test body; any exception is a failure with its traceback."""
    checks = Checks()
    try:
        body(checks)
    except Exception:
        traceback.print_exc()
        checks.failures.append("exception")
    checks.finish()
