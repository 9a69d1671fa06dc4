"""The command on files as exporters and bakers write them: masks from a
directory or a hole colour, glTF alpha modes, inputs never overwritten,
textures with nothing to repair copied as they are, and error lines that
name the cause without passing a file's control bytes to the terminal."""

import io
import json
import os
import shutil

import numpy as np
import pytest

pytest.importorskip("PIL")
pytest.importorskip("plyfile")

from PIL import Image  # noqa: E402

from gltf_files import GltfBuilder, box_arrays, box_glb, read_glb  # noqa: E402
from test_cli import (  # noqa: E402
    as_unit, expected_inpaint, gradient, load_image, read_png16, run, save_image, write, write_png16,
)
from test_ply_meshes import SEAM_CORNER_UVS, SEAM_FACES, SEAM_POSITIONS, ply_bytes  # noqa: E402
from vexlume_tools.formats.images import Raster  # noqa: E402
from vexlume_tools.masks import module_input  # noqa: E402

# Two triangles of one quad, each with its own material and texture, as an
# exporter writes a mesh baked into two atlases.
TWO_JPEG_OBJ = """mtllib scan.mtl
v 0 0 0
v 1 0 0
v 0 1 0
v 1 1 0.2
vt 0.1 0.1
vt 0.9 0.1
vt 0.1 0.9
vt 0.2 0.2
vt 0.8 0.2
vt 0.5 0.8
usemtl skin
f 1/1 2/2 3/3
usemtl cloth
f 2/4 4/5 3/6
"""
TWO_JPEG_MTL = "newmtl skin\nmap_Kd skin.jpg\n\nnewmtl cloth\nmap_Kd textures\\cloth.jpg\n"
POSITIONS = np.array([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.2)], np.float32)
UVS = np.array([(0.1, 0.1), (0.9, 0.1), (0.1, 0.9), (0.2, 0.2), (0.8, 0.2), (0.5, 0.8)], np.float32)
FACES = {"skin": ([[0, 1, 2]], [[0, 1, 2]]), "cloth": ([[1, 3, 2]], [[3, 4, 5]])}
SEAM_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0.5\nvt 0 0\nvt 0.43 0\nvt 0 0.43\nvt 1 0\nvt 1 0.43\nvt 0.57 0\n"
SEAM_OBJ += "f 1/1 2/2 3/3\nf 2/4 4/5 3/6\n"
SEAM_MESH = (  # SEAM_OBJ as the module takes it
    np.array([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.5)], np.float32),
    np.array([(0, 0), (0.43, 0), (0, 0.43), (1, 0), (1, 0.43), (0.57, 0)], np.float32),
    np.array([[0, 1, 2], [1, 3, 2]], np.int32), np.array([[0, 1, 2], [3, 4, 5]], np.int32),
)


def jpeg_bytes(pixels, quality=90):
    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, format="JPEG", quality=quality)
    return stream.getvalue()


def left_half_mask(width=8, height=8):
    mask = np.zeros((height, width), np.uint8)
    mask[:, : width // 2] = 255
    return mask


@pytest.fixture
def two_jpegs(tmp_path):
    """An OBJ whose two materials use the JPEG textures skin.jpg and textures/cloth.jpg."""
    write(tmp_path / "scan.obj", TWO_JPEG_OBJ)
    write(tmp_path / "scan.mtl", TWO_JPEG_MTL)
    (tmp_path / "textures").mkdir()
    (tmp_path / "skin.jpg").write_bytes(jpeg_bytes(gradient(seed=1)))
    (tmp_path / "textures" / "cloth.jpg").write_bytes(jpeg_bytes(gradient(seed=2)))
    return tmp_path / "scan.obj"


def files_of(folder):
    """Every file under folder with its bytes."""
    return {path: path.read_bytes() for path in sorted(folder.rglob("*")) if path.is_file()}


# -- masks -------------------------------------------------------------------------------


def test_mask_directory_gives_each_texture_its_mask_and_matches_mask_out(tmp_path, capsys, two_jpegs):
    masks = {"skin": left_half_mask(), "cloth": left_half_mask()[:, ::-1]}
    for name, mask in masks.items():
        save_image(tmp_path / "masks" / f"{name}_mask.png", mask)
    code, err = run(capsys, "inpaint", two_jpegs, "--mask", tmp_path / "masks", "-o", tmp_path / "out",
                    "--mask-out", tmp_path / "new_masks")
    assert (code, err) == (0, "")
    for name, mask in masks.items():
        texture = load_image(tmp_path / ("skin.jpg" if name == "skin" else "textures/cloth.jpg"))
        pos_idx, uv_idx = (np.array(faces, np.int32) for faces in FACES[name])
        _, new_mask = expected_inpaint(texture, mask != 0, (POSITIONS, UVS, pos_idx, uv_idx))
        np.testing.assert_array_equal(load_image(tmp_path / "new_masks" / f"{name}_mask.png")[..., 0], new_mask)
        assert (tmp_path / "out" / f"{name}.jpg").read_bytes()[:3] == b"\xff\xd8\xff"
    # The masks --mask-out wrote are named as --mask DIR looks for them.
    assert run(capsys, "inpaint", two_jpegs, "--mask", tmp_path / "new_masks", "-o", tmp_path / "again")[0] == 0


def test_a_texture_without_its_mask_file_is_an_error_before_any_work(tmp_path, capsys, two_jpegs):
    save_image(tmp_path / "masks" / "skin_mask.png", left_half_mask())
    code, err = run(capsys, "inpaint", two_jpegs, "--mask", tmp_path / "masks", "-o", tmp_path / "out")
    assert code == 1
    assert err == (f"vexlume: error: {two_jpegs}: texture cloth.jpg has no mask: "
                   f"{tmp_path / 'masks' / 'cloth_mask.png'} not found\n")
    assert not (tmp_path / "out").exists()


def test_mask_directory_takes_the_mesh_name_for_one_texture(tmp_path, capsys):
    mesh = write(tmp_path / "seam.obj", SEAM_OBJ)
    save_image(tmp_path / "tex.png", gradient(seed=3))
    save_image(tmp_path / "masks" / "seam_mask.png", left_half_mask())
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "masks",
                    "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    want, _ = expected_inpaint(gradient(seed=3), left_half_mask() != 0, SEAM_MESH)
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)


def raster(pixels):
    pixels = np.asarray(pixels)
    return Raster(pixels, pixels.shape[2] in (2, 4))


HOLE_CASES = {
    # pixels (1 x 4 texels), hole colour, valid texels
    "8-bit black": ([[[0, 0, 0], [0, 0, 1], [9, 9, 9], [0, 0, 0]]], (0, 0, 0), [False, True, True, False]),
    "16-bit magenta is R*257": (
        np.array([[[65535, 0, 65535], [65535, 0, 65534], [255, 0, 255], [65535, 0, 65535]]], np.uint16),
        (255, 0, 255), [False, True, True, False],
    ),
    "grey matches grey": ([[[0], [7], [0], [255]]], (0, 0, 0), [False, True, False, True]),
    "grey never matches a colour": ([[[255], [0], [255], [0]]], (255, 0, 255), [True, True, True, True]),
    "with alpha: valid where both say so": (
        [[[0, 0, 0, 255], [5, 5, 5, 0], [5, 5, 5, 255], [0, 0, 0, 0]]], (0, 0, 0), [False, False, True, False],
    ),
}


@pytest.mark.parametrize("pixels, color, valid", HOLE_CASES.values(), ids=HOLE_CASES.keys())
def test_hole_colour_masks_exactly_that_colour_at_the_bit_depth(pixels, color, valid):
    pixels = np.asarray(pixels, np.uint8) if not isinstance(pixels, np.ndarray) else pixels
    prepared = module_input(raster(pixels), None, "t.png", None, color)
    assert (prepared.mask[0] != 0).tolist() == valid


def test_hole_colour_combines_with_a_mask(tmp_path, capsys):
    mesh = write(tmp_path / "seam.obj", SEAM_OBJ)
    texture = gradient(seed=4)
    texture[7, 0] = texture[6, 1] = (255, 0, 255)  # baked holes under the left triangle
    save_image(tmp_path / "tex.png", texture)
    save_image(tmp_path / "mask.png", left_half_mask())
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                    "--hole-color", "255,0,255", "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    valid = left_half_mask() != 0
    valid[7, 0] = valid[6, 1] = False
    want, _ = expected_inpaint(texture, valid, SEAM_MESH)
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)


def test_hole_colour_on_a_16_bit_texture(tmp_path, capsys):
    mesh = write(tmp_path / "seam.obj", SEAM_OBJ)
    texture = gradient(channels=3, dtype=np.uint16, seed=5)
    texture[7, 0] = texture[6, 1] = 0
    write_png16(tmp_path / "tex.png", texture)
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--hole-color", "0,0,0",
                    "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    valid = np.ones((8, 8), bool)
    valid[7, 0] = valid[6, 1] = False
    want, _ = expected_inpaint(texture, valid, SEAM_MESH)
    depth, written = read_png16(tmp_path / "out.png")
    assert depth == 16
    np.testing.assert_array_equal(written, want)


# -- hole colours in lossy textures ------------------------------------------------------------

MAGENTA = np.array([255, 0, 255])


def painted_texture(size=128):
    """A texture of ramps and noise with magenta holes painted into it (discs
    of several sizes and a thin stroke), as a baker marks what it did not
    see; and where they are."""
    rows, cols = np.mgrid[0:size, 0:size] / (size - 1)
    rgb = np.stack([0.5 + 0.4 * np.sin(7 * rows + 3 * cols), 0.3 + 0.5 * rows * cols, 0.5 + 0.4 * np.cos(11 * cols)], -1)
    rgb += np.random.default_rng(0).normal(0, 0.03, rgb.shape)
    pixels = np.clip(np.rint(rgb * 255), 0, 255).astype(np.uint8)
    holes = np.zeros((size, size), bool)
    for y, x, radius in ((30, 30, 10), (75, 40, 5), (100, 100, 15), (40, 95, 2), (60, 65, 7)):
        holes |= np.hypot(*np.ogrid[-y : size - y, -x : size - x]) <= radius
    holes[15:17, 50:110] = True
    pixels[holes] = MAGENTA
    return pixels, holes


def grid_obj(cells):
    """A flat grid over the whole texture, cells x cells quads in two triangles each."""
    ticks = [i / cells for i in range(cells + 1)]
    points = [(u, v) for v in ticks for u in ticks]
    faces = []
    for row in range(cells):
        for col in range(cells):
            a = row * (cells + 1) + col + 1
            faces += [[(a, a), (a + 1, a + 1), (a + cells + 2, a + cells + 2)],
                      [(a, a), (a + cells + 2, a + cells + 2), (a + cells + 1, a + cells + 1)]]
    lines = [f"v {u} {v} 0" for u, v in points] + [f"vt {u} {v}" for u, v in points]
    lines += ["f " + " ".join(f"{p}/{t}" for p, t in face) for face in faces]
    return "\n".join(lines) + "\n"


def near_magenta(pixels, levels=64):
    return np.abs(pixels[..., :3].astype(int) - MAGENTA).max(axis=2) <= levels


@pytest.mark.parametrize("quality", [90, 95])
def test_painted_holes_in_a_jpeg_texture_are_found_and_leave_no_rim(tmp_path, capsys, quality):
    """A JPEG at the usual 4:2:0 keeps the hole colour exactly in a few
    percent of a painted hole only, and rings around its border; the default
    tolerance for JPEG and the grown rim mask them, so that the finished
    texture keeps at most 5% of the painted texels (and nothing around them)
    near the hole colour."""
    pixels, holes = painted_texture()
    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, format="JPEG", quality=quality, subsampling=2)
    (tmp_path / "t.jpg").write_bytes(stream.getvalue())
    decoded = np.asarray(Image.open(tmp_path / "t.jpg"))
    assert np.all(decoded[holes] == MAGENTA, axis=1).mean() < 0.2  # what an exact match finds
    mesh = write(tmp_path / "grid.obj", grid_obj(8))
    common = ["inpaint", mesh, "--texture", tmp_path / "t.jpg", "--hole-color", "255,0,255", "--fill"]
    code, err = run(capsys, *common, "-o", tmp_path / "out.png")
    assert code == 0 and err == (f"vexlume: note: {mesh}: t.jpg: a JPEG texture: the --hole-color is matched within 56 "
                                 "levels, and the ringing around it too (--hole-tolerance 0: exactly)\n"), err
    finished = load_image(tmp_path / "out.png")
    assert near_magenta(finished)[holes].mean() <= 0.05
    ring = np.zeros_like(holes)
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            ring |= np.roll(holes, (dy, dx), axis=(0, 1))
    assert near_magenta(finished)[ring & ~holes].mean() <= 0.01  # 4% in the JPEG, none in the texture painted
    # Matched exactly, most of each hole stays magenta: the fault this guards.
    code, _ = run(capsys, *common, "--hole-tolerance", "0", "-o", tmp_path / "exact.png")
    assert code == 0 and near_magenta(load_image(tmp_path / "exact.png"))[holes].mean() > 0.5


TOLERANCE_CASES = {
    # pixels (1 x N texels), tolerance, valid texels
    "within the tolerance in every channel": ([[[250, 5, 250], [0, 0, 0], [255, 0, 230], [247, 8, 255]]], 8,
                                              [False, True, True, False]),
    "the rim: next to a hole, within 3 times": ([[[255, 0, 255], [235, 20, 240], [200, 0, 255]]], 8,
                                                [False, False, True]),
    "the rim grows 2 texels at most": ([[[255, 0, 255]] + [[240, 10, 240]] * 3], 8, [False, False, False, True]),
    "near the rim colour but not next to a hole": ([[[235, 20, 240], [0, 0, 0]]], 8, [True, True]),
    "16 bits: the levels scale by 257": (np.array([[[65535, 0, 65535], [65535 - 8 * 257, 0, 65535],
                                                    [65535 - 8 * 257 - 1, 0, 65535 - 26 * 257]]], np.uint16), 8,
                                         [False, False, True]),
}


@pytest.mark.parametrize("pixels, tolerance, valid", TOLERANCE_CASES.values(), ids=TOLERANCE_CASES.keys())
def test_hole_colour_within_a_tolerance_and_its_rim(pixels, tolerance, valid):
    pixels = np.asarray(pixels, np.uint8) if not isinstance(pixels, np.ndarray) else pixels
    prepared = module_input(raster(pixels), None, "t.jpg", None, (255, 0, 255), hole_tolerance=tolerance)
    assert (prepared.mask[0] != 0).tolist() == valid


def test_a_png_texture_matches_the_hole_colour_exactly(tmp_path, capsys):
    """Lossless textures take no tolerance (and no rim): a texel one level
    off is texture, the painted texels alone are holes."""
    pixels, holes = painted_texture(32)
    pixels[0, 0] = (254, 0, 255)
    save_image(tmp_path / "t.png", pixels)
    from vexlume_tools.formats.images import read_image

    prepared = module_input(read_image(tmp_path / "t.png"), None, "t.png", None, (255, 0, 255))
    assert prepared.hole_tolerance == 0
    np.testing.assert_array_equal(prepared.mask != 0, ~holes)


@pytest.mark.parametrize("argv, code, message", [
    (["--hole-tolerance", "8"], 1, "vexlume: error: --hole-tolerance applies to --hole-color: add it"),
    (["--hole-color", "0,0,0", "--hole-tolerance", "256"], 2, "argument --hole-tolerance: must be at most 255, got 256"),
    (["--hole-color", "0,0,0", "--hole-tolerance", "-1"], 2, "argument --hole-tolerance: must be at least 0, got -1"),
])
def test_hole_tolerance_mistakes(tmp_path, capsys, argv, code, message):
    exit_code, err = run(capsys, "inpaint", tmp_path / "m.obj", *argv, "-o", tmp_path / "o.png")
    assert exit_code == code and message in err, err


@pytest.mark.parametrize("text", ["0,0", "0,0,256", "a,b,c", "-1,0,0"])
def test_a_hole_colour_that_is_not_r_g_b_is_a_usage_error(tmp_path, capsys, text):
    assert run(capsys, "inpaint", tmp_path / "m.obj", "--hole-color", text, "-o", tmp_path / "o.png")[0] == 2


# -- nothing to repair: the output is the input's bytes -----------------------------------------

NOTHING_MASKED = {
    "RGB PNG": ("tex.png", lambda: save_png(gradient(seed=6)), [], "no --mask, no --hole-color, no alpha"),
    "JPEG": ("tex.jpg", lambda: jpeg_bytes(gradient(seed=6)), [], "no --mask, no --hole-color, no alpha"),
    "opaque alpha": ("tex.png", lambda: save_png(np.dstack([gradient(seed=6), np.full((8, 8), 9, np.uint8)])), [],
                     "no --mask, no --hole-color, alpha > 0 everywhere"),
    "no texel of the hole colour": ("tex.png", lambda: save_png(gradient(seed=6) | 1), ["--hole-color", "0,0,0"],
                                    "no --mask, no texel has the --hole-color 0,0,0, no alpha"),
}


def save_png(pixels):
    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, format="PNG", compress_level=1)
    return stream.getvalue()


@pytest.mark.parametrize("name, data, options, looked", NOTHING_MASKED.values(), ids=NOTHING_MASKED.keys())
@pytest.mark.parametrize("fill", [[], ["--fill"]])
def test_a_texture_with_nothing_masked_is_copied_with_one_warning(tmp_path, capsys, name, data, options, looked, fill):
    mesh = write(tmp_path / "seam.obj", SEAM_OBJ)
    source = data()
    (tmp_path / name).write_bytes(source)
    out = tmp_path / f"out{os.path.splitext(name)[1]}"
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / name, *options, *fill, "-o", out, "-q")
    assert code == 0
    assert err == (f"vexlume: warning: {mesh}: {name}: no texel is masked ({looked}); "
                   "nothing to repair, the texture is written unchanged\n")
    assert out.read_bytes() == source


def test_a_mask_that_masks_no_texel_under_a_triangle_leaves_the_file_as_it_is(tmp_path, capsys):
    mesh = write(tmp_path / "seam.obj", SEAM_OBJ)
    source = save_png(gradient(seed=7))
    (tmp_path / "tex.png").write_bytes(source)
    mask = np.full((8, 8), 255, np.uint8)
    mask[0, 7] = 0  # far from both triangles: no texel is filled
    save_image(tmp_path / "mask.png", mask)
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                    "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    assert (tmp_path / "out.png").read_bytes() == source


def test_gltf_image_with_nothing_masked_stays_as_it_is(tmp_path, capsys):
    builder = box_glb(gradient(height=16, width=24, seed=8))
    (tmp_path / "box.glb").write_bytes(builder.glb())
    code, err = run(capsys, "inpaint", tmp_path / "box.glb", "-o", tmp_path / "out.glb", "-q")
    assert code == 0 and "no texel is masked" in err
    assert read_glb((tmp_path / "out.glb").read_bytes()) == read_glb((tmp_path / "box.glb").read_bytes())


# -- glTF alphaMode ---------------------------------------------------------------------------


def alpha_box(tmp_path, modes, seed=9):
    """box.glb whose one RGBA image, with an alpha ramp from 0, is used by
    one material per entry of `modes` (None: no alphaMode); returns the RGBA."""
    rgba = gradient(height=16, width=24, channels=4, seed=seed)
    rgba[..., 3] = np.linspace(0, 255, 24).astype(np.uint8)[None, :]
    builder = GltfBuilder()
    positions, uvs, indices, _ = box_arrays()
    position, texcoord = builder.accessor(positions, "VEC3"), builder.accessor(uvs, "VEC2")
    material = builder.texture(rgba)
    for i, mode in enumerate(modes):
        if i:
            builder.doc["materials"].append(json.loads(json.dumps(builder.doc["materials"][material])))
        if mode is not None:
            builder.doc["materials"][-1]["alphaMode"] = mode
    half = len(indices) // 2 if len(modes) > 1 else len(indices)
    for i, part in enumerate([indices[:half], indices[half:]][: len(modes)]):
        builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, builder.accessor(part, "SCALAR", 5123), i)
    (tmp_path / "box.glb").write_bytes(builder.glb())
    return rgba


def output_image(path):
    text, binary = read_glb(path.read_bytes())
    doc = json.loads(text)
    view = doc["bufferViews"][doc["images"][0]["bufferView"]]
    data = binary[view.get("byteOffset", 0) : view.get("byteOffset", 0) + view["byteLength"]]
    return np.asarray(Image.open(io.BytesIO(data)))


@pytest.mark.parametrize("modes", [["BLEND"], ["MASK"], ["OPAQUE", "BLEND"]], ids=["BLEND", "MASK", "OPAQUE and BLEND"])
def test_transparency_alpha_is_never_the_mask_and_is_written_back_unchanged(tmp_path, capsys, modes):
    rgba = alpha_box(tmp_path, modes)
    mask = left_half_mask(24, 16)
    save_image(tmp_path / "mask.png", mask)
    code, err = run(capsys, "inpaint", tmp_path / "box.glb", "--mask", tmp_path / "mask.png", "--fill",
                    "-o", tmp_path / "out.glb")
    assert code == 0
    mode = next(m for m in modes if m != "OPAQUE")
    assert (f"vexlume: note: {tmp_path / 'box.glb'}: albedo.png: its material's alphaMode is {mode}: "
            "the alpha is transparency, not a mask, and is written back unchanged\n") in err
    written = output_image(tmp_path / "out.glb")
    np.testing.assert_array_equal(written[..., 3], rgba[..., 3])
    assert (written[..., :3] != rgba[..., :3]).any()  # the masked right half was filled
    np.testing.assert_array_equal(written[:, :12, :3][mask[:, :12] != 0], rgba[:, :12, :3][mask[:, :12] != 0])


def test_transparency_alpha_alone_masks_nothing(tmp_path, capsys):
    alpha_box(tmp_path, ["BLEND"])
    code, err = run(capsys, "inpaint", tmp_path / "box.glb", "--fill", "-o", tmp_path / "out.glb", "-q")
    assert code == 0
    assert err == (f"vexlume: warning: {tmp_path / 'box.glb'}: albedo.png: no texel is masked (no --mask, "
                   "no --hole-color, the alpha is transparency (alphaMode BLEND)); nothing to repair, "
                   "the texture is written unchanged\n")
    assert read_glb((tmp_path / "out.glb").read_bytes()) == read_glb((tmp_path / "box.glb").read_bytes())


@pytest.mark.parametrize("mode", [None, "OPAQUE"])
def test_opaque_alpha_is_the_mask(tmp_path, capsys, mode):
    rgba = alpha_box(tmp_path, [mode])
    code, err = run(capsys, "inpaint", tmp_path / "box.glb", "--fill", "-o", tmp_path / "out.glb", "-q")
    assert (code, err) == (0, "")
    written = output_image(tmp_path / "out.glb")
    assert (written[..., 3][rgba[..., 3] == 0] == 255).any()  # alpha-0 texels were filled and made opaque


# -- no input is overwritten --------------------------------------------------------------------


def obj_with_texture(tmp_path, texture="tex.png"):
    write(tmp_path / "m.mtl", f"newmtl skin\nmap_Kd {texture}\n")
    alpha = [] if texture.endswith(".jpg") else [left_half_mask()]
    save_image(tmp_path / texture, np.dstack([gradient(seed=10), *alpha]))
    return write(tmp_path / "m.obj", "mtllib m.mtl\nusemtl skin\n" + SEAM_OBJ)


def gltf_asset(tmp_path):
    builder = box_glb(np.dstack([gradient(16, 24, seed=11), np.where(left_half_mask(24, 16) != 0, 255, 0)]).astype(np.uint8),
                      store="tex.png")
    save_image(tmp_path / "tex.png", np.dstack([gradient(16, 24, seed=11),
                                                np.where(left_half_mask(24, 16) != 0, 255, 0)]).astype(np.uint8))
    return builder.gltf(tmp_path, "asset")


def ply_scan(tmp_path):
    (tmp_path / "scan.ply").write_bytes(ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS,
                                                  textures=("tex.png",)))
    save_image(tmp_path / "tex.png", np.dstack([gradient(seed=12), np.where(left_half_mask() != 0, 255, 0)]).astype(np.uint8))
    return tmp_path / "scan.ply"


def hard_link(tmp_path):
    mesh = obj_with_texture(tmp_path)
    os.link(tmp_path / "tex.png", tmp_path / "link.png")
    return mesh


OVERWRITES = {
    # setup(tmp_path) -> mesh, the arguments after the mesh (names relative to tmp_path), the file named in the error
    "--texture as -o": (lambda p: write(p / "m.obj", SEAM_OBJ) and save_image(p / "t.png", gradient(seed=13)),
                        "m.obj", ["--texture", "t.png", "--fill", "-o", "t.png"], "texture"),
    "the material's JPEG": (lambda p: obj_with_texture(p, "tex.jpg"), "m.obj", ["-o", "tex.jpg"], "texture"),
    "a hard link to the texture": (hard_link, "m.obj", ["-o", "link.png"], "texture"),
    "the mask": (lambda p: obj_with_texture(p) and save_image(p / "mask.png", left_half_mask()), "m.obj",
                 ["--mask", "mask.png", "-o", "out.png", "--mask-out", "mask.png"], "mask"),
    "the input .glb": (lambda p: (p / "box.glb").write_bytes(box_glb(gradient(16, 24, 4, seed=14)).glb()), "box.glb",
                       ["-o", "box.glb"], "file"),
    "the input .gltf": (gltf_asset, "asset.gltf", ["-o", "asset.gltf"], "file"),
    "the glTF's image": (gltf_asset, "asset.gltf", ["-o", "tex.png"], "texture"),
    "the PLY's texture": (ply_scan, "scan.ply", ["-o", "tex.png"], "texture"),
    "the PLY itself, by colors": (ply_scan, "scan.ply", ["-o", "scan.ply"], "file"),
}


@pytest.mark.parametrize("setup, mesh, argv, kind", OVERWRITES.values(), ids=OVERWRITES.keys())
def test_no_input_is_ever_overwritten(tmp_path, capsys, setup, mesh, argv, kind):
    setup(tmp_path)
    before = files_of(tmp_path)
    command = "colors" if argv[-1].endswith(".ply") else "inpaint"
    code, err = run(capsys, command, tmp_path / mesh, *[a if a.startswith("-") else tmp_path / a for a in argv])
    assert code == 1
    assert err.startswith(f"vexlume: error: {tmp_path / argv[argv.index('-o') + 1] if kind != 'mask' else tmp_path / 'mask.png'}: "
                          f"would overwrite the input {kind} ")
    assert err.count("\n") == 1
    assert files_of(tmp_path) == before


@pytest.mark.parametrize("suffix", [".bin", ".mtl"])
def test_a_bin_or_mtl_output_is_refused_and_left_alone(tmp_path, capsys, suffix):
    mesh = gltf_asset(tmp_path) if suffix == ".bin" else obj_with_texture(tmp_path)
    target = tmp_path / ("asset.bin" if suffix == ".bin" else "m.mtl")
    before = files_of(tmp_path)
    code, err = run(capsys, "inpaint", mesh, "-o", target)
    assert code == 1 and err.count("\n") == 1
    assert files_of(tmp_path) == before


def test_several_textures_into_their_own_folder_are_refused(tmp_path, capsys, two_jpegs):
    shutil.copy(tmp_path / "textures" / "cloth.jpg", tmp_path / "cloth.jpg")
    save_image(tmp_path / "masks" / "skin_mask.png", left_half_mask())
    save_image(tmp_path / "masks" / "cloth_mask.png", left_half_mask())
    before = files_of(tmp_path)
    code, err = run(capsys, "inpaint", two_jpegs, "--mask", tmp_path / "masks", "-o", tmp_path)
    assert code == 1 and "would overwrite the input texture" in err
    assert files_of(tmp_path) == before


# -- errors and outputs -----------------------------------------------------------------------------


def box_without_texcoords(tmp_path, textured):
    builder = GltfBuilder()
    positions, _, indices, _ = box_arrays()
    material = builder.texture(gradient(16, 24, seed=15)) if textured else None
    builder.primitive({"POSITION": builder.accessor(positions, "VEC3")}, builder.accessor(indices, "SCALAR", 5123), material)
    builder.doc["meshes"][0]["name"] = "Body"
    (tmp_path / "bare.glb").write_bytes(builder.glb())
    return tmp_path / "bare.glb"


@pytest.mark.parametrize("textured, texture", [(False, True), (True, False)], ids=["--texture", "base colour"])
def test_a_primitive_without_texcoord_0_is_named(tmp_path, capsys, textured, texture):
    mesh = box_without_texcoords(tmp_path, textured)
    save_image(tmp_path / "tex.png", gradient(seed=16))
    extra = ["--texture", tmp_path / "tex.png"] if texture else []
    code, err = run(capsys, "inpaint", mesh, *extra, "-o", tmp_path / "out.png")
    assert (code, err) == (1, f"vexlume: error: {mesh}: mesh 'Body' primitive 0 has no TEXCOORD_0: it cannot be textured\n")


def test_with_texture_primitives_without_texcoord_0_are_named_and_skipped(tmp_path, capsys):
    builder = box_glb(gradient(16, 24, seed=22))
    positions, _, indices, _ = box_arrays()
    builder.primitive({"POSITION": builder.accessor(positions, "VEC3")}, builder.accessor(indices, "SCALAR", 5123),
                      mesh=1)
    builder.doc["meshes"][1]["name"] = "Collider"
    (tmp_path / "two.glb").write_bytes(builder.glb())
    save_image(tmp_path / "tex.png", np.dstack([gradient(16, 24, seed=23), left_half_mask(24, 16)]))
    code, err = run(capsys, "inpaint", tmp_path / "two.glb", "--texture", tmp_path / "tex.png", "-o", tmp_path / "o.png",
                    "-q")
    assert (code, err) == (0, f"vexlume: warning: {tmp_path / 'two.glb'}: mesh 'Collider' primitive 0 has no TEXCOORD_0: "
                              "it cannot be textured; its 12 faces were skipped\n")


@pytest.mark.parametrize("wrap, mode", [((10497, 10497), "repeat"), ((33071, 33071), "clamp"), ((33648, 10497), "mirror")])
def test_texture_option_on_gltf_keeps_the_sampler_wrap(tmp_path, capsys, wrap, mode):
    builder = GltfBuilder()
    positions, uvs, indices, _ = box_arrays()
    uvs = uvs * np.float32(1.6) - np.float32(0.3)  # past both edges
    material = builder.texture(gradient(16, 24, seed=17), wrap=wrap)
    builder.primitive({"POSITION": builder.accessor(positions, "VEC3"), "TEXCOORD_0": builder.accessor(uvs, "VEC2")},
                      builder.accessor(indices, "SCALAR", 5123), material)
    (tmp_path / "box.glb").write_bytes(builder.glb())
    save_image(tmp_path / "tex.png", np.dstack([gradient(16, 24, seed=18), left_half_mask(24, 16)]))
    code, err = run(capsys, "inpaint", tmp_path / "box.glb", "--texture", tmp_path / "tex.png", "-o", tmp_path / "own.png")
    assert code == 0 and "UVs outside" not in err  # the samplers say how they wrap
    uv_wrap = "mirror" if mode == "mirror" else mode
    if mode == "mirror":  # per axis: compare with the glTF's own texture read the same way
        builder.doc["images"][0] = {"uri": "tex.png"}
        builder.gltf(tmp_path, "same")
        assert run(capsys, "inpaint", tmp_path / "same.gltf", "-o", tmp_path / "same.png")[0] == 0
    else:
        assert run(capsys, "inpaint", tmp_path / "box.glb", "--texture", tmp_path / "tex.png", "--uv-wrap", uv_wrap,
                   "-o", tmp_path / "same.png", "-q") == (0, "")
    assert (tmp_path / "own.png").read_bytes() == (tmp_path / "same.png").read_bytes()


def test_several_gltf_meshes_with_texture_write_mesh_named_images(tmp_path, capsys):
    for name in ("a", "b"):
        (tmp_path / f"{name}.glb").write_bytes(box_glb(gradient(16, 24, seed=19)).glb())
    save_image(tmp_path / "tex.png", np.dstack([gradient(16, 24, seed=20), left_half_mask(24, 16)]))
    code, err = run(capsys, "inpaint", tmp_path / "a.glb", tmp_path / "b.glb", "--texture", tmp_path / "tex.png",
                    "-o", tmp_path / "out", "-j", "1", "-q")
    assert (code, err) == (0, "")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["a.png", "b.png"]


def test_a_file_name_for_several_textures_writes_the_folder_with_a_note(tmp_path, capsys, two_jpegs):
    for name in ("skin", "cloth"):
        save_image(tmp_path / "masks" / f"{name}_mask.png", left_half_mask())
    code, err = run(capsys, "inpaint", two_jpegs, "--mask", tmp_path / "masks", "-o", tmp_path / "out.png")
    assert code == 0
    assert err == (f"vexlume: note: {two_jpegs}: the mesh has 2 textures: {tmp_path / 'out.png'} names the "
                   f"directory {tmp_path / 'out'}\n")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["cloth.jpg", "skin.jpg"]


def texture_named(tmp_path, name):
    """two.obj whose materials use the textures `name` and plain.png, both there."""
    write(tmp_path / "two.mtl", f"newmtl a\nmap_Kd {name}\nnewmtl b\nmap_Kd plain.png\n")
    for file in (name, "plain.png"):
        save_image(tmp_path / file, np.dstack([gradient(seed=24), left_half_mask()]))
    write(tmp_path / "two.obj", TWO_JPEG_OBJ.replace("scan.mtl", "two.mtl").replace("skin", "a").replace("cloth", "b"))


CONTROL_BYTES = {
    "an .mtl name": ("m.obj", lambda p: write(p / "m.obj", "mtllib evil\x1b[2J.mtl\n" + SEAM_OBJ), "\\x1b[2J"),
    "an output named after a texture": ("two.obj", lambda p: texture_named(p, "tex\x1b[1m.png"), "\\x1b[1m"),
    "a map_Kd name": ("m.obj", lambda p: write(p / "m.mtl", "newmtl a\nmap_Kd tex\x1b]0;x\x07.png\n")
                      and write(p / "m.obj", "mtllib m.mtl\nusemtl a\n" + SEAM_OBJ), "\\x1b]0;x\\x07"),
    "an OBJ token": ("m.obj", lambda p: write(p / "m.obj", "v 0 0 \x1b[31m\n" + SEAM_OBJ), "\\x1b[31m"),
    "a glTF image uri": ("box.gltf", lambda p: gltf_uri(p, "tex\r\x1b[K.png"), "\\r\\x1b[K"),
    "a PLY TextureFile": ("scan.ply", lambda p: (p / "scan.ply").write_bytes(
        ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS, textures=("tex\x1b[5m.png",))), "\\x1b[5m"),
}


def gltf_uri(tmp_path, uri):
    builder = box_glb(gradient(16, 24, seed=21), store=uri)
    builder.gltf(tmp_path, "box")


@pytest.mark.parametrize("mesh, setup, escaped", CONTROL_BYTES.values(), ids=CONTROL_BYTES.keys())
def test_control_bytes_from_files_are_escaped_in_error_lines(tmp_path, capsys, mesh, setup, escaped):
    setup(tmp_path)
    code, err = run(capsys, "inpaint", tmp_path / mesh, "-o", tmp_path)  # into the inputs' folder: refused
    assert code == 1
    assert escaped in err
    assert not any(ord(c) < 32 for c in err[:-1]) and err.endswith("\n")
