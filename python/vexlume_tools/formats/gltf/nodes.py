"""Where a glTF scene places its meshes: the world matrix of each mesh's
first node, from the node hierarchy's matrices or translation, rotation and
scale.

Only `vexlume colors` uses them, for the positions of the PLY it writes:
the propagation itself works on each mesh in its own coordinates (a node's
transform changes neither which vertices meet nor, but for its scale, how
far apart they are), so that textures do not depend on where a scene puts
a mesh.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any

import numpy as np
import numpy.typing as npt

from vexlume_tools.errors import UserError, shown
from vexlume_tools.formats.gltf.common import GltfAsset, _Invalid, _is_int


@dataclass(frozen=True)
class Placement:
    """matrices[m]: the 4 x 4 float64 world matrix of mesh m's first node in
    the scene (depth first, in the order the scene and the nodes list their
    children); uses[m]: how many nodes place mesh m (0: none; it stays in
    its own coordinates)."""

    matrices: dict[int, npt.NDArray[np.float64]]
    uses: dict[int, int]


def placement(document: dict[str, Any]) -> Placement:
    """The meshes' placement in the document's scene (`scene`, else the
    first of `scenes`, else every node that is no node's child). A node
    visited twice (a cycle, or a node that two parents list) is a fault of
    the file, so the walk is bounded by the number of nodes."""
    nodes = document.get("nodes", [])
    if not isinstance(nodes, list):
        raise _Invalid("nodes is not an array")
    roots = _roots(document, nodes)
    matrices: dict[int, npt.NDArray[np.float64]] = {}
    uses: dict[int, int] = {}
    seen: set[int] = set()
    stack = [(root, np.eye(4)) for root in reversed(roots)]
    while stack:
        index, parent = stack.pop()
        if not _is_int(index) or not 0 <= index < len(nodes) or not isinstance(nodes[index], dict):
            raise _Invalid(f"node {_brief(index)} is not in nodes")
        if index in seen:
            raise _Invalid(f"nodes[{index}] is reached twice in the scene's node hierarchy (a cycle?)")
        seen.add(index)
        node = nodes[index]
        world = parent @ _local(node, index)
        mesh = node.get("mesh")
        if _is_int(mesh):
            matrices.setdefault(mesh, world)
            uses[mesh] = uses.get(mesh, 0) + 1
        children = node.get("children", [])
        if not isinstance(children, list):
            raise _Invalid(f"nodes[{index}].children is not an array")
        stack.extend((child, world) for child in reversed(children))
    return Placement(matrices, uses)


def _roots(document: dict[str, Any], nodes: list[Any]) -> list[Any]:
    scenes = document.get("scenes")
    chosen = document.get("scene", 0 if isinstance(scenes, list) and scenes else None)
    if chosen is None:
        children = {c for node in nodes if isinstance(node, dict) for c in _list(node.get("children")) if _is_int(c)}
        return [i for i in range(len(nodes)) if i not in children]
    if not isinstance(scenes, list) or not _is_int(chosen) or not 0 <= chosen < len(scenes) \
            or not isinstance(scenes[chosen], dict):
        raise _Invalid(f"scene {_brief(chosen)} is not in scenes")
    roots = scenes[chosen].get("nodes", [])
    if not isinstance(roots, list):
        raise _Invalid(f"scenes[{chosen}].nodes is not an array")
    return roots


def _local(node: dict[str, Any], index: int) -> npt.NDArray[np.float64]:
    """The node's own matrix: `matrix` (column-major), else T * R * S."""
    if "matrix" in node:
        values = _numbers(node["matrix"], 16, f"nodes[{index}].matrix")
        return np.array(values, np.float64).reshape(4, 4).T
    translation = _numbers(node.get("translation", [0, 0, 0]), 3, f"nodes[{index}].translation")
    x, y, z, w = _numbers(node.get("rotation", [0, 0, 0, 1]), 4, f"nodes[{index}].rotation")
    sx, sy, sz = _numbers(node.get("scale", [1, 1, 1]), 3, f"nodes[{index}].scale")
    norm = math.sqrt(x * x + y * y + z * z + w * w)
    if norm == 0:
        raise _Invalid(f"nodes[{index}].rotation is not a rotation (all zero)")
    x, y, z, w = x / norm, y / norm, z / norm, w / norm
    rotation = np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])
    matrix = np.eye(4)
    matrix[:3, :3] = rotation * np.array([sx, sy, sz])
    matrix[:3, 3] = translation
    return matrix


def _numbers(value: object, count: int, what: str) -> list[float]:
    if not isinstance(value, list) or len(value) != count:
        raise _Invalid(f"{what} is not an array of {count} numbers")
    numbers = []
    for item in value:
        if isinstance(item, bool) or not isinstance(item, (int, float)) or not math.isfinite(float(item)):
            raise _Invalid(f"{what} is not an array of {count} finite numbers")
        numbers.append(float(item))
    return numbers


def _list(value: object) -> list[Any]:
    return value if isinstance(value, list) else []


def _brief(value: object) -> str:
    return shown(repr(value), 40)


def world_positions(
    positions: npt.NDArray[np.float32], position_mesh: npt.NDArray[np.int32], where: Placement
) -> npt.NDArray[np.float32]:
    """positions (N, 3) of the meshes position_mesh (N,) moved by their
    meshes' world matrices (a mesh no node places stays as it is), float32."""
    moved = positions.astype(np.float64)
    for mesh, matrix in where.matrices.items():
        if np.array_equal(matrix, np.eye(4)):
            continue
        rows = position_mesh == mesh
        moved[rows] = moved[rows] @ matrix[:3, :3].T + matrix[:3, 3]
    if not np.isfinite(moved).all() or np.abs(moved).max(initial=0) > np.finfo(np.float32).max:
        raise _Invalid("a node transform moves a position beyond single precision")
    return moved.astype(np.float32)


def placed_positions(
    asset: GltfAsset, positions: npt.NDArray[np.float32], position_mesh: npt.NDArray[np.int32]
) -> tuple[npt.NDArray[np.float32], tuple[str, ...]]:
    """The positions where the asset's scene places them, and notes on the
    meshes it places more than once or not at all; UserError naming the
    file for a broken node hierarchy."""
    name = str(asset.path)
    try:
        where = placement(asset.document)
        moved = world_positions(positions, position_mesh, where)
    except _Invalid as error:
        raise UserError(f"{name}: {error}") from None
    notes = []
    meshes = asset.document.get("meshes", [])
    for mesh in dict.fromkeys(position_mesh.tolist()):
        label = _mesh_label(meshes, mesh)
        uses = where.uses.get(mesh, 0)
        if uses > 1:
            notes.append(f"{name}: {label} is placed by {uses} nodes: the PLY holds it once, where the first "
                         "places it")
        elif uses == 0 and asset.document.get("nodes"):
            notes.append(f"{name}: {label} is in no node of the scene: the PLY holds it in its own coordinates")
    return moved, tuple(notes)


def _mesh_label(meshes: object, index: int) -> str:
    entry = meshes[index] if isinstance(meshes, list) and index < len(meshes) else None
    name = entry.get("name") if isinstance(entry, dict) else None
    return f"mesh '{shown(name, 40)}'" if isinstance(name, str) else f"meshes[{index}]"
