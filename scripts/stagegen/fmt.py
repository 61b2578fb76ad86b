# Writes the game's templates (runner, course pieces, UI, boot, the eight stages) under assets/.
# Run all four: for f in chara course ui stages; do python3 scripts/stagegen/$f.py; done
import json, os
ROOT = os.environ.get("TD_ASSETS_OUT", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets"))

def dumps_obj(o, ind=0):
    """A scene object: keys on one line each, components one per line, children nested."""
    pad = "  " * ind
    keys = [k for k in o if k not in ("components", "children", "overrides")]
    parts = []
    head = ", ".join(f'"{k}": {json.dumps(o[k])}' for k in keys)
    lines = []
    if "components" not in o and "children" not in o and "overrides" not in o:
        return pad + "{" + head + "}"
    lines.append(pad + "{" + head + ("," if head else ""))
    rest = []
    if "overrides" in o:
        s = pad + '  "overrides": [\n' + ",\n".join(pad + "    " + json.dumps(c) for c in o["overrides"]) + "\n" + pad + "  ]"
        rest.append(s)
    if "components" in o:
        s = pad + '  "components": [\n' + ",\n".join(pad + "    " + json.dumps(c) for c in o["components"]) + "\n" + pad + "  ]"
        rest.append(s)
    if "children" in o:
        s = pad + '  "children": [\n' + ",\n".join(dumps_obj(c, ind + 2) for c in o["children"]) + "\n" + pad + "  ]"
        rest.append(s)
    lines.append(",\n".join(rest))
    lines.append(pad + "}")
    return "\n".join(lines)

def write(path, obj):
    full = os.path.join(ROOT, path + ".json")
    os.makedirs(os.path.dirname(full), exist_ok=True)
    text = dumps_obj(obj) + "\n"
    json.loads(text)
    with open(full, "w") as f:
        f.write(text)

def r(v, n=4):
    if isinstance(v, (list, tuple)):
        return [r(x, n) for x in v]
    x = round(float(v), n)
    return int(x) if x == int(x) else x

def mesh(prim, mat, color=None, shadows=True):
    mr = {"type": "MeshRenderer", "m_materialName": mat}
    if color is not None:
        mr["m_color"] = color
    if not shadows:
        mr["m_castShadows"] = False
    return [{"type": "MeshFilter", "m_primitive": prim}, mr]
