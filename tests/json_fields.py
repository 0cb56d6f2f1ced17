"""The README's tables of JSON fields against what stelvar-cli writes: every
field of the documents below is listed under its object, with the type its
values have, and every field listed is written by one of them. Values the
README calls 80-bit are strings of at most 21 significant digits.

    python3 json_fields.py SOURCE_DIR STELVAR_CLI
"""

import json
import os
import re
import subprocess
import sys
import tempfile

source, cli = sys.argv[1], sys.argv[2]
camera = os.path.join(source, "examples", "camera.txt")
points = os.path.join(source, "examples", "points.txt")
problems = []


def readme_tables():
    """{object path: {field: (types, is 80-bit)}}; "" is the top level."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## The JSON fields\n")
    end = text.find("\n## ", start + 1)
    tables, current = {}, None
    for line in text[start:end].splitlines():
        label = re.match(r"^\*\*(?:Top level|`([^`]+)`)\*\*", line)
        if label:
            current = tables.setdefault(label.group(1) or "", {})
            continue
        if current is None or not line.startswith("| `"):
            continue
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
        names = re.findall(r"`([^`]+)`", cells[0])
        kinds = [k.strip() for k in cells[1].split(",")]
        if len(kinds) != len(names):
            kinds = [cells[1]] * len(names)
        for name, kind in zip(names, kinds):
            types = {alternative.split()[0] for alternative in kind.split(" or ")}
            current[name] = (types, "80-bit" in kind)
    return tables


def run(*args, stdin=None):
    done = subprocess.run([cli, *args], input=stdin, capture_output=True, text=True)
    return [json.loads(line) for line in done.stdout.splitlines() if line.strip()] if "--batch" in args \
        else [json.loads(done.stdout)]


scratch = tempfile.TemporaryDirectory()  # removed at exit
work = scratch.name
example = ["--camera", camera, "--points", points]
# The example in a left-handed frame: its X and Y columns exchanged.
left = os.path.join(work, "left.txt")
with open(points, encoding="utf-8") as f, open(left, "w", encoding="utf-8") as out:
    for line in f:
        n, x, y, rest = line.split(None, 3)
        out.write(f"{n} {y} {x} {rest}")
# A terrain model of part of the example's wall (Z = 20 over X 95 .. 105):
# one point of the features maps, one misses it.
wall = os.path.join(work, "wall.asc")
with open(wall, "w", encoding="utf-8") as out:
    out.write("ncols 10\nnrows 15\nxllcorner 95\nyllcorner 45\ncellsize 1\nNODATA_value -9999\n")
    out.write("\n".join(" ".join(["20"] * 10) for _ in range(15)) + "\n")
# A blank photograph of the camera's frame, rectified on the wall.
photo = os.path.join(work, "blank.pgm")
with open(photo, "wb") as out:
    out.write(b"P5\n6000 4000\n255\n" + bytes(6000 * 4000))
features = os.path.join(work, "features.csv")
with open(features, "w", encoding="utf-8") as out:
    out.write("id,x,y\nin,2240,1700\nout,4780,330\n")
documents = (
    run(*example, "--method", "resection", "--json")
    + run(*example, "--method", "resection", "--use", "101,102,103", "--json")  # P3P, no precision
    + run(*example, "--method", "voxel", "--json")  # empty slots
    + run("--camera", camera, "--points", left, "--frame", "left", "--method", "resection", "--json")
    + run("--camera", camera, "--points", os.path.join(source, "examples", "points-wgs84.txt"), "--crs", "EPSG:4326",
          "--method", "resection", "--start", "voxel", "--json")
    + run(*example, "--method", "resection", "--map", features, "--surface", wall, "--map-out",
          os.path.join(work, "mapped.csv"), "--json")
    + run(*example, "--method", "resection", "--photo", photo, "--rectify", os.path.join(work, "wall.png"),
          "--plane", "z=20", "--pixel-size", "0.05", "--extent", "100,50,108,56", "--json")
    + run(*example, "--method", "resection", "--photo", photo, "--ortho", os.path.join(work, "ortho.tif"),
          "--surface", wall, "--pixel-size", "0.05", "--extent", "100,50,104,56",
          "--ortho-sigma", os.path.join(work, "sigma.tif"), "--json")
    + run(*example, "--export-corrected", os.path.join(work, "corrected.txt"), "--json")  # no method
    + run(*example, "--method", "voxel", "--tolerance", "0.1", "--json")  # wrong usage
    + run("--batch", "-", stdin=json.dumps({"id": "a", "camera": camera, "points": points}) + "\n"
          + json.dumps({"id": "b", "camera": camera, "points": os.path.join(work, "none.txt")}) + "\n")
)


def kind_of(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    return {float: "number", str: "string", list: "array", dict: "object"}[type(value)]


EXACT = re.compile(r"^-?[0-9]+(\.[0-9]+)?(e[+-]?[0-9]+)?$")
tables = readme_tables()
seen = set()


def check(path, obj):
    table = tables.get(path)
    if table is None:
        problems.append(f"no README table for the object `{path}`")
        return
    for name, value in obj.items():
        where = f"{path}.{name}" if path else name
        seen.add((path, name))
        if name not in table:
            problems.append(f"`{where}` is not in the README's table for `{path or 'Top level'}`")
            continue
        types, exact = table[name]
        if kind_of(value) not in types:
            problems.append(f"`{where}`: {kind_of(value)} {value!r:.40}, the README says {sorted(types)}")
        if exact:
            for text in value if isinstance(value, list) else [value]:
                digits = re.sub(r"e.*|[^0-9]", "", str(text)).lstrip("0")
                if not isinstance(text, str) or not EXACT.match(text) or len(digits) > 21:
                    problems.append(f"`{where}`: {text!r} is not an 80-bit value's text")
        inner = f"{where}[]"
        if isinstance(value, dict):
            check(where, value)
        elif isinstance(value, list) and value and isinstance(value[0], dict):
            for item in value:
                check(inner, item)


for document in documents:
    check("", document)
for path, table in tables.items():
    for name in table:
        if (path, name) not in seen:
            problems.append(f"`{path + '.' if path else ''}{name}` is in the README but no document wrote it")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"json_fields: {len(seen)} fields of {len(documents)} documents match the README")
