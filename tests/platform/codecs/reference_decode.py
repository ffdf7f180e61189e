#!/usr/bin/python3
"""Decodes image files with programs independent of Vellumark's decoders.

usage: reference_decode.py OUTDIR FILE...
       reference_decode.py --frames OUTDIR FILE...

For the i-th FILE it writes OUTDIR/i.rgba ("<oracle> <width> <height>\\n"
then width*height RGBA bytes, not premultiplied) or OUTDIR/i.fail (what
went wrong). The first frame or page is decoded. Oracles by kind:
TIFF: tiff2rgba (libtiff's RGBA reader), else ImageMagick for the depths
that reader refuses; BMP: ImageMagick; JPEG: djpeg, else Pillow (CMYK); WebP: dwebp;
AVIF/HEIF: heif-convert; JPEG XL: djxl; everything else: Pillow, else ImageMagick.
With --frames, every frame of each animated file (GIF) is written as
OUTDIR/i_k.rgba by Pillow, which composites frames by their disposal.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def kind(path):
    with open(path, "rb") as f:
        head = f.read(32)
    if head[:4] in (b"II*\0", b"MM\0*", b"II+\0", b"MM\0+"):
        return "tiff"
    if head[:2] == b"BM":
        return "bmp"
    if head[:3] == b"\xff\xd8\xff":
        return "jpeg"
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        return "webp"
    if head[4:8] == b"ftyp":
        return "heif"
    if head[:2] == b"\xff\x0a" or head[:12] == b"\0\0\0\x0cJXL \r\n\x87\n":
        return "jxl"
    return "other"


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def pillow_rgba(path):
    im = Image.open(path)
    im.seek(0)
    if im.mode.startswith("I"):
        # 16-bit grey: scaled to 8 bits, rounded.
        im = im.convert("I").point(lambda v: v * (255 / 65535) + 0.5, "L")
    elif im.mode == "F":
        im = im.point(lambda v: v * 255 + 0.5).convert("L")
    return "pillow", im.convert("RGBA")


def via_program(args, out, path):
    r = run(args)
    if r.returncode != 0 or not os.path.exists(out):
        raise RuntimeError("%s failed: %s" % (args[0], r.stderr.decode(errors="replace").strip()[:200]))
    im = Image.open(out)
    im.load()
    return args[0], im.convert("RGBA")


def imagemagick_rgba(path, tmp):
    size = run(["identify", "-format", "%w %h", path + "[0]"])
    if size.returncode != 0:
        raise RuntimeError("identify failed")
    w, h = (int(v) for v in size.stdout.split()[:2])
    r = run(["convert", path + "[0]", "-depth", "8", "RGBA:-"])
    if r.returncode != 0 or len(r.stdout) != w * h * 4:
        raise RuntimeError("convert failed")
    return "imagemagick", Image.frombytes("RGBA", (w, h), r.stdout)


def reference(path, tmp):
    k = kind(path)
    if k == "tiff":
        try:
            return via_program(["tiff2rgba", "-c", "none", path, tmp + ".tif"], tmp + ".tif", path)
        except Exception:  # refused, or written in a form Pillow does not read (fax fill order)
            return imagemagick_rgba(path, tmp)
    if k == "bmp":
        try:
            return imagemagick_rgba(path, tmp)
        except RuntimeError:
            return pillow_rgba(path)
    if k == "jpeg":
        try:
            return via_program(["djpeg", "-pnm", "-outfile", tmp + ".pnm", path], tmp + ".pnm", path)
        except RuntimeError:
            return pillow_rgba(path)
    if k == "webp":
        return via_program(["dwebp", path, "-png", "-o", tmp + ".png"], tmp + ".png", path)
    if k == "heif":
        return via_program(["heif-convert", path, tmp + ".png"], tmp + ".png", path)
    if k == "jxl":
        return via_program(["djxl", path, tmp + ".png"], tmp + ".png", path)
    try:
        return pillow_rgba(path)
    except Exception:
        return imagemagick_rgba(path, tmp)


def frames(outdir, files):
    for i, path in enumerate(files):
        try:
            im = Image.open(path)
            for k in range(getattr(im, "n_frames", 1)):
                im.seek(k)
                frame = im.convert("RGBA")
                with open(os.path.join(outdir, "%d_%d.rgba" % (i, k)), "wb") as f:
                    f.write(b"pillow %d %d\n" % (frame.width, frame.height))
                    f.write(frame.tobytes())
        except Exception as e:  # a file Pillow refuses has no frames written
            with open(os.path.join(outdir, "%d.fail" % i), "w") as f:
                f.write("%s: %s" % (type(e).__name__, e))


def main():
    if sys.argv[1] == "--frames":
        return frames(sys.argv[2], sys.argv[3:])
    outdir, files = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as scratch:
        for i, path in enumerate(files):
            tmp = os.path.join(scratch, str(i))
            try:
                oracle, im = reference(path, tmp)
                with open(os.path.join(outdir, "%d.rgba" % i), "wb") as f:
                    f.write(b"%s %d %d\n" % (oracle.encode(), im.width, im.height))
                    f.write(im.tobytes())
            except Exception as e:  # any refusal of the oracle is recorded, not raised
                with open(os.path.join(outdir, "%d.fail" % i), "w") as f:
                    f.write("%s: %s" % (type(e).__name__, e))


if __name__ == "__main__":
    main()
