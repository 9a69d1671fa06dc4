"""How well finished textures restore what the camera did not see.

For each scene (mesh x colour field) and camera, the texels whose surface
faces away from the camera are masked out, the masked texture is repaired
by each method, and the repair is scored against the withheld truth over
the masked texels of the UV islands:

- PSNR (dB) and MAE (0-255) of the colours;
- seam error (0-255): how far the colour jump across the UV seams is from
  the truth's own jump there, | |a - b| - |a* - b*| | averaged over texel
  pairs on the two sides of a seam of which at least one was masked;
- reach: the share of the masked island texels whose triangle has a
  coloured vertex that the method filled (fill only);
- time of the repair.

Methods: fill_texture with "forward" and "smooth" vertex colours;
cv2.inpaint (radius 3) with INPAINT_TELEA and INPAINT_NS on every masked
texel; the module's stamps (meshVerticeInpaint "forward") followed by
cv2.inpaint. The targets compare the fill with the better of the two
cv2.inpaint runs of each case.

    python bench/fill_quality.py [--size 1024] [--quick]
"""

from __future__ import annotations

import argparse
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import scenes  # noqa: E402
import vexlume  # noqa: E402
from vexlume_tools import fill_texture, vertex_colors  # noqa: E402
from vexlume_tools import _fill  # noqa: E402

try:
    import cv2
except ImportError:  # the cv2 rows are skipped
    cv2 = None

MESHES = {"torus": 48, "cube-sphere": 32}  # cells of each mesh
RADIUS = 3


@dataclass
class Case:
    scene: scenes.Scene
    camera: str
    texture: np.ndarray  # (H, W, 3) float32: the truth, masked texels black
    mask: np.ndarray  # (H, W) uint8

    @property
    def name(self) -> str:
        return f"{self.scene.name}/{self.camera}"

    def arguments(self) -> tuple[np.ndarray, ...]:
        mesh = self.scene.mesh
        return self.texture, self.mask, mesh.vtx_pos, mesh.vtx_uv, mesh.pos_idx, mesh.uv_idx


def make_case(scene: scenes.Scene, camera: str) -> Case:
    mask = scenes.seen_mask(scene.mesh, scene.raster, scenes.CAMERAS[camera])
    texture = np.where((mask != 0)[..., None], scene.truth, 0.0).astype(np.float32)
    return Case(scene, camera, texture, mask)


def to_bytes(texture: np.ndarray) -> np.ndarray:
    return np.clip(np.rint(texture * 255.0), 0, 255).astype(np.uint8)


def cv2_inpaint(texture: np.ndarray, mask: np.ndarray, flag: int) -> np.ndarray:
    holes = np.where(mask == 0, 255, 0).astype(np.uint8)
    return cv2.inpaint(to_bytes(texture), holes, RADIUS, flag).astype(np.float32) / 255.0


def method_table() -> dict[str, Callable[[Case], np.ndarray]]:
    methods: dict[str, Callable[[Case], np.ndarray]] = {
        "fill forward": lambda case: fill_texture(*case.arguments(), colors="forward")[0],
        "fill smooth": lambda case: fill_texture(*case.arguments(), colors="smooth")[0],
        "fill forward, no seed padding": lambda case: fill_texture(*case.arguments(), seed_padding=0)[0],
    }
    if cv2 is not None:
        for label, flag in (("Telea", cv2.INPAINT_TELEA), ("NS", cv2.INPAINT_NS)):
            methods[f"cv2 {label}"] = lambda case, flag=flag: cv2_inpaint(case.texture, case.mask, flag)

            def stamps_then(case: Case, flag: int = flag) -> np.ndarray:
                stamped, stamped_mask = vexlume.meshVerticeInpaint(*case.arguments(), method="forward")
                return cv2_inpaint(stamped, stamped_mask, flag)

            methods[f"stamps + cv2 {label}"] = stamps_then
    return methods


@dataclass
class Score:
    psnr: float
    mae: float
    seam_error: float
    seconds: float


def score(case: Case, result: np.ndarray, seconds: float) -> Score:
    scene = case.scene
    scored = scene.island & (case.mask == 0)
    error = result[scored].astype(np.float64) - scene.truth[scored]
    mse = float(np.mean(error**2))
    flat_result, flat_truth = result.reshape(-1, 3).astype(np.float64), scene.truth.reshape(-1, 3)
    masked = (case.mask.reshape(-1) == 0)
    pairs = scene.seams[masked[scene.seams[:, 0]] | masked[scene.seams[:, 1]]]
    jump = np.abs(flat_result[pairs[:, 0]] - flat_result[pairs[:, 1]])
    true_jump = np.abs(flat_truth[pairs[:, 0]] - flat_truth[pairs[:, 1]])
    return Score(10.0 * np.log10(1.0 / mse), 255.0 * float(np.mean(np.abs(error))),
                 255.0 * float(np.mean(np.abs(jump - true_jump))) if len(pairs) else float("nan"), seconds)


def reach(case: Case) -> float:
    """Share of the masked island texels whose triangle has a coloured vertex that the fill filled."""
    _, known = vertex_colors(*case.arguments(), colors="forward")
    filled = fill_texture(*case.arguments())[1]
    face = case.scene.raster.face
    scored = case.scene.island & (case.mask == 0)
    touches = scored.copy()
    touches[scored] = known[case.scene.mesh.pos_idx[face[scored]]].any(axis=1)
    return float(np.count_nonzero(filled[touches] != 0)) / max(int(np.count_nonzero(touches)), 1)


def seeding_loss(case: Case) -> tuple[float, list[float]]:
    """(share of the corners whose module texel lies in the gutter, under no island; shares of the vertices that
    face the camera left without a seed with seed padding 0, 1 and 2)."""
    mesh = case.scene.mesh
    height, width = case.mask.shape
    column = np.clip(np.floor(np.float32(width - 1) * mesh.vtx_uv[:, 0] + np.float32(0.5)), 0, width - 1)
    row = np.clip(np.floor((1.0 - mesh.vtx_uv[:, 1].astype(np.float64)) * (height - 1) + 0.5), 0, height - 1)
    uv_texel = (row * width + column).astype(np.int64)[mesh.uv_idx.reshape(-1)]
    in_gutter = float(np.mean(case.scene.raster.face.reshape(-1)[uv_texel] < 0))
    to_camera = scenes.CAMERAS[case.camera] / np.linalg.norm(scenes.CAMERAS[case.camera])
    facing = mesh.vtx_normal @ to_camera > 0.1
    inputs = _fill.FillInputs(*case.arguments())
    losses = []
    for padding in (0, 1, 2):
        _, seed_mask, *_ = _fill.module_seeds(inputs, inputs.vtx_uv, "clamp", "clamp", padding)
        seeded = seed_mask.reshape(-1)[0 : 2 * len(mesh.vtx_pos) : 2] != 0
        losses.append(np.count_nonzero(facing & ~seeded) / max(int(np.count_nonzero(facing)), 1))
    return in_gutter, losses


def run(size: int, quick: bool) -> None:
    methods = method_table()
    cases = []
    for mesh_name, cells in MESHES.items():
        for field in scenes.FIELDS:
            scene = scenes.build_scene(mesh_name, field, size, cells)
            for camera in scenes.CAMERAS:
                cases.append(make_case(scene, camera))
                if quick:
                    break
    print(f"Texture {size} x {size} x 3; torus {len(cases[0].scene.mesh.pos_idx)} faces, cube-sphere "
          f"{len(cases[-1].scene.mesh.pos_idx)} faces; masked: the texels facing away from the camera.\n")

    scores: dict[str, dict[str, Score]] = {}
    reaches = {}
    for case in cases:
        print(f"{case.name} ...", file=sys.stderr)
        scores[case.name] = {}
        for name, method in methods.items():
            start = time.perf_counter()
            result = method(case)
            scores[case.name][name] = score(case, result, time.perf_counter() - start)
        reaches[case.name] = reach(case)

    names = list(methods)
    print("Each cell: PSNR dB / MAE / seam error over the masked island texels.\n")
    print("| case | masked island texels | " + " | ".join(names) + " |")
    print("|---|---:|" + "---:|" * len(names))
    for case in cases:
        masked = int(np.count_nonzero(case.scene.island & (case.mask == 0)))
        cells = [f"{s.psnr:.2f} / {s.mae:.1f} / {s.seam_error:.2f}" for s in scores[case.name].values()]
        print(f"| {case.name} | {masked} | " + " | ".join(cells) + " |")
    print("\n| method | median time s |")
    print("|---|---:|")
    for name in names:
        print(f"| {name} | {np.median([scores[case.name][name].seconds for case in cases]):.3f} |")
    print()
    for method in ("fill forward", "fill smooth"):
        summarise(cases, scores, method, reaches)
    print("\nThe same without the patchwork cases, whose seams carry real colour jumps that no vertex colour can "
          "hold:\n")
    plain = [case for case in cases if "/patchwork/" not in case.name]
    for method in ("fill forward", "fill smooth"):
        summarise(plain, scores, method, reaches)
    print("\nSeeding loss: the share of the corners whose texel (the module's rule) lies in the gutter, and of the "
          "vertices facing the camera (normal within 84 degrees) left without a seed, by seed padding:\n")
    print("| case | corners in the gutter | unseeded, padding 0 | padding 1 | padding 2 |")
    print("|---|---:|---:|---:|---:|")
    for case in cases:
        in_gutter, losses = seeding_loss(case)
        print(f"| {case.name} | {100 * in_gutter:.1f}% | " + " | ".join(f"{100 * v:.1f}%" for v in losses) + " |")


def summarise(cases: list[Case], scores: dict[str, dict[str, Score]], method: str, reaches: dict[str, float]) -> None:
    if cv2 is None:
        print(f"{method}: cv2 not installed, no comparison")
        return
    seam_ratios, psnr_gains = [], []
    for case in cases:
        s = scores[case.name]
        best_seam = min(s["cv2 Telea"].seam_error, s["cv2 NS"].seam_error)
        best_psnr = max(s["cv2 Telea"].psnr, s["cv2 NS"].psnr)
        seam_ratios.append(s[method].seam_error / best_seam)
        psnr_gains.append(s[method].psnr - best_psnr)
    ratios, gains = np.array(seam_ratios), np.array(psnr_gains)
    print(f"- **{method}** against the better cv2.inpaint run of each case: seam error {ratios.mean():.2f}x on average "
          f"(target <= 0.5), at most {ratios.max():.2f}x (target < 0.9); PSNR {gains.mean():+.2f} dB on average "
          f"(target >= +1), at least {gains.min():+.2f} dB (target >= -1); reach {100 * min(reaches.values()):.1f}% "
          f"at least (target 100%).")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=1024, help="texture width and height (default 1024)")
    parser.add_argument("--quick", action="store_true", help="one camera per scene")
    args = parser.parse_args()
    run(args.size, args.quick)


if __name__ == "__main__":
    main()
