"""Real textured meshes from public Debian data packages of games and
simulators, for the real-asset fill benchmark (bench/fill_real.py).

Each entry names the apt package, the mesh and its texture inside the
package's install tree, and how the mesh is read: "obj" directly with the
project's OBJ reader, "assimp" converted to OBJ first by `assimp export`
(Debian's assimp-utils), "zip:assimp" taken out of a zip archive (the
game's pk3) first. Converted files go to a cache folder under build/.
Nothing is installed here: a missing package or tool is reported by name
and its meshes are skipped.

The mesh keeps the faces whose material maps the entry's texture (all of
them when the entry names no material) and whose UVs lie in [0, 1]: the
tiled faces of a real asset repeat a texture, and the bench scores a
texture that one set of UVs covers once. Positions and UVs that are equal
to the bit are welded, because the converter splits a vertex per corner
attribute, and a seam the fill does not see as one would not be scored as
one. Textures larger than `max_side` are shrunk (Lanczos) to keep the
image-space fills within minutes.
"""

from __future__ import annotations

import hashlib
import os
import shutil
import subprocess
import zipfile
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from PIL import Image

import scenes
from vexlume_tools.formats.materials import map_file_name
from vexlume_tools.formats.objfile import read_obj

CACHE = Path(__file__).resolve().parent.parent / "build" / "realbench"
UV_SLACK = 1e-4  # UVs this far outside [0, 1] count as inside (written rounded)


@dataclass(frozen=True)
class Asset:
    name: str
    kind: str  # character, vehicle, aircraft, ship, building, prop
    package: str  # the Debian package that installs it
    mesh: str  # path of the mesh in the install tree (inside `archive` for pk3:assimp)
    texture: str  # path of its texture, as `mesh`
    conversion: str  # obj, assimp, or either after "zip:" (taken out of `archive` first)
    material: str | None = None  # keep the faces whose map_Kd file stem is this (None: every face)
    archive: str | None = None  # the zip archive (a game's pk3) holding mesh and texture, for zip: conversions


FG = "/usr/share/games/flightgear/AI/Aircraft"
CUBE2 = "/usr/share/games/cube2/packages/models"
TORCS = "/usr/share/games/torcs/cars"
OA = "/usr/share/games/openarena/baseoa"
TRIGGER = "/usr/share/games/trigger-rally/data.zip"

ASSETS: list[Asset] = [
    Asset("cub", "aircraft", "flightgear-data-ai", f"{FG}/Cub/Models/Cub.ac", f"{FG}/Cub/Models/texture.png",
          "assimp", "texture"),
    Asset("dromader", "aircraft", "flightgear-data-ai", f"{FG}/Dromader/Models/M18B_Dromader.ac",
          f"{FG}/Dromader/Models/Textures/LiveryDefault.png", "assimp", "LiveryDefault"),
    Asset("f15-lowpoly", "aircraft", "flightgear-data-ai", f"{FG}/F-15/Models/F-15-lowpoly.ac",
          f"{FG}/F-15/Models/F-15-lowres.png", "assimp"),
    Asset("a380", "aircraft", "flightgear-data-ai", f"{FG}/A380/Models/388.ac",
          f"{FG}/A380/Textures/Default/388-tex.png", "assimp"),
    Asset("b737", "aircraft", "flightgear-data-ai", f"{FG}/738/Models/737-800.ac",
          f"{FG}/738/Textures/default/738-tex.png", "assimp"),
    Asset("baja-bug", "vehicle", "torcs-data", f"{TORCS}/baja-bug/baja-bug.acc", f"{TORCS}/baja-bug/baja-bug.rgb",
          "assimp"),
    Asset("buggy", "vehicle", "torcs-data", f"{TORCS}/buggy/buggy.acc", f"{TORCS}/buggy/buggy.rgb", "assimp"),
    Asset("evo-wrc", "vehicle", "trigger-rally-data", "vehicles/evo_wrc/evo_wrc.obj", "vehicles/evo_wrc/evo_wrc.png",
          "zip:obj", archive=TRIGGER),
    Asset("snout", "character", "cube2-data", f"{CUBE2}/snoutx10k/snoutx10k.iqm", f"{CUBE2}/snoutx10k/upper.jpg",
          "assimp", "upper"),
    Asset("frankie", "character", "cube2-data", f"{CUBE2}/frankie/Frankie.iqm",
          f"{CUBE2}/frankie/flyingsquirrel_skin_col.jpg", "assimp"),
    Asset("flag", "prop", "cube2-data", f"{CUBE2}/ffflag/ffflag.md5mesh", f"{CUBE2}/ffflag/ffflag_cc.png", "assimp"),
    Asset("pit", "building", "cube2-data", f"{CUBE2}/ffpit/ffpit.md5mesh", f"{CUBE2}/ffpit/ffpit_01_gk_cc.png",
          "assimp"),
    Asset("nut", "prop", "cube2-data", f"{CUBE2}/nut/model.obj", f"{CUBE2}/nut/props_pickups_apricot_diff.jpg", "obj"),
    Asset("shotgun", "prop", "cube2-data", f"{CUBE2}/hudguns/shotg/shotgun.iqm", f"{CUBE2}/hudguns/shotg/shotgun.jpg",
          "assimp", "shotgun"),
    Asset("sergei", "character", "openarena-081-players", "models/players/sergei/upper.md3",
          "models/players/sergei/skin.tga", "zip:assimp", archive=f"{OA}/pak2-players.pk3"),
    Asset("forklift", "vehicle", "openarena-085-data", "models/map/forklift.md3", "models/map/forklift.jpg",
          "zip:assimp", archive=f"{OA}/pak6-patch085.pk3"),
    Asset("fountain", "building", "openarena-085-data", "models/mapobjects/cosmoflash/fountain1.md3",
          "models/mapobjects/cosmoflash/fountain1.jpg", "zip:assimp", archive=f"{OA}/pak6-patch085.pk3"),
    Asset("teleporter", "building", "openarena-data", "models/mapobjects/cosmoflash/teleporter3.md3",
          "models/mapobjects/cosmoflash/teleporter3.tga", "zip:assimp", archive=f"{OA}/pak0.pk3"),
    Asset("liz-statue", "building", "openarena-data", "models/mapobjects/kit89-models/liz-statue/liz-statue.md3",
          "models/mapobjects/kit89-models/liz-statue/u_torso.tga", "zip:assimp", "u_torso", f"{OA}/pak0.pk3"),
]


@dataclass
class Loaded:
    asset: Asset
    mesh: scenes.Mesh
    texture: np.ndarray  # (H, W, 3) float32 in [0, 1]
    source_faces: int  # faces of the converted mesh
    source_size: tuple[int, int]  # the texture's width and height before shrinking


def missing(asset: Asset) -> str | None:
    """Why the asset cannot be read here, naming what to install; None when it can."""
    source = asset.archive or asset.mesh
    if not Path(source).is_file():
        return f"{asset.name}: {source} not found: apt-get install {asset.package}"
    if asset.archive is None and not Path(asset.texture).is_file():
        return f"{asset.name}: {asset.texture} not found: apt-get install {asset.package}"
    if "assimp" in asset.conversion and shutil.which("assimp") is None:
        return f"{asset.name}: the assimp command is not found: apt-get install assimp-utils"
    return None


def _cached_obj(asset: Asset) -> tuple[Path, Path]:
    """(the OBJ file to read, the texture file), converting into the cache when needed."""
    folder = CACHE / "assets" / asset.name
    mesh, texture = Path(asset.mesh), Path(asset.texture)
    if asset.archive is not None:
        # The mesh's folder: its materials and textures are named relative to it.
        with zipfile.ZipFile(asset.archive) as archive:
            for member in archive.namelist():
                if member.rsplit("/", 1)[0] in (asset.mesh.rsplit("/", 1)[0], asset.texture.rsplit("/", 1)[0]):
                    target = folder / "source" / member
                    if not member.endswith("/") and not target.is_file():
                        target.parent.mkdir(parents=True, exist_ok=True)
                        target.write_bytes(archive.read(member))
        mesh, texture = folder / "source" / asset.mesh, folder / "source" / asset.texture
    if asset.conversion.endswith("obj"):
        return mesh, texture
    folder.mkdir(parents=True, exist_ok=True)
    obj = folder / "mesh.obj"
    if not obj.is_file():
        partial = folder / "partial.obj"
        subprocess.run(["assimp", "export", str(mesh), str(partial)], check=True, capture_output=True)
        # Faces without texture coordinates (untextured parts) are left out: they take no part in the texture.
        lines = partial.read_bytes().replace(b"partial.mtl", b"mesh.mtl").splitlines(keepends=True)
        obj.write_bytes(b"".join(line for line in lines if not (line.startswith(b"f ") and b"//" in line)))
        partial.unlink()
        mtl = folder / "partial.mtl"
        if mtl.is_file():
            os.replace(mtl, folder / "mesh.mtl")
    return obj, texture


def _material_faces(obj_path: Path, obj, material: str | None) -> np.ndarray:
    """(F,) bool: the faces whose material's map_Kd file stem is `material` (every face when None)."""
    if material is None:
        return np.ones(len(obj.pos_idx), bool)
    maps: dict[str, str] = {}
    for library in obj.material_libraries:
        current = None
        for line in (obj_path.parent / library.value).read_text(errors="replace").splitlines():
            words = line.strip().split(None, 1)
            if words and words[0] == "newmtl":
                current = words[1].strip() if len(words) > 1 else ""
            elif words and words[0] == "map_Kd" and current is not None and len(words) > 1:
                maps[current] = Path(map_file_name(words[1]).replace("\\", "/")).stem
    keep = np.array([maps.get(directive.value) == material for directive in obj.materials] + [False])
    return keep[obj.face_material]


def _weld(values: np.ndarray, index: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Values equal to the bit merged and the unused ones dropped: (values (K, D), index remapped)."""
    unique, inverse = np.unique(values, axis=0, return_inverse=True)
    index = inverse.reshape(-1)[index]
    used, compact = np.unique(index, return_inverse=True)
    return unique[used], compact.reshape(index.shape).astype(np.int32)


def load(asset: Asset, max_side: int) -> Loaded:
    obj_path, texture_path = _cached_obj(asset)
    obj = read_obj(obj_path)
    uv = obj.uvs[obj.uv_idx]  # (F, 3, 2)
    keep = _material_faces(obj_path, obj, asset.material)
    keep &= np.all((uv >= -UV_SLACK) & (uv <= 1 + UV_SLACK), axis=(1, 2)) & np.all(obj.uv_idx >= 0, axis=1)
    # A few faces laid over the whole texture (a shadow or a disc mapped corner to corner) would make the whole
    # texture one island: faces whose UV triangle covers over a quarter of it go when they are under 1% of the faces.
    (ax, ay), (bx, by) = np.moveaxis(uv[:, 1] - uv[:, 0], 1, 0), np.moveaxis(uv[:, 2] - uv[:, 0], 1, 0)
    area = 0.5 * np.abs(ax * by - ay * bx)
    if 0 < np.count_nonzero(keep & (area > 0.25)) < 0.01 * np.count_nonzero(keep):
        keep &= area <= 0.25
    if not keep.any():
        raise ValueError(f"{asset.name}: no face of {obj_path} maps {texture_path.name} within [0, 1]")
    positions, pos_idx = _weld(obj.positions.astype(np.float32), obj.pos_idx[keep])
    uvs, uv_idx = _weld(np.clip(obj.uvs, 0.0, 1.0).astype(np.float32), obj.uv_idx[keep])
    mesh = scenes.Mesh(positions, scenes.vertex_normals(positions, pos_idx), uvs, pos_idx, uv_idx)
    with Image.open(texture_path) as image:
        source_size = image.size
        image = image.convert("RGB")
        scale = max_side / max(image.size)
        if scale < 1:
            image = image.resize((max(1, round(image.width * scale)), max(1, round(image.height * scale))),
                                 Image.Resampling.LANCZOS)
        texture = np.asarray(image, np.float32) / 255.0
    return Loaded(asset, mesh, texture, len(obj.pos_idx), source_size)


def package_version(package: str) -> str:
    """The installed version of a Debian package ("?" when dpkg cannot tell)."""
    try:
        found = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    except OSError:
        return "?"
    return found.stdout.strip() or "?"


def digest(*arrays: np.ndarray) -> str:
    """A short key for cached results of these inputs."""
    hasher = hashlib.sha256()
    for array in arrays:
        hasher.update(str((array.shape, array.dtype.str)).encode())
        hasher.update(np.ascontiguousarray(array).tobytes())
    return hasher.hexdigest()[:24]
