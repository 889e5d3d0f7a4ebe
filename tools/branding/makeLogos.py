#!/usr/bin/env python3
"""Draws the logo of branding/: the square mark (logo.svg: side menu,
about box, window and tray icon). Run by hand after a change:

    python3 tools/branding/makeLogos.py
"""
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Brand colours: the tile runs from blue to teal.
TILE_FROM, TILE_TO = "#2563eb", "#10b8b0"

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


def square():
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    {MARK_DEFS}
  </defs>
  {MARK}
</svg>
"""


if __name__ == "__main__":
    (ROOT / "branding" / "logo.svg").write_text(square())
