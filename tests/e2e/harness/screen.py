"""What is on the screen, from a screenshot taken with ImageMagick's `import`."""

import os

from .proc import run


def grab(path, x, y, width, height):
    """A screenshot of one rectangle of the screen, saved as PNG; returns the path."""
    run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path], timeout=15)
    return path


def share_of_colour(path, rgb, tolerance=8):
    """The share of the picture's pixels within `tolerance` of the colour `rgb`."""
    text = run(["convert", path, "-depth", "8", "txt:-"], timeout=15).decode()
    total = near = 0
    for line in text.splitlines()[1:]:
        try:
            values = line.split("(", 1)[1].split(")", 1)[0].split(",")
            pixel = [float(v) for v in values[:3]]
        except (IndexError, ValueError):
            continue
        total += 1
        if all(abs(p - c) <= tolerance for p, c in zip(pixel, rgb)):
            near += 1
    return near / total if total else 0.0


def screenshot(path):
    run(["import", "-window", "root", path], timeout=15)
    return path if os.path.exists(path) else None
