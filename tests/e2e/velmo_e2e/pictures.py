"""Reading screenshots (ImageMagick's identify and convert): a picture's size, how many
colours it has, and the colour of one pixel."""
import subprocess


def size_and_colours(path):
    """((width, height), number of distinct colours) of the picture at path."""
    width, height, colours = subprocess.run(["identify", "-format", "%w %h %k", path], capture_output=True,
                                            text=True, check=True).stdout.split()
    return (int(width), int(height)), int(colours)


def pixel(path, x, y):
    """The (red, green, blue) of the pixel at x, y, each 0..255."""
    channel = lambda name: f"%[fx:int(255*p{{{x},{y}}}.{name}+0.5)]"  # noqa: E731
    text = subprocess.run(["convert", path, "-format", " ".join(channel(name) for name in "rgb"), "info:"],
                          capture_output=True, text=True, check=True).stdout
    return tuple(int(value) for value in text.split())


def close_to(found, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(found, expected))
