"""The command's image codecs and its self-contained .gltf output: JPEG
written back with the input's coding, PNGs decoded exactly, and a .gltf in
another folder that needs nothing outside it."""

import io
import json
import zlib
from pathlib import Path
from urllib.parse import unquote

import numpy as np
import pytest

pytest.importorskip("PIL")
pytest.importorskip("imagecodecs")

from PIL import Image, JpegImagePlugin  # noqa: E402

from fixtures import grid_mesh  # noqa: E402
from gltf_files import GltfBuilder, box_arrays, png_bytes  # noqa: E402
from test_cli import obj_text, run, write  # noqa: E402
from vexlume_tools.formats.images import Raster, decode_image, encode_image  # noqa: E402
from vexlume_tools.formats.pngread import MAX_PROFILE_BYTES, LimitExceeded, decode_png  # noqa: E402


def photo(size=64, seed=3):
    """Smooth colour with fine noise, as a photographed texture has."""
    ramp = np.linspace(0, 1, size)
    rgb = np.stack([np.sin(5 * ramp)[:, None] * np.cos(3 * ramp)[None, :], ramp[:, None] * ramp[None, :],
                    0.5 + 0.4 * np.cos(7 * (ramp[:, None] + ramp[None, :]))], -1)
    rgb += np.random.default_rng(seed).normal(0, 0.03, rgb.shape)
    return np.clip(np.rint(rgb * 127 + 100), 0, 255).astype(np.uint8)


def jpeg_bytes(pixels, **options):
    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, format="JPEG", **options)
    return stream.getvalue()


def coding(data):
    with Image.open(io.BytesIO(data)) as image:
        return JpegImagePlugin.get_sampling(image), image.quantization


@pytest.mark.parametrize("quality, subsampling", [(90, 0), (75, 2), (95, 1), (50, 0)])
def test_jpeg_keeps_the_inputs_subsampling_and_tables(quality, subsampling):
    data = jpeg_bytes(photo(), quality=quality, subsampling=subsampling)
    raster = decode_image(data, "in.jpg")
    assert coding(encode_image(raster, "JPEG")) == coding(data)
    assert coding(data)[0] == subsampling


def test_jpeg_texture_through_the_command_keeps_4_4_4_and_changes_the_valid_texels_little(tmp_path, capsys):
    """One texel masked by a mask image; the rest of the texture is valid and
    comes back within a few levels (measured: at most 3 at q90 4:4:4)."""
    _, _, positions, uvs, faces, _ = grid_mesh(4)
    write(tmp_path / "m.obj", obj_text(positions.tolist(), uvs.tolist(), [[(v + 1, v + 1) for v in f] for f in faces]))
    pixels = photo(32)
    (tmp_path / "t.jpg").write_bytes(jpeg_bytes(pixels, quality=90, subsampling=0))
    mask = np.full((32, 32), 255, np.uint8)
    mask[10, 20] = 0
    Image.fromarray(mask).save(tmp_path / "mask.png")
    code, err = run(capsys, "inpaint", tmp_path / "m.obj", "--texture", tmp_path / "t.jpg",
                    "--mask", tmp_path / "mask.png", "-o", tmp_path / "out.jpg", "-q")
    assert (code, err) == (0, "")
    written = (tmp_path / "out.jpg").read_bytes()
    assert coding(written) == coding((tmp_path / "t.jpg").read_bytes())
    before = decode_image((tmp_path / "t.jpg").read_bytes(), "t.jpg").pixels.astype(int)
    after = decode_image(written, "out.jpg").pixels.astype(int)
    change = np.abs(after - before)[mask != 0]
    assert change.max() <= 4 and change.mean() < 0.5


def test_jpeg_from_another_format_is_quality_95():
    data = encode_image(Raster(photo(), False), "JPEG")
    reference = jpeg_bytes(photo(), quality=95)
    assert coding(data) == coding(reference)


def external_box(folder, normal_uris):
    """The box as a .gltf with its buffer beside it, its base colour in
    textures/ and one unchanged image for each of normal_uris (files of their
    own in the folder), used as the normal map and the occlusion map."""
    rgba = photo(48)
    rgba = np.concatenate([rgba, np.where(np.arange(48)[:, None] % 7 == 0, 0, 255).astype(np.uint8)
                           [:, :, None].repeat(48, 1)], axis=2)
    builder = GltfBuilder()
    positions, uvs, indices, _ = box_arrays()
    position, texcoord = builder.accessor(positions, "VEC3"), builder.accessor(uvs, "VEC2")
    index = builder.accessor(indices, "SCALAR", 5123)
    (folder / "textures").mkdir(parents=True, exist_ok=True)
    (folder / "textures" / "box color.png").write_bytes(png_bytes(rgba))
    material = builder.texture(None, store="textures/box%20color.png", data=b"")
    for slot, uri in zip(("normalTexture", "occlusionTexture"), normal_uris):
        file = folder / unquote(uri)
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_bytes(png_bytes(photo(16, seed=len(builder.doc["images"]))))
        builder.doc["images"].append({"uri": uri})
        builder.doc["textures"].append({"source": len(builder.doc["images"]) - 1})
        builder.doc["materials"][material][slot] = {"index": len(builder.doc["textures"]) - 1}
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, index, material)
    return builder.gltf(folder, "box")


def uris(path):
    doc = json.loads(path.read_text())
    return [entry["uri"] for key in ("buffers", "images") for entry in doc.get(key, []) if "uri" in entry]


@pytest.mark.filterwarnings("ignore:Conversion will leave")  # pygltflib, on reading the buffer in
# (URIs that leave the input's folder are refused: tests/test_cli_outputs.py)
@pytest.mark.parametrize("normal_uris", [["maps/normal%20map.png"], ["shared/normal.png", "detail.png"]])
def test_gltf_output_in_another_folder_holds_everything_it_needs(tmp_path, capsys, normal_uris):
    trimesh = pytest.importorskip("trimesh")
    pygltflib = pytest.importorskip("pygltflib")
    source = external_box(tmp_path / "in", normal_uris)
    output = tmp_path / "out" / "deep" / "fixed.gltf"
    output.parent.mkdir(parents=True)
    # --fill: the stamps alone fill no texel of this box, whose image would then be copied as it is.
    assert run(capsys, "inpaint", source, "--fill", "-o", output, "-q") == (0, "")
    written = uris(output)
    assert all(".." not in unquote(uri) and not Path(unquote(uri)).is_absolute() and "/" not in uri for uri in written)
    assert sorted(p.name for p in output.parent.iterdir()) == sorted(["fixed.gltf", *map(unquote, written)])
    for uri in written[:1] + written[2:]:  # the buffer and the unchanged images, byte for byte
        original = (source.parent / unquote(uris(source)[written.index(uri)])).read_bytes()
        assert (output.parent / unquote(uri)).read_bytes() == original
    assert written[1] == "fixed_box%20color.png"
    moved = tmp_path / "moved"
    output.parent.rename(moved)
    scene = trimesh.load(moved / "fixed.gltf")
    assert sum(len(g.faces) for g in scene.geometry.values()) == 12
    loaded = pygltflib.GLTF2().load(str(moved / "fixed.gltf"))
    loaded.convert_buffers(pygltflib.BufferFormat.DATAURI)  # reads the .bin beside it
    assert len(loaded.images) == 1 + len(normal_uris)


def test_gltf_output_files_of_one_name_are_refused_before_anything_is_written(tmp_path, capsys):
    source = external_box(tmp_path / "in", ["maps/detail.png", "other/detail.png"])
    (tmp_path / "out").mkdir()
    code, err = run(capsys, "inpaint", source, "-o", tmp_path / "out" / "fixed.gltf", "-q")
    assert code == 1 and err.count("\n") == 1
    assert "detail.png would be both a copy of" in err and "rename one of them" in err
    assert list((tmp_path / "out").iterdir()) == []


PNG_FORMS = [(depth, channels, filters) for depth in (8, 16) for channels in (1, 2, 3, 4)
             for filters in ([0], [1], [2], [3], [4], [4, 3, 2, 1, 0])]


@pytest.mark.parametrize("depth, channels, filters", PNG_FORMS)
def test_png_decode_gives_the_samples_of_every_simple_form(tmp_path, depth, channels, filters):
    """Noise and ramps in each row filter, written byte by byte here, read
    back by the package's reader and by the tests' own decoder."""
    from test_assets import png_bytes
    from test_cli import read_png16

    dtype = np.uint8 if depth == 8 else np.uint16
    top = np.iinfo(dtype).max
    rng = np.random.default_rng(depth * 10 + channels)
    shape = (9, 7, channels)
    ramp = np.linspace(0, top, np.prod(shape)).reshape(shape)
    pixels = np.where(np.arange(9)[:, None, None] % 2, ramp, rng.integers(0, top + 1, shape)).astype(dtype)
    data = png_bytes(pixels, filters, chunks=[(b"iCCP", b"p\0\0" + zlib.compress(b"profile"))])
    decoded, icc = decode_png(data)
    assert decoded.dtype == dtype and decoded.shape == shape and icc == b"profile"
    np.testing.assert_array_equal(decoded, pixels)
    (tmp_path / "x.png").write_bytes(data)
    np.testing.assert_array_equal(read_png16(tmp_path / "x.png")[1], decoded)


def test_png_limits_hold_before_any_pixel_is_decoded(monkeypatch):
    import imagecodecs

    def refuse(data):
        raise AssertionError("decoded")

    monkeypatch.setattr(imagecodecs, "png_decode", refuse)
    from test_assets import png_bytes

    data = png_bytes(np.zeros((20, 10, 3), np.uint8), [0])
    with pytest.raises(LimitExceeded, match="20 pixels"):
        decode_png(data, max_pixels=199)
    huge = zlib.compress(bytes(MAX_PROFILE_BYTES + 1))
    with pytest.raises(LimitExceeded, match="ICC profile"):
        decode_png(png_bytes(np.zeros((2, 2, 3), np.uint8), [0], chunks=[(b"iCCP", b"p\0\0" + huge)]))


def test_gltf_output_refuses_a_missing_file_it_would_need(tmp_path, capsys):
    source = external_box(tmp_path / "in", ["maps/normal.png"])
    (tmp_path / "in" / "maps" / "normal.png").unlink()
    (tmp_path / "out").mkdir()
    code, err = run(capsys, "inpaint", source, "-o", tmp_path / "out" / "fixed.gltf", "-q")
    assert (code, err.count("\n")) == (1, 1) and "normal.png is not there to be copied beside the output" in err
    assert list((tmp_path / "out").iterdir()) == []


def test_gltf_output_in_the_inputs_folder_keeps_its_inner_uris(tmp_path, capsys):
    source = external_box(tmp_path, ["maps/normal.png"])
    assert run(capsys, "inpaint", source, "--fill", "-o", tmp_path / "fixed.gltf", "-q") == (0, "")
    assert uris(tmp_path / "fixed.gltf") == ["box.bin", "fixed_box%20color.png", "maps/normal.png"]
    assert not (tmp_path / "normal.png").exists()


def test_jpeg_in_a_glb_is_written_back_with_its_coding(tmp_path, capsys):
    from gltf_files import read_glb

    data = jpeg_bytes(photo(48), quality=85, subsampling=0)
    builder = GltfBuilder()
    positions, uvs, indices, _ = box_arrays()
    position, texcoord = builder.accessor(positions, "VEC3"), builder.accessor(uvs, "VEC2")
    material = builder.texture(None, mime="image/jpeg", data=data)
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, builder.accessor(indices, "SCALAR", 5123), material)
    (tmp_path / "box.glb").write_bytes(builder.glb())
    # Every seventh row masked, so that the image changes and is encoded again.
    mask = np.where(np.arange(48)[:, None] % 7 == 0, 0, 255).astype(np.uint8).repeat(48, 1)
    (tmp_path / "mask.png").write_bytes(png_bytes(mask))
    assert run(capsys, "inpaint", tmp_path / "box.glb", "--mask", tmp_path / "mask.png", "--fill",
               "-o", tmp_path / "out.glb", "-q") == (0, "")
    text, binary = read_glb((tmp_path / "out.glb").read_bytes())
    view = json.loads(text)["bufferViews"][json.loads(text)["images"][0]["bufferView"]]
    written = binary[view.get("byteOffset", 0) : view.get("byteOffset", 0) + view["byteLength"]]
    assert coding(written) == coding(data)


def test_a_large_texture_costs_the_module_arrays_and_little_more(tmp_path):
    # The command held the module's float32 input beside its output while the
    # output became samples and a PNG: 56 bytes a texel of 16-bit RGB at the
    # peak, where the module's arrays in and out take 26 and the decoded
    # samples 6. Measured in a child, without transparent huge pages, less
    # the same command's peak on an 8 x 8 texture.
    import os
    import subprocess
    import sys

    sys.path.insert(0, str(Path(__file__).parents[1] / "bench"))
    from command_memory import MESH, _small_pages, write_texture

    (tmp_path / "m.obj").write_text(MESH)
    side = 2048

    def peak(texture):
        argv = [sys.executable, "-m", "vexlume_tools.command.main", "inpaint", str(tmp_path / "m.obj"), "--texture",
                str(texture), "--fill", "-q", "--hole-color", "0,0,0", "-o", str(tmp_path / "out.png")]
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=_small_pages)
        stderr = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, stderr
        return usage.ru_maxrss * 1024

    write_texture(tmp_path / "small.png", 8, 3, 16)
    write_texture(tmp_path / "large.png", side, 3, 16)
    per_texel = (peak(tmp_path / "large.png") - peak(tmp_path / "small.png")) / side**2
    assert per_texel < 26 + 6 + 10
