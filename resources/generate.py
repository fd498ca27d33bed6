#!/usr/bin/python3
"""Draws every picture the program embeds, and the desktop icon.

Run it from anywhere after changing a drawing; the PNGs it writes are committed, so the build
needs no drawing tool. Needs Pillow (Debian: python3-pil).

Pictures in this folder are embedded under their file name in upper case; the icons in
icons/ are for the desktop only.
"""
import math
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "icons")

# The tile colours of the main window's tool bar.
BLUE = (0x1B, 0xA1, 0xE2)
GREEN = (0x8C, 0xBF, 0x26)
RED = (0xE5, 0x14, 0x00)
ORANGE = (0xF0, 0x96, 0x09)
WHITE = (255, 255, 255, 255)

SS = 8  # supersampling factor of the line drawings


class Sketch:
    """A drawing in target-pixel coordinates on a supersampled canvas."""

    def __init__(self, width, height, ground=(0, 0, 0, 0), scale=SS):
        self.width, self.height, self.s = width, height, scale
        self.image = Image.new("RGBA", (width * scale, height * scale), ground)
        self.draw = ImageDraw.Draw(self.image)

    def p(self, points):
        return [(x * self.s, y * self.s) for x, y in points]

    def box(self, x0, y0, x1, y1):
        return [x0 * self.s, y0 * self.s, x1 * self.s, y1 * self.s]

    def lines(self, points, width, colour=WHITE, closed=False):
        pts = list(points) + ([points[0]] if closed else [])
        w = round(width * self.s)
        self.draw.line(self.p(pts), fill=colour, width=w, joint="curve")
        for x, y in (pts if not closed else pts[:-1]):  # round caps
            self.disc(x, y, width / 2, colour)

    def disc(self, x, y, r, colour=WHITE):
        self.draw.ellipse(self.box(x - r, y - r, x + r, y + r), fill=colour)

    def ring(self, x, y, r, width, colour=WHITE):
        self.draw.ellipse(self.box(x - r, y - r, x + r, y + r), outline=colour, width=round(width * self.s))

    def polygon(self, points, colour=WHITE):
        self.draw.polygon(self.p(points), fill=colour)

    def rounded(self, x0, y0, x1, y1, radius, fill=None, outline=None, width=0):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=radius * self.s, fill=fill,
                                    outline=outline, width=round(width * self.s))

    def arc(self, x, y, r, start, end, width, colour=WHITE):
        self.draw.arc(self.box(x - r, y - r, x + r, y + r), start, end, fill=colour, width=round(width * self.s))

    def result(self):
        return self.image.resize((self.width, self.height), Image.BOX)


def arrow_head(sketch, tip, direction, size, colour=WHITE):
    """A filled triangle pointing along direction (degrees, 0 = right, 90 = down)."""
    a = math.radians(direction)
    back = (tip[0] - size * math.cos(a), tip[1] - size * math.sin(a))
    side = (-math.sin(a) * size * 0.62, math.cos(a) * size * 0.62)
    sketch.polygon([tip, (back[0] + side[0], back[1] + side[1]), (back[0] - side[0], back[1] - side[1])], colour)


# Tool-bar glyphs: 60 × 60, white line drawings on transparent, kept in the upper part of the
# tile because the caption runs along its bottom edge. One stroke width for all.
STROKE = 3.2


def glyph_open(s):
    # An open folder: the back with its tab, the front flap tilted forward.
    s.lines([(42, 21), (42, 17), (28, 17), (25, 13.5), (16, 13.5), (16, 35)], STROKE)
    s.lines([(16, 35), (21, 22.5), (46.5, 22.5), (41.5, 35)], STROKE, closed=True)


def glyph_update(s):
    # Two arrows chasing each other round a circle.
    cx, cy, r = 30, 24, 11
    s.arc(cx, cy, r, 200, 330, STROKE)
    s.arc(cx, cy, r, 20, 150, STROKE)
    for angle in (330, 150):
        a = math.radians(angle)
        tip = (cx + r * math.cos(a), cy + r * math.sin(a))
        # The head sits just past the arc's end, pointing along its clockwise course.
        arrow_head(s, (tip[0] - 3.6 * math.sin(a), tip[1] + 3.6 * math.cos(a)), angle + 90, 8)


def glyph_save(s):
    # An arrow going down into a tray.
    s.lines([(30, 10), (30, 28)], STROKE)
    arrow_head(s, (30, 32), 90, 9)
    s.lines([(16, 27), (16, 37), (44, 37), (44, 27)], STROKE)


def glyph_encode(s):
    # A film frame with a play triangle: the MP4 being made.
    s.rounded(15, 12, 45, 37, 3, outline=WHITE, width=STROKE)
    s.polygon([(26, 18), (26, 31), (37, 24.5)])


def glyph_cancel(s):
    s.ring(30, 24, 12.5, STROKE)
    s.lines([(25, 19), (35, 29)], STROKE)
    s.lines([(35, 19), (25, 29)], STROKE)


def glyph_about(s):
    s.ring(30, 24, 12.5, STROKE)
    s.disc(30, 17.6, 2.1)
    s.lines([(30, 22.5), (30, 30.5)], STROKE + 0.4)


def check_mark(s, k):
    # k: 1 for the 60-pixel tile, 1.5 for the 90-pixel one.
    s.lines([(18.5 * k, 24.5 * k), (26.5 * k, 32.5 * k), (42 * k, 15 * k)], 4.6 * k)


def tool_glyphs():
    out = {}
    for name, draw in (("TOOLOPEN", glyph_open), ("TOOLUPDATE", glyph_update), ("TOOLSAVE", glyph_save),
                       ("TOOLENCODE", glyph_encode), ("TOOLCANCEL", glyph_cancel), ("TOOLABOUT", glyph_about)):
        s = Sketch(60, 60)
        draw(s)
        out[name] = s.result()
    small = Sketch(60, 60)
    check_mark(small, 1)
    out["FBCHECKEDS"] = small.result()
    large = Sketch(90, 90)
    check_mark(large, 1.5)
    out["FBCHECKEDL"] = large.result()
    # The buttons' common picture: nothing, so a tile without its own glyph stays one flat colour.
    out["TOOLBACKGROUND"] = Image.new("RGBA", (60, 60), (0, 0, 0, 0))
    return out


def warning():
    s = Sketch(40, 40)
    s.draw.polygon(s.p([(20, 3.5), (37.5, 35), (2.5, 35)]), fill=ORANGE + (255,))
    # Soften the corners with discs on the vertices.
    for x, y in ((20, 5.2), (36.2, 34.2), (3.8, 34.2)):
        s.disc(x, y, 1.6, ORANGE + (255,))
    ink = (40, 30, 20, 255)
    s.lines([(20, 14), (20, 24.5)], 4.2, ink)
    s.disc(20, 30, 2.4, ink)
    return s.result()


def logo_drawing(s, size, detail=True):
    """The program's mark: a blue tile holding a film frame with a beamed note in it."""
    k = size / 128
    s.rounded(4 * k, 4 * k, 124 * k, 124 * k, 24 * k, fill=BLUE + (255,))
    if detail:
        # Film frame with sprocket holes along its top and bottom edges.
        s.rounded(20 * k, 28 * k, 108 * k, 100 * k, 8 * k, outline=WHITE, width=6 * k)
        for i in range(6):
            x = 31 * k + i * 13.4 * k
            s.rounded(x, 33.5 * k, x + 6.5 * k, 39.5 * k, 1.2 * k, fill=WHITE)
            s.rounded(x, 88.5 * k, x + 6.5 * k, 94.5 * k, 1.2 * k, fill=WHITE)
        note_k, ox, oy = k, 0, 0
    else:
        note_k, ox, oy = k * 1.45, -28 * k, -30 * k
    # Two eighth notes joined by a beam.
    n = note_k

    def at(x, y):
        return (ox + x * n, oy + y * n)

    s.draw.ellipse(s.box(*at(45, 69), *at(59, 79)), fill=WHITE)
    s.draw.ellipse(s.box(*at(69, 65), *at(83, 75)), fill=WHITE)
    s.polygon([at(55, 47), at(59, 47), at(59, 74), at(55, 74)])
    s.polygon([at(79, 43), at(83, 43), at(83, 70), at(79, 70)])
    s.polygon([at(55, 47), at(83, 43), at(83, 51), at(55, 55)])


def logo(size, detail=True):
    s = Sketch(size, size)
    logo_drawing(s, size, detail)
    return s.result()


def logo_svg():
    """The same mark as a scalable icon for the desktop."""
    holes = []
    for i in range(6):
        x = 31 + i * 13.4
        for y in (33.5, 88.5):
            holes.append(f'<rect x="{x:.1f}" y="{y}" width="6.5" height="6" rx="1.2" fill="#fff"/>')
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <title>SONIMAGE</title>
  <rect x="4" y="4" width="120" height="120" rx="24" fill="#1ba1e2"/>
  <rect x="23" y="31" width="82" height="66" rx="6" fill="none" stroke="#fff" stroke-width="6"/>
  {chr(10).join('  ' + h for h in holes).strip()}
  <ellipse cx="52" cy="74" rx="7" ry="5" fill="#fff"/>
  <ellipse cx="76" cy="70" rx="7" ry="5" fill="#fff"/>
  <rect x="55" y="47" width="4" height="27" fill="#fff"/>
  <rect x="79" y="43" width="4" height="27" fill="#fff"/>
  <polygon points="55,47 83,43 83,51 55,55" fill="#fff"/>
</svg>
"""


# Banners: the 64 × 64 tile of each of the banner's tips, a white sign on the tip's colour. The
# window draws the tip's words beside it at run time, from the same tables as its lists and
# the command line's usage, so the words cannot fall behind the program.


def sign_drop(s):
    # A page dropping into a tray.
    s.rounded(24, 10, 40, 30, 2, outline=WHITE, width=3)
    s.lines([(32, 30), (32, 42)], 3)
    arrow_head(s, (32, 46), 90, 8)
    s.lines([(18, 42), (18, 52), (46, 52), (46, 42)], 3)


def sign_log(s):
    s.rounded(15, 12, 49, 52, 3, outline=WHITE, width=3)
    for y, x1 in ((22, 42), (29, 38), (36, 42), (43, 34)):
        s.lines([(22, y), (x1, y)], 3)


def sign_sizes(s):
    # Four nested frames of falling size, anchored at the bottom left.
    for w in (44, 33, 22, 11):
        h = w * 9 / 16
        s.draw.rectangle(s.box(10, 45 - h, 10 + w, 45), outline=WHITE, width=round(2.6 * SS))


def sign_terminal(s):
    s.rounded(12, 14, 52, 50, 3, outline=WHITE, width=3)
    s.lines([(20, 25), (27, 31), (20, 37)], 3)
    s.lines([(31, 40), (42, 40)], 3)


# In the order of the window's tips (src/app/window/Banner.cpp).
BANNERS = [(BLUE, sign_drop), (GREEN, sign_log), (ORANGE, sign_sizes), (RED, sign_terminal)]


def banner(colour, sign):
    tile = Sketch(64, 64, colour + (255,))
    sign(tile)
    return tile.result()


def save(image, path):
    image.save(path, optimize=True)
    print(f"{os.path.relpath(path, HERE)}: {image.size[0]}x{image.size[1]}")


def main():
    for name, image in tool_glyphs().items():
        save(image, os.path.join(HERE, name + ".png"))
    for i, (colour, sign) in enumerate(BANNERS):
        save(banner(colour, sign), os.path.join(HERE, f"BANNER{i}.png"))
    save(logo(128), os.path.join(HERE, "LOGO.png"))
    save(warning(), os.path.join(HERE, "WARNING.png"))
    os.makedirs(ICONS, exist_ok=True)
    with open(os.path.join(ICONS, "sonimage.svg"), "w", encoding="utf-8") as f:
        f.write(logo_svg())
    for size in (16, 24, 32, 48, 64, 128, 256):
        save(logo(size, detail=size >= 32), os.path.join(ICONS, f"sonimage-{size}.png"))


if __name__ == "__main__":
    main()
