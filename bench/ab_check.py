"""A/B check of two builds of vexlume: same results to the bit, same smoothing passes.

    python bench/ab_check.py --reference DIR [--candidate DIR] [--seeds N] [--cases NAME ...]

Each DIR holds a vexlume extension module (vexlume*.so) and, optionally, the vexlume_stats helper built from the
same sources (vexlume_stats*.so); the candidate defaults to the installed vexlume and build/bench's helper. Both
builds are loaded into this one process, side by side.

Compared: every pipeline on the benchmark cases (grid-4e6 only when named) and on random meshes with 0 to 5
channels, repeated and duplicated faces, faces that name a vertex two or three times (self-loops in the rings),
unreferenced vertices, NaN and coincident positions, NaN, infinite and signed-zero texels, and long strips whose
pending list runs against the colour, which take the smoothing schedule through its queued passes. Float results
must match bit for bit, except that two NaNs match whatever their sign and payload. Where both helpers are there,
the smoothing passes and list lengths must match too; the entries evaluated are printed beside them.
"""

import argparse
import glob
import importlib.machinery
import importlib.util
import os
import sys

import numpy as np

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
sys.path.insert(0, BENCH_DIR)

import cases  # noqa: E402


def load_extension(directory: str, name: str, alias: str):
    """Loads the extension module `name` from directory under the package-qualified alias, so that two builds of
    the same module can live in one process (the init function is found by the last component of the name)."""
    paths = glob.glob(os.path.join(directory, f"{name}.*.so")) + glob.glob(os.path.join(directory, f"{name}.so"))
    if not paths:
        return None
    loader = importlib.machinery.ExtensionFileLoader(f"{alias}.{name}", paths[0])
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class Build:
    def __init__(self, label: str, module, stats):
        self.label, self.module, self.stats = label, module, stats

    def run(self, pipeline: str, arguments: tuple):
        if pipeline == "color/smooth":
            return self.module.meshVerticeColor(*arguments, method="smooth")
        return self.module.meshVerticeInpaint(*arguments, method=pipeline.split("/")[1])


PIPELINES = ("inpaint/smooth", "inpaint/forward", "color/smooth")


def same_array(a: np.ndarray, b: np.ndarray) -> bool:
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    if a.dtype != np.float32:
        return np.array_equal(a, b)
    a_bits, b_bits = a.view(np.uint32), b.view(np.uint32)
    return bool(np.all((a_bits == b_bits) | (np.isnan(a) & np.isnan(b))))


def compare(reference: Build, candidate: Build, label: str, arguments: tuple, failures: list) -> None:
    for pipeline in PIPELINES:
        expected = reference.run(pipeline, arguments)
        found = candidate.run(pipeline, arguments)
        for index in range(2):
            if not same_array(np.asarray(expected[index]), np.asarray(found[index])):
                failures.append(f"{label} {pipeline}: result {index} differs")
    if reference.stats and candidate.stats:
        expected = reference.stats.smoothing_stats(*arguments)
        found = candidate.stats.smoothing_stats(*arguments)
        if (expected[0], expected[2]) != (found[0], found[2]):
            failures.append(f"{label}: passes, list length {expected[0]}, {expected[2]} became {found[0]}, {found[2]}")
        return expected, found
    return None


def random_positions(rng: np.random.Generator, count: int) -> np.ndarray:
    kind = rng.integers(0, 4)
    if kind == 0:
        positions = rng.integers(-5, 6, size=(count, 3)).astype(np.float32)
    elif kind == 1:
        positions = rng.uniform(-2, 2, size=(count, 3)).astype(np.float32)
    elif kind == 2:
        positions = rng.uniform(-6e-5, 6e-5, size=(count, 3)).astype(np.float32)
    else:
        positions = (rng.uniform(-1, 1, size=(count, 3)) * 10.0 ** rng.integers(-3, 4, size=(count, 1))).astype(
            np.float32
        )
    if count > 1 and rng.random() < 0.5:
        for _ in range(int(rng.integers(1, max(2, count // 4)))):
            positions[rng.integers(0, count)] = positions[rng.integers(0, count)]
    if count and rng.random() < 0.25:
        positions[rng.integers(0, count, size=int(rng.integers(1, 4))), rng.integers(0, 3)] = np.nan
    return positions


def random_faces(rng: np.random.Generator, count: int) -> np.ndarray:
    used = rng.permutation(count)[: int(rng.integers(1, count + 1)) if rng.random() < 0.4 else count]
    budget = int(rng.integers(0, 4 * count + 1))
    kind = rng.integers(0, 3)
    if kind == 0 or len(used) < 3:
        faces = rng.choice(used, size=(budget, 3))
    elif kind == 1:
        strip = np.arange(min(budget, len(used) - 2))
        faces = np.stack([used[strip], used[strip + 1], used[strip + 2]], axis=1)
        flip = strip % 2 == 1
        faces[flip] = faces[flip][:, [1, 0, 2]]
    else:
        spokes = np.arange(1, min(budget, len(used) - 1) + 1)
        faces = np.stack([np.full(len(spokes), used[0]), used[spokes], used[(spokes + 1) % len(used)]], axis=1)
    faces = [list(face) for face in faces]
    for _ in range(int(rng.integers(0, 8))):
        choice = rng.integers(0, 3)
        if choice == 0:
            a, b = rng.choice(used, 2)
            faces.append([a, a, b] if rng.random() < 0.7 else [a, a, a])
        elif faces and choice == 1:
            faces.append(list(faces[rng.integers(0, len(faces))]))
        elif faces:
            faces.append(list(faces[rng.integers(0, len(faces))])[::-1])
    faces = np.array(faces, dtype=np.int32).reshape(-1, 3)
    if len(faces) and rng.random() < 0.5:
        faces = faces[rng.permutation(len(faces))]
    return np.ascontiguousarray(faces)


def random_texture(rng: np.random.Generator, height: int, width: int, channels: int) -> np.ndarray:
    texture = rng.uniform(-1, 2, size=(height, width, channels)).astype(np.float32)
    if rng.random() < 0.3:
        texture = (rng.integers(-16, 17, size=texture.shape) / 8.0).astype(np.float32)
    flat = texture.reshape(-1)
    if flat.size and rng.random() < 0.3:
        specials = np.array([np.nan, np.inf, -np.inf, -0.0, 1e-45, 3e38], np.float32)
        flat[rng.integers(0, flat.size, size=int(rng.integers(1, 4)))] = rng.choice(specials)
    return texture


def random_case(seed: int) -> tuple:
    rng = np.random.default_rng(seed)
    height, width = (int(rng.integers(1, 24)) for _ in range(2))
    channels = int(rng.choice([0, 1, 2, 3, 3, 4, 4, 5]))
    count = int(rng.choice([int(rng.integers(1, 40)), int(rng.integers(40, 400))]))
    vtx_pos = random_positions(rng, count)
    pos_idx = random_faces(rng, count)
    if rng.random() < 0.5:
        uv_idx = pos_idx.copy()
        uv_count = count
    else:
        uv_count = int(rng.integers(1, 3 * len(pos_idx) + 2))
        uv_idx = rng.integers(0, uv_count, size=pos_idx.shape).astype(np.int32)
    vtx_uv = rng.uniform(-0.05, 1.05, size=(uv_count, 2)).astype(np.float32)
    mask = np.where(rng.random((height, width)) < rng.choice([0.0, 0.1, 0.4, 0.8, 1.0]), 255, 0).astype(np.uint8)
    return (random_texture(rng, height, width, channels), mask, vtx_pos, vtx_uv, pos_idx, uv_idx)


def strip_case(seed: int) -> tuple:
    """A long triangle strip whose first column is seeded, listed from the far end, with a vertex that averages
    itself with a coincident black one (face p, p, q): many passes, most of them queued."""
    rng = np.random.default_rng(seed)
    columns = int(rng.integers(50, 400))
    channels = int(rng.choice([1, 2, 3, 4, 5]))
    top = np.arange(columns)
    bottom = top + columns
    faces = np.concatenate(
        [np.stack([top[:-1], top[1:], bottom[1:]], 1), np.stack([top[:-1], bottom[1:], bottom[:-1]], 1)]
    )
    flip = rng.random(len(faces)) < 0.2
    faces[flip] = faces[flip][:, [0, 2, 1]]
    faces = faces[::-1] if rng.random() < 0.7 else faces[rng.permutation(len(faces))]
    p, q = 2 * columns, 2 * columns + 1
    faces = np.vstack([faces, [[p, p, q]]]).astype(np.int32)
    x = np.concatenate([top, top, [0, 0]]).astype(np.float32)
    vtx_pos = np.stack([x + rng.uniform(-0.2, 0.2, len(x)), np.r_[np.zeros(columns), np.ones(columns), 5, 5],
                        np.zeros(len(x))], 1).astype(np.float32)
    texture = rng.uniform(0, 1, size=(1, 3, channels)).astype(np.float32)
    mask = np.array([[255, 0, 255]], np.uint8)
    texel = np.full(len(x), 1)
    texel[[0, columns, p]] = 0
    texel[q] = 2
    texture[0, 2] = 0.0
    vtx_uv = np.stack([texel / 2.0, np.full(len(x), 0.5)], 1).astype(np.float32)
    return (texture, mask, vtx_pos, vtx_uv, faces, faces.copy())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reference", required=True, help="directory of the reference build")
    parser.add_argument("--candidate", help="directory of the candidate build (default: installed vexlume)")
    parser.add_argument("--seeds", type=int, default=3000, help="random meshes (default 3000)")
    parser.add_argument("--strips", type=int, default=200, help="random long strips (default 200)")
    parser.add_argument("--cases", nargs="*", default=[name for name in cases.CASE_NAMES if name != "grid-4e6"])
    options = parser.parse_args()

    reference = Build(
        "reference",
        load_extension(options.reference, "vexlume", "reference"),
        load_extension(options.reference, "vexlume_stats", "reference"),
    )
    if options.candidate:
        candidate = Build(
            "candidate",
            load_extension(options.candidate, "vexlume", "candidate"),
            load_extension(options.candidate, "vexlume_stats", "candidate"),
        )
    else:
        import vexlume

        candidate = Build("candidate", vexlume, load_extension(os.path.join(ROOT, "build", "bench"), "vexlume_stats",
                                                               "candidate"))
    if reference.module is None or candidate.module is None:
        sys.exit("error: no vexlume module in one of the directories")

    failures: list[str] = []
    for name in options.cases:
        case = cases.build_case(name)
        counts = compare(reference, candidate, name, cases.call_arguments(case), failures)
        detail = ""
        if counts:
            (passes, expected_evaluated, _), (_, evaluated, _) = counts
            detail = f": {passes} passes, {expected_evaluated} → {evaluated} entries evaluated"
        print(f"{name}{detail}", flush=True)
    for seed in range(options.seeds):
        compare(reference, candidate, f"random mesh {seed}", random_case(seed), failures)
    print(f"{options.seeds} random meshes", flush=True)
    for seed in range(options.strips):
        compare(reference, candidate, f"strip {seed}", strip_case(seed), failures)
    print(f"{options.strips} strips", flush=True)

    for failure in failures:
        print("FAIL", failure)
    print("identical" if not failures else f"{len(failures)} differences")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
