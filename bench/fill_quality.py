"""How well finished textures restore what the camera did not see.

For each scene and camera, the texels the camera does not see are masked
out, the masked texture is repaired by each method, and the repair is
scored against the withheld truth over the masked texels of the UV islands:

- PSNR (dB) and MAE (0-255) of the colours;
- seam error (0-255): how far the colour jump across the UV seams is from
  the truth's own jump there, | |a - b| - |a* - b*| | averaged over texel
  pairs on the two sides of a seam of which at least one was masked;
- filled: the share of the masked island texels the method gave a colour;
- reach: the share of the masked island texels whose triangle has a
  coloured vertex that the method filled (fill only);
- crack (0-255), over the whole texture: at points along every UV seam
  edge, the finished texture sampled bilinearly at the edge's place on
  either side, |A - B| averaged over the points and channels; at mip 0 and
  on the texture box-downsampled twice (mip 2, UVs unchanged). Its
  yardstick is the same fill with a nearest-texel margin, written out here:
  every masked texel under no triangle within 16 texels of an island texel
  with a colour takes the colour of the nearest one;
- time of the repair.

Valid texels must come out of the fill unchanged; the run stops if not.

Scenes: the demo's torus and a bumpy cube-sphere with smooth, detailed and
patchwork colours, masked where the surface faces away from each of three
cameras; and scenes with what real assets have (bench/scenes.py,
ASSET_SCENES): an eye island behind a seam, an atlas painted island by
island, a decal on the border of the seen region, a part no camera sees,
mirrored and stacked UVs, a low-poly and a dense mesh. --quick takes one
camera per scene, leaves out the dense mesh and the stamps + cv2 runs.
--seam-threshold and --seam-offset set those options of the three fill
runs with their steps on (to compare settings on the same cases).

Methods: fill_texture with "forward" and "smooth" vertex colours, and with
"forward" and its vertex-colour steps off (no seam split, depth blend or
nearest-vertex colours: the fill before them);
cv2.inpaint (radius 3) with INPAINT_TELEA and INPAINT_NS on every masked
texel; the module's stamps (meshVerticeInpaint "forward") followed by
cv2.inpaint. The targets compare the fill with the better of the two
cv2.inpaint runs of each case.

    python bench/fill_quality.py [--size 1024] [--quick] [--seam-threshold T] [--seam-offset on|off]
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
from vexlume_tools.fill import DEFAULT_MARGIN  # noqa: E402

try:
    import cv2
except ImportError:  # the cv2 rows are skipped
    cv2 = None

MESHES = {"torus": 48, "cube-sphere": 32}  # cells of each mesh
RADIUS = 3
FILLS = ("fill forward", "fill smooth")
REFERENCE = "nearest-texel margin"
STEPS_OFF = "fill forward, new steps off"  # the fill before the seam split, depth blend, nearest-vertex colours, edge band and seam margin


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
    mask = scene.views[camera]
    texture = np.where((mask != 0)[..., None], scene.truth, 0.0).astype(np.float32)
    return Case(scene, camera, texture, mask)


def to_bytes(texture: np.ndarray) -> np.ndarray:
    return np.clip(np.rint(texture * 255.0), 0, 255).astype(np.uint8)


def cv2_inpaint(texture: np.ndarray, mask: np.ndarray, flag: int) -> np.ndarray:
    holes = np.where(mask == 0, 255, 0).astype(np.uint8)
    return cv2.inpaint(to_bytes(texture), holes, RADIUS, flag).astype(np.float32) / 255.0


Result = tuple[np.ndarray, np.ndarray | None]  # (texture, the fill's result mask or None: every texel filled)


def method_table(quick: bool, steps: dict[str, object]) -> dict[str, Callable[[Case], Result]]:
    """The repairs; with quick, cv2.inpaint without the module's stamps
    first. steps: options of the fill runs with their steps on."""
    methods: dict[str, Callable[[Case], Result]] = {
        "fill forward": lambda case: tuple(fill_texture(*case.arguments(), colors="forward", **steps)),
        "fill smooth": lambda case: tuple(fill_texture(*case.arguments(), colors="smooth", **steps)),
        "fill forward, no seed padding": lambda case: tuple(fill_texture(*case.arguments(), seed_padding=0, **steps)),
        STEPS_OFF: lambda case: tuple(fill_texture(*case.arguments(), seam_threshold=None, depth_blend=None,
                                                   unseen_parts=False, edge_band=0, seam_margin=False)),
    }
    if cv2 is not None:
        for label, flag in (("Telea", cv2.INPAINT_TELEA), ("NS", cv2.INPAINT_NS)):
            methods[f"cv2 {label}"] = lambda case, flag=flag: (cv2_inpaint(case.texture, case.mask, flag), None)

            def stamps_then(case: Case, flag: int = flag) -> Result:
                stamped, stamped_mask = vexlume.meshVerticeInpaint(*case.arguments(), method="forward")
                return cv2_inpaint(stamped, stamped_mask, flag), None

            if not quick:
                methods[f"stamps + cv2 {label}"] = stamps_then
    return methods


def nearest_texel_margin(case: Case, colors: str) -> np.ndarray:
    """The fill without its margin, then every masked texel under no triangle within the margin (Euclidean) of an
    island texel with a colour takes the colour of the nearest one, the smaller column, then the upper row, between
    equally near ones: the yardstick of the crack, the padding of fill_texture's margin written out."""
    texture, mask = fill_texture(*case.arguments(), colors=colors, margin=0)
    covered = case.scene.fill_island
    source = covered & (mask != 0)
    height, width = mask.shape
    rows = np.arange(height)[:, None]
    far = 4 * (height + width)
    # Per column, the offset to its nearest source row, the upper one between two equally near.
    above = np.maximum.accumulate(np.where(source, rows, -far), axis=0) - rows
    below = np.minimum.accumulate(np.where(source, rows, far)[::-1], axis=0)[::-1] - rows
    offset = np.where(-above <= below, above, below)
    # Per texel, the nearest of those sources over the columns within the margin, the smaller column first: keys
    # (squared distance, column offset + margin) as one integer.
    span = 2 * DEFAULT_MARGIN + 1
    squared = np.minimum(np.abs(offset), DEFAULT_MARGIN + 1).astype(np.int32) ** 2
    key = np.full((height, width), (2 * (DEFAULT_MARGIN + 1) ** 2) * span, np.int32)
    for dx in range(-DEFAULT_MARGIN, DEFAULT_MARGIN + 1):
        into, out_of = slice(max(-dx, 0), width - max(dx, 0)), slice(max(dx, 0), width - max(-dx, 0))
        np.minimum(key[:, into], (squared[:, out_of] + dx * dx) * span + (dx + DEFAULT_MARGIN), out=key[:, into])
    target = ~covered & (mask == 0) & (key // span <= DEFAULT_MARGIN**2)
    y, x = np.nonzero(target)
    x_source = x + key[target] % span - DEFAULT_MARGIN
    padded = texture.copy()
    padded[y, x] = texture[y + offset[y, x_source], x_source]
    return padded


def mip(texture: np.ndarray, level: int) -> np.ndarray:
    """The texture box-downsampled `level` times (2 x 2 averages)."""
    image = texture.astype(np.float64)
    for _ in range(level):
        image = image[: image.shape[0] // 2 * 2, : image.shape[1] // 2 * 2]
        image = 0.25 * (image[0::2, 0::2] + image[1::2, 0::2] + image[0::2, 1::2] + image[1::2, 1::2])
    return image


def bilinear(image: np.ndarray, points: np.ndarray) -> np.ndarray:
    """(P, C) bilinear samples of image (H, W, C) at texel-plane points (P, 2) = (column, row), clamped to the image."""
    height, width = image.shape[:2]
    x, y = np.clip(points[:, 0], 0, width - 1), np.clip(points[:, 1], 0, height - 1)
    x0, y0 = np.minimum(np.floor(x), width - 2).astype(np.int64), np.minimum(np.floor(y), height - 2).astype(np.int64)
    fx, fy = (x - x0)[:, None], (y - y0)[:, None]
    top = image[y0, x0] * (1 - fx) + image[y0, x0 + 1] * fx
    bottom = image[y0 + 1, x0] * (1 - fx) + image[y0 + 1, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy


def crack(texture: np.ndarray, points: np.ndarray, level: int) -> float:
    """Mean |A - B| (0-255) of bilinear samples on the two sides of the seams at mip `level`. Box j of mip L averages
    mip-0 texels 2^L j .. 2^L (j + 1) - 1, so a mip-0 texel-plane point x lies at (x - (2^L - 1) / 2) / 2^L there."""
    image = mip(texture, level)
    scaled = (points - (2**level - 1) / 2) / 2**level
    return 255.0 * float(np.mean(np.abs(bilinear(image, scaled[:, 0]) - bilinear(image, scaled[:, 1]))))


@dataclass
class Score:
    psnr: float
    mae: float
    seam_error: float
    filled: float
    crack: tuple[float, float]  # mip 0, mip 2
    seconds: float


def score(case: Case, result: Result, seconds: float) -> Score:
    texture, filled_mask = result
    scene = case.scene
    scored = scene.island & (case.mask == 0)
    error = texture[scored].astype(np.float64) - scene.truth[scored]
    mse = float(np.mean(error**2))
    flat_result, flat_truth = texture.reshape(-1, 3).astype(np.float64), scene.truth.reshape(-1, 3)
    masked = (case.mask.reshape(-1) == 0)
    pairs = scene.seams[masked[scene.seams[:, 0]] | masked[scene.seams[:, 1]]]
    jump = np.abs(flat_result[pairs[:, 0]] - flat_result[pairs[:, 1]])
    true_jump = np.abs(flat_truth[pairs[:, 0]] - flat_truth[pairs[:, 1]])
    filled = 1.0 if filled_mask is None else np.count_nonzero(filled_mask[scored]) / max(np.count_nonzero(scored), 1)
    return Score(10.0 * np.log10(1.0 / mse), 255.0 * float(np.mean(np.abs(error))),
                 255.0 * float(np.mean(np.abs(jump - true_jump))) if len(pairs) else float("nan"), filled,
                 (crack(texture, scene.crack_points, 0), crack(texture, scene.crack_points, 2)), seconds)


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


def build_cases(size: int, quick: bool) -> list[Case]:
    """Every scene's views (only the first of each with quick, and no dense mesh)."""
    built = [scenes.build_scene(mesh_name, field, size, cells) for mesh_name, cells in MESHES.items()
             for field in scenes.FIELDS]
    for name, make in scenes.ASSET_SCENES.items():
        if not (quick and name == "dense"):
            print(f"building {name} ...", file=sys.stderr)
            built.append(make(size))
    return [make_case(scene, camera) for scene in built for camera in list(scene.views)[: 1 if quick else None]]


def run(size: int, quick: bool, steps: dict[str, object]) -> None:
    methods = method_table(quick, steps)
    cases = build_cases(size, quick)
    print(f"Texture {size} x {size} x 3; masked: what the camera does not see.\n")
    print("| scene | faces | UV vertices | seam edge points (crack) | cameras |")
    print("|---|---:|---:|---:|---|")
    for scene in {id(case.scene): case.scene for case in cases}.values():
        print(f"| {scene.name} | {len(scene.mesh.pos_idx)} | {len(scene.mesh.vtx_uv)} | {len(scene.crack_points)} | "
              + ", ".join(case.camera for case in cases if case.scene is scene) + " |")
    print()

    scores: dict[str, dict[str, Score]] = {}
    reaches = {}
    for case in cases:
        print(f"{case.name} ...", file=sys.stderr)
        scores[case.name] = {}
        valid = case.mask != 0
        for name, method in methods.items():
            start = time.perf_counter()
            result = method(case)
            seconds = time.perf_counter() - start
            if name.startswith("fill") and not np.array_equal(result[0][valid], case.texture[valid]):
                raise AssertionError(f"{name} changed valid texels of {case.name}")
            scores[case.name][name] = score(case, result, seconds)
        for colors in ("forward", "smooth"):
            padded = nearest_texel_margin(case, colors)
            scores[case.name][f"{REFERENCE}, {colors}"] = score(case, (padded, None), float("nan"))
        reaches[case.name] = reach(case)

    names = list(methods)
    print("Each cell: PSNR dB / MAE / seam error over the masked island texels.\n")
    print("| case | masked island texels | " + " | ".join(names) + " |")
    print("|---|---:|" + "---:|" * len(names))
    for case in cases:
        masked = int(np.count_nonzero(case.scene.island & (case.mask == 0)))
        cells = [f"{scores[case.name][n].psnr:.2f} / {scores[case.name][n].mae:.1f} / "
                 f"{scores[case.name][n].seam_error:.2f}" for n in names]
        print(f"| {case.name} | {masked} | " + " | ".join(cells) + " |")
    print("\n| method | median time s |")
    print("|---|---:|")
    for name in names:
        print(f"| {name} | {np.median([scores[case.name][name].seconds for case in cases]):.3f} |")

    crack_names = ["fill forward", f"{REFERENCE}, forward", "fill smooth", f"{REFERENCE}, smooth"]
    crack_names += [name for name in ("cv2 Telea", "cv2 NS") if name in names]
    print("\nCrack at the seams (0-255): mean |A - B| of bilinear samples on the two sides, mip 0 / mip 2; filled: the "
          "share of the masked island texels the fill gave a colour.\n")
    print("| case | filled, forward | filled, smooth | " + " | ".join(crack_names) + " |")
    print("|---|---:|---:|" + "---:|" * len(crack_names))
    for case in cases:
        s = scores[case.name]
        cells = [f"{s[n].crack[0]:.2f} / {s[n].crack[1]:.2f}" for n in crack_names]
        print(f"| {case.name} | {100 * s['fill forward'].filled:.1f}% | {100 * s['fill smooth'].filled:.1f}% | "
              + " | ".join(cells) + " |")

    groups = {
        "every case": cases,
        "the torus and cube-sphere cases": [case for case in cases if case.scene.name.split("/")[0] in MESHES],
        "the same without the patchwork cases, whose seams carry real colour jumps that no vertex colour can hold": [
            case for case in cases if case.scene.name.split("/")[0] in MESHES and "/patchwork/" not in case.name],
        "the scenes with what real assets have": [case for case in cases
                                                   if case.scene.name.split("/")[0] not in MESHES],
    }
    for title, group in groups.items():
        print(f"\nOn {title} ({len(group)}):\n")
        for method in FILLS:
            summarise(group, scores, method, reaches)

    print("\nSeeding loss on the scenes masked by the camera alone: the share of the corners whose texel (the module's "
          "rule) lies in the gutter, and of the vertices facing the camera (normal within 84 degrees) left without a "
          "seed, by seed padding:\n")
    print("| case | corners in the gutter | unseeded, padding 0 | padding 1 | padding 2 |")
    print("|---|---:|---:|---:|---:|")
    for case in cases:
        if case.scene.plain_views:
            in_gutter, losses = seeding_loss(case)
            print(f"| {case.name} | {100 * in_gutter:.1f}% | " + " | ".join(f"{100 * v:.1f}%" for v in losses) + " |")


def summarise(cases: list[Case], scores: dict[str, dict[str, Score]], method: str, reaches: dict[str, float]) -> None:
    own = [scores[case.name][method] for case in cases]
    reference = [scores[case.name][f"{REFERENCE}, {method.split()[-1]}"] for case in cases]
    filled = np.array([s.filled for s in own])
    crack = np.array([s.crack for s in own]).mean(axis=0)
    yardstick = np.array([s.crack for s in reference]).mean(axis=0)
    tail = (f"{100 * filled.mean():.1f}% of the masked island texels filled on average, {100 * filled.min():.1f}% "
            f"at least; reach {100 * min(reaches[case.name] for case in cases):.1f}% at least (target 100%); valid "
            f"texels unchanged (checked); crack {crack[0]:.2f} at mip 0 and {crack[1]:.2f} at mip 2 on average, "
            f"{crack[0] / yardstick[0]:.2f}x and {crack[1] / yardstick[1]:.2f}x the nearest-texel margin's "
            f"({yardstick[0]:.2f}, {yardstick[1]:.2f})")
    if cv2 is None:
        print(f"- **{method}**: {tail}; cv2 not installed, no comparison.")
        return
    seam_ratios, psnr_gains, cv2_cracks = [], [], []
    for case in cases:
        s = scores[case.name]
        best_seam = min(s["cv2 Telea"].seam_error, s["cv2 NS"].seam_error)
        best_psnr = max(s["cv2 Telea"].psnr, s["cv2 NS"].psnr)
        seam_ratios.append(s[method].seam_error / best_seam)
        psnr_gains.append(s[method].psnr - best_psnr)
        cv2_cracks.append(np.minimum(s["cv2 Telea"].crack, s["cv2 NS"].crack))
    ratios, gains = np.array(seam_ratios), np.array(psnr_gains)
    cv2_crack = np.array(cv2_cracks).mean(axis=0)
    if method == "fill forward":
        off = [scores[case.name][STEPS_OFF] for case in cases]
        steps = np.array([s.psnr - o.psnr for s, o in zip(own, off)])
        seams = np.array([s.seam_error / o.seam_error for s, o in zip(own, off)])
        tail += (f"; against {STEPS_OFF}: PSNR {steps.mean():+.2f} dB on average, at least {steps.min():+.2f} dB, "
                 f"seam error {np.nanmean(seams):.2f}x on average")
    print(f"- **{method}** against the better cv2.inpaint run of each case: PSNR {gains.mean():+.2f} dB on average "
          f"(target >= +1), at least {gains.min():+.2f} dB (target >= -1); seam error {np.nanmean(ratios):.2f}x on "
          f"average (target <= 0.5), at most {np.nanmax(ratios):.2f}x (target < 0.9); {tail}; the better cv2's "
          f"crack {cv2_crack[0]:.2f} and {cv2_crack[1]:.2f}.")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=1024, help="texture width and height (default 1024)")
    parser.add_argument("--quick", action="store_true",
                        help="one camera per scene, no dense mesh, no stamps + cv2 runs (under a minute)")
    parser.add_argument("--seam-threshold", type=float, default=None,
                        help="the fill's seam_threshold, on the texture's scale (default: fill_texture's)")
    parser.add_argument("--seam-offset", choices=("on", "off"), default=None,
                        help="the fill's seam_offset (default: fill_texture's)")
    args = parser.parse_args()
    steps: dict[str, object] = {}
    if args.seam_threshold is not None:
        steps["seam_threshold"] = args.seam_threshold
    if args.seam_offset is not None:
        steps["seam_offset"] = args.seam_offset == "on"
    if steps:
        print("Fill options: " + ", ".join(f"{k}={v!r}" for k, v in steps.items()) + "\n")
    run(args.size, args.quick, steps)


if __name__ == "__main__":
    main()
