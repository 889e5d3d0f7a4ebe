#!/usr/bin/env python3
"""Draws the logos of branding/: the square mark (logo.svg: about box,
window and tray icon) and the wide lockup of mark and name
(logo-wordmark.svg: the side menu's logo box, 1851 by 598). The name is
set in the bundled Inter and stored as outlines, so the pictures need no
font. Run by hand after a change; needs fontTools (Debian python3-fonttools):

    /usr/bin/python3 tools/branding/makeLogos.py
"""
import re
from pathlib import Path

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

ROOT = Path(__file__).resolve().parents[2]

# Brand colours: the tile runs from blue to teal; the name reads on the
# light and the dark menu alike.
TILE_FROM, TILE_TO = "#2563eb", "#10b8b0"
NAME_COLOUR, SUFFIX_COLOUR = "#3374ea", "#14a9b6"

MARK_DEFS = f"""<linearGradient id="tile" x1="0" y1="0" x2="256" y2="256" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{TILE_FROM}"/>
      <stop offset="1" stop-color="{TILE_TO}"/>
    </linearGradient>
    <linearGradient id="sheen" x1="0" y1="0" x2="0" y2="256" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.22"/>
      <stop offset="0.55" stop-color="#ffffff" stop-opacity="0"/>
    </linearGradient>"""

# A rounded tile with an N drawn as one route between two nodes.
MARK = """<rect x="8" y="8" width="240" height="240" rx="60" fill="url(#tile)"/>
    <rect x="8" y="8" width="240" height="240" rx="60" fill="url(#sheen)"/>
    <path d="M84 172 V84 L172 172 V84" fill="none" stroke="#ffffff" stroke-width="24" stroke-linecap="round" stroke-linejoin="round"/>
    <circle cx="84" cy="176" r="21" fill="#ffffff"/>
    <circle cx="172" cy="80" r="21" fill="#ffffff"/>"""


def outline(font_file, text, x, baseline, scale, tracking=0.0):
    """The text as one SVG path and the x where it ends."""
    font = TTFont(ROOT / "fonts" / font_file)
    cmap, glyphs, metrics = font.getBestCmap(), font.getGlyphSet(), font["hmtx"]
    pen = SVGPathPen(glyphs)
    cursor = x
    for character in text:
        name = cmap[ord(character)]
        glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, cursor, baseline)))
        cursor += metrics[name][0] * scale + tracking
    return re.sub(r"(\d+\.\d)\d+", r"\1", pen.getCommands()), cursor


def square():
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    {MARK_DEFS}
  </defs>
  {MARK}
</svg>
"""


def wordmark():
    width, height = 1851, 598
    tile = 540
    scale = 0.0785  # font units to the lockup's units
    baseline = height / 2 + 2048 * scale / 2  # Inter's cap height is 2048 units
    name, end = outline("Inter-Bold.otf", "Nuvrel", tile + 96, baseline, scale, tracking=-4)
    suffix, end = outline("Inter-Regular.otf", "VPN", end + 653 * scale, baseline, scale, tracking=6)
    assert end <= width, "the name runs past the lockup"
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="0 0 {width} {height}">
  <defs>
    {MARK_DEFS}
  </defs>
  <g transform="translate(0 {(height - tile) / 2:.1f}) scale({tile / 256:.5f})">
    {MARK}
  </g>
  <path fill="{NAME_COLOUR}" d="{name}"/>
  <path fill="{SUFFIX_COLOUR}" d="{suffix}"/>
</svg>
"""


if __name__ == "__main__":
    (ROOT / "branding" / "logo.svg").write_text(square())
    (ROOT / "branding" / "logo-wordmark.svg").write_text(wordmark())
