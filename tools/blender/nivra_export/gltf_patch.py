# Blender's glTF exporter leaves out what the demo needs from two places:
# an animated focal length (written here as a KHR_animation_pointer channel on
# the camera's yfov, which the importer reads) and a frame rate with a base
# other than 1 (the exporter's seconds are frame / fps; the importer's frames
# are seconds x fps / fps_base, so every key time is scaled by fps_base).
import json
import math
import struct

JSON_CHUNK = 0x4E4F534A
BIN_CHUNK = 0x004E4942
POINTER = "KHR_animation_pointer"


def read_glb(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    if magic != b"glTF" or version != 2:
        raise ValueError("'%s' is not a binary glTF 2.0 file" % path)
    at, doc, binary = 12, None, b""
    while at + 8 <= len(data):
        size, kind = struct.unpack_from("<II", data, at)
        chunk = data[at + 8:at + 8 + size]
        if kind == JSON_CHUNK:
            doc = json.loads(chunk.decode("utf-8"))
        elif kind == BIN_CHUNK:
            binary = chunk
        at += 8 + size
    if doc is None:
        raise ValueError("'%s' has no JSON chunk" % path)
    return doc, bytearray(binary)


def write_glb(path, doc, binary):
    text = json.dumps(doc, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 4)
    binary = bytes(binary) + b"\0" * (-len(binary) % 4)
    chunks = struct.pack("<II", len(text), JSON_CHUNK) + text
    if binary:
        chunks += struct.pack("<II", len(binary), BIN_CHUNK) + binary
    with open(path, "wb") as f:
        f.write(struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)))
        f.write(chunks)


def _append_floats(doc, binary, values, kind):
    """Appends float data as a new buffer view and accessor; returns the accessor index."""
    binary.extend(b"\0" * (-len(binary) % 4))
    offset = len(binary)
    binary.extend(struct.pack("<%df" % len(values), *values))
    if not doc.get("buffers"):
        doc["buffers"] = [{"byteLength": 0}]
    doc["buffers"][0]["byteLength"] = len(binary)
    views = doc.setdefault("bufferViews", [])
    views.append({"buffer": 0, "byteOffset": offset, "byteLength": 4 * len(values)})
    accessors = doc.setdefault("accessors", [])
    acc = {"bufferView": len(views) - 1, "componentType": 5126, "count": len(values), "type": kind}
    if kind == "SCALAR":
        acc["min"] = [min(values)]
        acc["max"] = [max(values)]
    accessors.append(acc)
    return len(accessors) - 1


def camera_index(doc, object_name):
    """The glTF camera of a Blender camera object (the exporter may hang it on
    a child node of the object's node)."""
    nodes = doc.get("nodes", [])
    for node in nodes:
        if "camera" in node and node.get("name") == object_name:
            return node["camera"]
    for node in nodes:
        if node.get("name") == object_name:
            for child in node.get("children", []):
                if "camera" in nodes[child]:
                    return nodes[child]["camera"]
    return None


def add_fov_animation(doc, binary, camera, frames, yfovs, fps):
    """Adds the field-of-view keys as a channel of the scene's animation: the
    importer plays one animation, and Blender writes the whole scene as one."""
    times = [f / fps for f in frames]
    channel_target = {"path": "pointer",
                      "extensions": {POINTER: {"pointer": "/cameras/%d/perspective/yfov" % camera}}}
    sampler = {"input": _append_floats(doc, binary, times, "SCALAR"),
               "output": _append_floats(doc, binary, yfovs, "SCALAR"),
               "interpolation": "LINEAR"}
    animations = doc.setdefault("animations", [])
    if not animations:
        animations.append({"name": "nivra_fov_%d" % camera, "samplers": [], "channels": []})
    anim = animations[0]
    anim.setdefault("samplers", []).append(sampler)
    anim.setdefault("channels", []).append({"sampler": len(anim["samplers"]) - 1, "target": channel_target})
    used = doc.setdefault("extensionsUsed", [])
    if POINTER not in used:
        used.append(POINTER)


def scale_key_times(doc, binary, factor):
    """Multiplies every animation key time by `factor` in place."""
    done = set()
    for anim in doc.get("animations", []):
        for sampler in anim.get("samplers", []):
            index = sampler["input"]
            if index in done:
                continue
            done.add(index)
            acc = doc["accessors"][index]
            view = doc["bufferViews"][acc["bufferView"]]
            start = view.get("byteOffset", 0) + acc.get("byteOffset", 0)
            stride = view.get("byteStride", 4)
            values = []
            for i in range(acc["count"]):
                at = start + i * stride
                v = struct.unpack_from("<f", binary, at)[0] * factor
                struct.pack_into("<f", binary, at, v)
                values.append(v)
            if values:
                acc["min"] = [min(values)]
                acc["max"] = [max(values)]


def vertical_fov(cam_data, lens, sensor_w, sensor_h, aspect):
    """The exporter's yfov for a lens, from the same inputs it uses."""
    sensor = sensor_h if cam_data.sensor_fit == 'VERTICAL' else sensor_w
    angle = 2.0 * math.atan(sensor / (2.0 * lens))
    if aspect >= 1.0:
        return angle if cam_data.sensor_fit == 'VERTICAL' else 2.0 * math.atan(math.tan(angle * 0.5) / aspect)
    return 2.0 * math.atan(math.tan(angle * 0.5) / aspect) if cam_data.sensor_fit == 'HORIZONTAL' else angle
