"""The command's image codecs and its self-contained .gltf output: JPEG
written back with the input's coding, PNGs decoded exactly, and a .gltf in
another folder that needs nothing outside it."""

import io

import numpy as np
import pytest

pytest.importorskip("PIL")
pytest.importorskip("imagecodecs")

from PIL import Image, JpegImagePlugin  # noqa: E402

from fixtures import grid_mesh  # noqa: E402
from test_cli import obj_text, run, write  # noqa: E402
from vexlume_tools.images import Raster, decode_image, encode_image  # noqa: E402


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
