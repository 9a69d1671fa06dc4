"""How well finished textures restore what the camera did not see, on real
textured meshes of games and simulators (bench/real_assets.py names them
and the Debian packages that install them; missing ones are skipped).

Each mesh is seen by 3 cameras, chosen among the 26 directions of a cube's
faces, edges and corners: the ones nearest to leaving 45% of the island
texels unseen, each at least 60 degrees from those already chosen, among
those that leave 20-70% unseen. A texel is seen when its surface faces the
camera (bench/scenes.py's seen_mask). Each case comes with the natural
texture and a patchwork variant, each UV island (faces joined through UV
vertices) tinted by a colour of its own.

Scores are bench/fill_quality.py's, over the masked island texels against
the withheld texture: PSNR, MAE and seam error. Methods: fill_texture at
its defaults; cv2.inpaint Telea and NS (radius 3) and cv2.xphoto's
INPAINT_FSR_FAST on every masked texel. FSR takes minutes a case: its
results are kept under build/realbench/fsr, keyed by a digest of its
inputs, and computed in --jobs processes. The summary compares the fill
with the best of the three per case (by PSNR); the seam error ratio is the
fill's over the least seam error of the three.

    python bench/fill_real.py [--max-side 1024] [--quick] [--jobs 4] [--only NAME ...]
"""

from __future__ import annotations

import argparse
import itertools
import os
import platform
import sys
import time
from concurrent.futures import Future, ProcessPoolExecutor
from pathlib import Path

import numpy as np
import PIL

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fill_quality  # noqa: E402
import real_assets  # noqa: E402
import scenes  # noqa: E402
from vexlume_tools import fill_texture  # noqa: E402

try:
    import cv2
except ImportError:
    cv2 = None

UNSEEN = (0.2, 0.7)  # the share of island texels a camera may leave unseen
UNSEEN_AIM = 0.45
CAMERA_SPREAD = 60.0  # degrees between any two cameras of a mesh, at least
QUICK = ("cub", "snout", "forklift", "flag")  # one aircraft, character, vehicle and prop
IMAGE_SPACE = ("cv2 Telea", "cv2 NS", "cv2 FSR_FAST")
FILL = "fill"


def directions() -> dict[str, np.ndarray]:
    """The 26 directions of a cube's faces, edges and corners, named by their signs (e.g. "+x-z")."""
    named = {}
    for signs in itertools.product((-1, 0, 1), repeat=3):
        if any(signs):
            name = "".join(f"{'+' if s > 0 else '-'}{axis}" for s, axis in zip(signs, "xyz") if s)
            named[name] = np.array(signs, np.float64)
    return named


def choose_cameras(mesh: scenes.Mesh, raster: scenes.Raster) -> dict[str, np.ndarray]:
    island = raster.face >= 0
    total = max(int(np.count_nonzero(island)), 1)
    candidates = []
    for name, direction in directions().items():
        view = scenes.seen_mask(mesh, raster, direction)
        unseen = 1.0 - np.count_nonzero(view[island]) / total
        if UNSEEN[0] <= unseen <= UNSEEN[1]:
            candidates.append((abs(unseen - UNSEEN_AIM), name, direction, view))
    chosen: dict[str, np.ndarray] = {}
    directions_chosen: list[np.ndarray] = []
    for _, name, direction, view in sorted(candidates, key=lambda c: (c[0], c[1])):
        unit = direction / np.linalg.norm(direction)
        if all(np.degrees(np.arccos(np.clip(unit @ d, -1, 1))) >= CAMERA_SPREAD for d in directions_chosen):
            chosen[name] = view
            directions_chosen.append(unit)
        if len(chosen) == 3:
            break
    return chosen


def uv_islands(mesh: scenes.Mesh) -> np.ndarray:
    """(F,) int: the UV island of each face, faces joined through shared UV vertices (each UV vertex's label
    lowered to the least over its faces, then to its label's label, until nothing changes)."""
    label = np.arange(len(mesh.vtx_uv))
    corners = mesh.uv_idx.reshape(-1)
    while True:
        new = label.copy()
        np.minimum.at(new, corners, np.repeat(label[mesh.uv_idx].min(axis=1), 3))
        np.minimum.at(new, label, new)
        while not np.array_equal(new, new[new]):
            new = new[new]
        if np.array_equal(new, label):
            break
        label = new
    return np.unique(label[mesh.uv_idx[:, 0]], return_inverse=True)[1].reshape(-1)


def patchwork(texture: np.ndarray, raster: scenes.Raster, island_of_face: np.ndarray) -> np.ndarray:
    """The texture with each UV island's texels multiplied by a colour of its own (gutter unchanged)."""
    tints = 0.45 + 0.55 * np.random.default_rng(27).random((int(island_of_face.max()) + 1, 3))
    out = texture.copy()
    covered = raster.face >= 0
    out[covered] = texture[covered] * tints[island_of_face[raster.face[covered]]]
    return out.astype(np.float32)


def fsr(texture: np.ndarray, mask: np.ndarray) -> np.ndarray:
    """cv2.xphoto's FSR_FAST on the masked texels (its mask: non-zero where known), as 8-bit."""
    source = fill_quality.to_bytes(texture)
    out = np.zeros_like(source)
    cv2.xphoto.inpaint(source, np.where(mask != 0, 255, 0).astype(np.uint8), out, cv2.xphoto.INPAINT_FSR_FAST)
    return out


def fsr_cached(path: Path, texture: np.ndarray, mask: np.ndarray) -> Path:
    if not path.is_file():
        out = fsr(texture, mask)
        partial = path.with_suffix(".partial.png")
        cv2.imwrite(str(partial), out[..., ::-1])
        partial.replace(path)
    return path


def stacked_share(mesh: scenes.Mesh, raster: scenes.Raster) -> float:
    """Share of the island texels inside more than one face's UV triangle (stacked or mirrored UVs laid over each
    other; texels on a shared edge count once)."""
    height, width = raster.face.shape
    count = np.zeros(height * width, np.int32)
    corners = scenes.texel_points(mesh.vtx_uv, width, height)[mesh.uv_idx]
    lower = np.maximum(np.ceil(corners.min(axis=1) - 1e-9).astype(np.int64), 0)
    upper = np.minimum(np.floor(corners.max(axis=1) + 1e-9).astype(np.int64), [width - 1, height - 1])
    for f, xs, ys in scenes.box_chunks(lower, upper, 65536):
        (x0, x1, x2), (y0, y1, y2) = corners[f, :, 0].T[..., None], corners[f, :, 1].T[..., None]
        det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
        with np.errstate(divide="ignore", invalid="ignore"):
            w0 = ((y1 - y2) * (xs - x2) + (x2 - x1) * (ys - y2)) / det
            w1 = ((y2 - y0) * (xs - x2) + (x0 - x2) * (ys - y2)) / det
        inside = (w0 >= 1e-6) & (w1 >= 1e-6) & (1.0 - w0 - w1 >= 1e-6) & (np.abs(det) > 1e-12)
        hit_face, hit = np.nonzero(inside)
        np.add.at(count, ys[hit_face, hit] * width + xs[hit_face, hit], 1)
    covered = raster.face.reshape(-1) >= 0
    return float(np.count_nonzero(count[covered] > 1)) / max(int(np.count_nonzero(covered)), 1)


def versions() -> str:
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
               platform.processor())
    return (f"CPU {cpu}, {os.cpu_count()} cores; Python {platform.python_version()}, NumPy {np.__version__}, "
            f"OpenCV {cv2.__version__ if cv2 else 'missing'}, Pillow {PIL.__version__}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--max-side", type=int, default=1024, help="textures larger are shrunk to this (default 1024)")
    parser.add_argument("--quick", action="store_true", help=f"only {', '.join(QUICK)}")
    parser.add_argument("--jobs", type=int, default=4, help="processes for the FSR runs not yet cached (default 4)")
    parser.add_argument("--only", nargs="*", help="asset names to run")
    args = parser.parse_args()
    if cv2 is None or not hasattr(cv2, "xphoto"):
        sys.exit("fill_real.py needs OpenCV with its contrib modules (opencv-contrib-python-headless): "
                 "bash bench/fill.sh real installs the lock")
    print(versions() + f"; assimp-utils {real_assets.package_version('assimp-utils')}\n")
    started = time.perf_counter()
    fsr_folder = real_assets.CACHE / "fsr"
    fsr_folder.mkdir(parents=True, exist_ok=True)

    chosen = [a for a in real_assets.ASSETS
              if (not args.quick or a.name in QUICK) and (not args.only or a.name in args.only)]
    if not chosen:
        sys.exit(f"no such asset: {' '.join(args.only or [])}; the assets: "
                 + " ".join(a.name for a in real_assets.ASSETS))
    cases: list[tuple[real_assets.Loaded, str, fill_quality.Case, Future | Path]] = []
    table = []
    pool = ProcessPoolExecutor(max(args.jobs, 1))
    for asset in chosen:
        reason = real_assets.missing(asset)
        if reason:
            print(f"skipped {reason}", file=sys.stderr)
            print(f"- skipped {reason}")
            continue
        print(f"{asset.name} ...", file=sys.stderr)
        loaded = real_assets.load(asset, args.max_side)
        height, width = loaded.texture.shape[:2]
        raster = scenes.rasterize(loaded.mesh, width, height)
        islands = uv_islands(loaded.mesh)
        views = choose_cameras(loaded.mesh, raster)
        if not views:
            print(f"- skipped {asset.name}: no camera leaves {UNSEEN[0]:.0%}-{UNSEEN[1]:.0%} unseen")
            continue
        covered = raster.face >= 0
        stacked = stacked_share(loaded.mesh, raster)
        table.append((loaded, int(np.count_nonzero(covered)), int(islands.max()) + 1, stacked, views))
        for variant, truth in (("natural", loaded.texture),
                               ("patchwork", patchwork(loaded.texture, raster, islands))):
            scene = scenes.Scene(f"{asset.name}/{variant}", loaded.mesh, raster, truth, views)
            for camera in views:
                case = fill_quality.make_case(scene, camera)
                key = real_assets.digest(case.texture, case.mask)
                path = fsr_folder / f"{key}.png"
                cases.append((loaded, variant, case,
                              path if path.is_file() else pool.submit(fsr_cached, path, case.texture, case.mask)))

    print("| mesh | kind | package | file | faces (converted / scored) | texture (source -> scored) | island texels "
          "| UV islands | stacked texels | cameras: unseen island texels |")
    print("|---|---|---|---|---:|---|---:|---:|---:|---|")
    for loaded, texels, islands, stacked, views in table:
        a = loaded.asset
        height, width = loaded.texture.shape[:2]
        unseen = []
        for camera, view in views.items():
            unseen.append(f"{camera} {100 * (1 - np.count_nonzero(view) / texels):.0f}%")
        file = a.mesh if a.archive is None else f"{Path(a.archive).name}:{a.mesh}"
        print(f"| {a.name} | {a.kind} | {a.package} {real_assets.package_version(a.package)} | {file} | "
              f"{loaded.source_faces} / {len(loaded.mesh.pos_idx)} | "
              f"{loaded.source_size[0]}x{loaded.source_size[1]} -> {width}x{height} | {texels} | {islands} | "
              f"{100 * stacked:.1f}% | {', '.join(unseen)} |")
    print()

    scores: list[tuple[real_assets.Loaded, str, fill_quality.Case, dict[str, fill_quality.Score]]] = []
    for loaded, variant, case, pending in cases:
        print(f"{case.name} ...", file=sys.stderr)
        row: dict[str, fill_quality.Score] = {}
        valid = case.mask != 0
        start = time.perf_counter()
        filled = tuple(fill_texture(*case.arguments()))
        row[FILL] = fill_quality.score(case, filled, time.perf_counter() - start)
        if not np.array_equal(filled[0][valid], case.texture[valid]):
            raise AssertionError(f"the fill changed valid texels of {case.name}")
        for label, flag in (("cv2 Telea", cv2.INPAINT_TELEA), ("cv2 NS", cv2.INPAINT_NS)):
            start = time.perf_counter()
            result = fill_quality.cv2_inpaint(case.texture, case.mask, flag)
            row[label] = fill_quality.score(case, (result, None), time.perf_counter() - start)
        path = pending if isinstance(pending, Path) else pending.result()
        result = cv2.imread(str(path), cv2.IMREAD_COLOR)[..., ::-1].astype(np.float32) / 255.0
        row["cv2 FSR_FAST"] = fill_quality.score(case, (result, None), float("nan"))
        scores.append((loaded, variant, case, row))
    pool.shutdown()
    if not scores:
        packages = " ".join(sorted({asset.package for asset in chosen}))
        print(f"No mesh to score: apt-get install assimp-utils {packages}")
        return
    report(scores)
    print(f"\nWhole run {time.perf_counter() - started:.0f} s.")


def report(scores) -> None:
    print("Each cell: PSNR dB / seam error over the masked island texels; Δ: the fill against the best image-space "
          "fill of the case.\n")
    print("| case | masked island texels | fill | cv2 Telea | cv2 NS | cv2 FSR_FAST | best image-space | Δ dB | "
          "fill time s |")
    print("|---|---:|---:|---:|---:|---:|---|---:|---:|")
    deltas, ratios = {"natural": [], "patchwork": []}, {"natural": [], "patchwork": []}
    rows = []
    for loaded, variant, case, row in scores:
        best = max(IMAGE_SPACE, key=lambda name: row[name].psnr)
        delta = row[FILL].psnr - row[best].psnr
        least_seam = min(row[name].seam_error for name in IMAGE_SPACE)
        deltas[variant].append(delta)
        ratios[variant].append(row[FILL].seam_error / least_seam if least_seam > 0 else float("nan"))
        rows.append((case.name, delta))
        masked = int(np.count_nonzero(case.scene.island & (case.mask == 0)))
        cells = " | ".join(f"{row[n].psnr:.2f} / {row[n].seam_error:.2f}" for n in (FILL, *IMAGE_SPACE))
        print(f"| {case.name} | {masked} | {cells} | {best[4:]} | {delta:+.2f} | {row[FILL].seconds:.2f} |")

    print("\n| mesh | natural Δ dB (mean of its cameras) | patchwork Δ dB |")
    print("|---|---:|---:|")
    by_mesh: dict[str, dict[str, list[float]]] = {}
    for name, delta in rows:
        mesh, variant, _ = name.split("/")
        by_mesh.setdefault(mesh, {"natural": [], "patchwork": []})[variant].append(delta)
    for mesh, values in by_mesh.items():
        print(f"| {mesh} | {np.mean(values['natural']):+.2f} | {np.mean(values['patchwork']):+.2f} |")

    every = [d for _, d in rows]
    below = [(n, d) for n, d in rows if d < -0.5]
    worst = min(rows, key=lambda r: r[1]) if rows else ("-", float("nan"))
    all_ratios = ratios["natural"] + ratios["patchwork"]
    print(f"\n- {len(by_mesh)} meshes, {len(rows)} cases.")
    print(f"- Mean ΔPSNR against the best image-space fill: natural {np.mean(deltas['natural']):+.2f} dB, patchwork "
          f"{np.mean(deltas['patchwork']):+.2f} dB (all {np.mean(every):+.2f}).")
    print(f"- Cases more than 0.5 dB below: {len(below)} of {len(rows)}"
          + (": " + ", ".join(f"{n} {d:+.2f}" for n, d in sorted(below, key=lambda r: r[1])) if below else "") + ".")
    print(f"- Worst case: {worst[0]} {worst[1]:+.2f} dB.")
    print(f"- Seam error, the fill over the least of the image-space fills: {np.nanmean(all_ratios):.2f}x on average "
          f"(natural {np.nanmean(ratios['natural']):.2f}x, patchwork {np.nanmean(ratios['patchwork']):.2f}x), at most "
          f"{np.nanmax(all_ratios):.2f}x.")
    filled = [row[FILL].filled for _, _, _, row in scores]
    print(f"- The fill filled {100 * min(filled):.1f}% of the masked island texels at least; valid texels unchanged "
          f"(checked).")
    wins = {name: sum(1 for *_, row in scores if max(IMAGE_SPACE, key=lambda n: row[n].psnr) == name)
            for name in IMAGE_SPACE}
    print("- Best image-space fill per case: " + ", ".join(f"{n[4:]} {c}" for n, c in wins.items()) + ".")


if __name__ == "__main__":
    main()
