"""Repairs a partly masked texture of a small UV-mapped grid mesh.

Builds a wavy grid of quads (two triangles each) whose UVs cover the whole
texture, paints a gradient texture, masks out its right half, then runs
both functions with every method and reports what they changed.
"""

import numpy as np

import vexlume


def make_grid(cells: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Returns (vtx_pos #V x 3, vtx_uv #V x 2, faces #F x 3) of a cells x cells grid."""
    ticks = np.linspace(0.0, 1.0, cells + 1, dtype=np.float32)
    u, v = np.meshgrid(ticks, ticks)
    height = 0.1 * np.sin(6.0 * u) * np.cos(4.0 * v)
    vtx_pos = np.stack([u, v, height], axis=-1).reshape(-1, 3).astype(np.float32)
    vtx_uv = np.stack([u, v], axis=-1).reshape(-1, 2).astype(np.float32)
    corner = (np.arange(cells)[:, None] * (cells + 1) + np.arange(cells)[None, :]).ravel()
    lower = np.stack([corner, corner + 1, corner + cells + 2], axis=1)
    upper = np.stack([corner, corner + cells + 2, corner + cells + 1], axis=1)
    faces = np.concatenate([lower, upper]).astype(np.int32)
    return vtx_pos, vtx_uv, faces


def main() -> None:
    size = 64
    vtx_pos, vtx_uv, faces = make_grid(cells=16)
    rows, cols = np.mgrid[0:size, 0:size].astype(np.float32) / (size - 1)
    texture = np.stack([cols, rows, 1.0 - cols], axis=-1).astype(np.float32)
    mask = np.full((size, size), 255, np.uint8)
    mask[:, size // 2 :] = 0

    print(f"mesh: {len(vtx_pos)} vertices, {len(faces)} faces; texture {size}x{size}x3")
    print(f"valid texels in the input mask: {np.count_nonzero(mask)} of {mask.size}")
    for method in ("smooth", "forward"):
        new_texture, new_mask = vexlume.meshVerticeInpaint(texture, mask, vtx_pos, vtx_uv, faces, faces, method)
        stamped = np.count_nonzero(new_mask != mask)
        changed = np.count_nonzero(np.any(new_texture != texture, axis=-1))
        print(f"meshVerticeInpaint({method!r}): {stamped} texels newly marked valid, {changed} texels recoloured")

    colors, states = vexlume.meshVerticeColor(texture, mask, vtx_pos, vtx_uv, faces, faces)
    counts = np.bincount(states, minlength=3)
    print(
        f"meshVerticeColor: {counts[0]} vertices without colour, {counts[1]} sampled, "
        f"{counts[2]} filled by smoothing; colour range {colors.min():.3f}..{colors.max():.3f}"
    )


if __name__ == "__main__":
    main()
