#!/usr/bin/python3
"""Side-by-side comparison of metafile renderings: each WMF/EMF file under a
folder is drawn by Vellumark's player (vellumark-metafile-render) and by
LibreOffice (headless, through its UNO interface; a separate program used as
an independent reference), at the same pixel size. For every file the output
folder gets both PNGs and a difference figure (reference | Vellumark | ink in
both black, only in the reference red, only in Vellumark blue), and
summary.tsv lists the ink overlap per file.

Run through scripts/compare-metafiles.sh, which installs what this needs.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

INK_THRESHOLD = 48  # a channel this far from white (composited) is ink


def start_office(profile):
    """Starts soffice listening on a private pipe; answers (process, desktop)."""
    import uno  # noqa: E402 (only with Debian's python3-uno)

    pipe = "vellumark_compare_%d" % os.getpid()
    process = subprocess.Popen(
        [
            "soffice",
            "-env:UserInstallation=" + pathlib.Path(profile).as_uri(),
            "--headless",
            "--invisible",
            "--norestore",
            "--nologo",
            "--accept=pipe,name=%s;urp;" % pipe,
        ],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.time() + 60
    while True:
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            if time.time() > deadline or process.poll() is not None:
                process.kill()
                raise SystemExit("soffice did not start")
            time.sleep(0.5)
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    return process, context, desktop


def stop_office(process, desktop):
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def prop(name, value):
    from com.sun.star.beans import PropertyValue

    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def render_office(context, desktop, source, target, width, height):
    """Exports the metafile's graphic (not the page it sits on) as a PNG."""
    import uno

    document = desktop.loadComponentFromURL(pathlib.Path(source).resolve().as_uri(), "_blank", 0, (prop("Hidden", True),))
    if document is None:
        return False
    try:
        page = document.DrawPages.getByIndex(0)
        if page.Count < 1:
            return False
        exporter = context.ServiceManager.createInstanceWithContext("com.sun.star.drawing.GraphicExportFilter", context)
        exporter.setSourceDocument(page.getByIndex(0))
        data = uno.Any(
            "[]com.sun.star.beans.PropertyValue",
            (prop("PixelWidth", width), prop("PixelHeight", height), prop("Translucent", True)),
        )
        exporter.filter(
            (
                prop("URL", pathlib.Path(target).resolve().as_uri()),
                prop("MediaType", "image/png"),
                prop("FilterData", data),
            )
        )
        return os.path.exists(target)
    finally:
        document.close(True)


def on_white(path, size=None):
    image = Image.open(path).convert("RGBA")
    if size and image.size != size:
        image = image.resize(size, Image.BILINEAR)
    white = Image.new("RGBA", image.size, (255, 255, 255, 255))
    return numpy.asarray(Image.alpha_composite(white, image).convert("RGB"), dtype=numpy.int16)


def ink(pixels):
    return (255 - pixels).max(axis=2) > INK_THRESHOLD


def compare(reference_png, ours_png, figure_png):
    ours = on_white(ours_png)
    size = (ours.shape[1], ours.shape[0])
    theirs = on_white(reference_png, size)
    a, b = ink(theirs), ink(ours)
    both, union = numpy.logical_and(a, b).sum(), numpy.logical_or(a, b).sum()
    overlap = both / union if union else 1.0
    mean_difference = float(numpy.abs(theirs - ours).mean())
    diff = numpy.full(ours.shape, 255, dtype=numpy.uint8)
    diff[a & b] = (0, 0, 0)
    diff[a & ~b] = (220, 0, 0)
    diff[~a & b] = (0, 0, 220)
    gap = numpy.full((ours.shape[0], 8, 3), 128, dtype=numpy.uint8)
    row = numpy.concatenate([theirs.astype(numpy.uint8), gap, ours.astype(numpy.uint8), gap, diff], axis=1)
    Image.fromarray(row).save(figure_png)
    return overlap, int(a.sum()), int(b.sum()), mean_difference


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("samples", help="folder searched for .wmf and .emf files")
    parser.add_argument("out", help="folder for the renderings, figures and summary.tsv")
    parser.add_argument("--render", required=True, help="path of vellumark-metafile-render")
    parser.add_argument("--max", type=int, default=800, help="longest side of the renderings in pixels")
    args = parser.parse_args()

    samples = pathlib.Path(args.samples)
    files = sorted(p for p in samples.rglob("*") if p.suffix.lower() in (".wmf", ".emf") and p.is_file())
    if not files:
        raise SystemExit("no metafiles under %s" % samples)
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="vellumark-office-")
    process, context, desktop = start_office(profile)
    rows = []
    try:
        for path in files:
            name = str(path.relative_to(samples)).replace("/", "_")
            ours, theirs, figure = out / (name + ".vellumark.png"), out / (name + ".libreoffice.png"), out / (name + ".diff.png")
            drawn = subprocess.run([args.render, "--max", str(args.max), str(path), str(ours)], capture_output=True, text=True)
            if drawn.returncode != 0:
                rows.append((name, "not drawn by Vellumark: " + drawn.stderr.strip(), "", "", "", ""))
                continue
            width, height = Image.open(ours).size
            try:
                rendered = render_office(context, desktop, path, theirs, width, height)
            except Exception as error:  # a file LibreOffice cannot open
                rendered, reason = False, str(error).splitlines()[0] if str(error) else type(error).__name__
            else:
                reason = "no graphic"
            if not rendered:
                rows.append((name, "not drawn by LibreOffice: " + reason, "", "", "", ""))
                continue
            overlap, reference_ink, our_ink, mean = compare(theirs, ours, figure)
            rows.append((name, "compared", "%.3f" % overlap, str(reference_ink), str(our_ink), "%.1f" % mean))
    finally:
        stop_office(process, desktop)
        shutil.rmtree(profile, ignore_errors=True)

    with open(out / "summary.tsv", "w") as summary:
        summary.write("# file\tresult\tink overlap\treference ink\tvellumark ink\tmean difference\n")
        for row in rows:
            summary.write("\t".join(row) + "\n")
    width = max(len(r[0]) for r in rows)
    for r in rows:
        print("%-*s  %s" % (width, r[0], ("overlap %s (ink %s / %s, mean difference %s)" % r[2:]) if r[2] else r[1]))
    print("figures and summary.tsv in %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
