#!/usr/bin/python3
"""Writes FontWidths.h, the advance widths of the writer's built-in font metrics.

The widths come from metric-compatible fonts shipped by Debian:
  fonts-liberation 1.07  Liberation Sans / Serif / Mono  for Arial, Times New Roman, Courier New
  fonts-urw-base35       Standard Symbols PS             for Symbol
(Liberation 2.x differs at code 183, so only the 1.07 files will do.)

Codes are Windows-1252 for the three text families and the Symbol font's own codes
for Symbol. Codes without a printable character get fixed widths, and the values
listed in FIXED below are forced over whatever a font says (the generator prints
every place where it had to).

Run:  /usr/bin/python3 pdf/metrics/gen_font_widths.py [output]   (needs python3-fonttools)
"""
import math
import os
import sys

from fontTools import t1Lib
from fontTools.pens.basePen import NullPen
from fontTools.ttLib import TTFont

LIBERATION = "/usr/share/fonts/truetype/liberation/"
SYMBOL_T1 = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1"

# Windows-1252 leaves these codes without a character.
UNASSIGNED = (127, 129, 141, 143, 144, 157)
# Symbol codes that carry no glyph of their own in the metric set.
SYMBOL_FIXED_600 = [30, 31] + list(range(127, 161)) + [240, 255]

CODES = (30, 32, 39, 48, 64, 65, 73, 77, 87, 97, 105, 109, 127, 128, 160, 169, 215, 255)
# Fixed entries per list, in the order of CODES (None: below the list's first code).
FIXED = {
    "Arial":                 (None, 278, 191, 556, 1015, 667, 278, 833, 944, 556, 222, 833, 750, 556, 278, 737, 584, 500),
    "ArialBold":             (None, 278, 238, 556, 975, 722, 278, 833, 944, 556, 278, 889, 750, 556, 278, 737, 584, 556),
    "TimesNewRoman":         (None, 250, 180, 500, 921, 722, 333, 889, 944, 444, 278, 778, 778, 500, 250, 760, 564, 500),
    "TimesNewRomanBold":     (None, 250, 278, 500, 930, 722, 389, 944, 1000, 500, 278, 833, 778, 500, 250, 747, 570, 500),
    "TimesNewRomanItalic":   (None, 250, 214, 500, 920, 611, 333, 833, 833, 500, 278, 722, 778, 500, 250, 760, 675, 444),
    "TimesNewRomanBoldItalic": (None, 250, 278, 500, 832, 667, 389, 889, 889, 500, 278, 778, 778, 500, 250, 747, 570, 444),
    "CourierNew":            (None,) + (600,) * 17,
    "Symbol":                (600, 250, 439, 500, 549, 722, 333, 889, 768, 631, 329, 576, 600, 600, 600, 753, 250, 600),
}

# list name, font file, width of the unassigned codes
TRUETYPE = [
    ("Arial", "LiberationSans-Regular.ttf", 750),
    ("ArialBold", "LiberationSans-Bold.ttf", 750),
    ("TimesNewRoman", "LiberationSerif-Regular.ttf", 778),
    ("TimesNewRomanBold", "LiberationSerif-Bold.ttf", 778),
    ("TimesNewRomanItalic", "LiberationSerif-Italic.ttf", 778),
    ("TimesNewRomanBoldItalic", "LiberationSerif-BoldItalic.ttf", 778),
    ("CourierNew", "LiberationMono-Regular.ttf", 600),
]
# Styles that share a list must really agree; checked, not assumed.
SAME_AS = [("Arial", "LiberationSans-Italic.ttf"), ("ArialBold", "LiberationSans-BoldItalic.ttf"),
           ("CourierNew", "LiberationMono-Bold.ttf"), ("CourierNew", "LiberationMono-Italic.ttf"),
           ("CourierNew", "LiberationMono-BoldItalic.ttf")]


def to_thousandths(advance, units_per_em):
    return int(math.floor(advance * 1000.0 / units_per_em + 0.5))


def truetype_widths(file_name, unassigned_width):
    font = TTFont(LIBERATION + file_name)
    upm = font["head"].unitsPerEm
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    widths = {}
    for code in range(32, 256):
        if code in UNASSIGNED:
            widths[code] = unassigned_width
            continue
        glyph = cmap.get(ord(bytes([code]).decode("cp1252")))
        if glyph is None:
            sys.exit(f"{file_name}: no glyph for code {code}")
        widths[code] = to_thousandths(hmtx[glyph][0], upm)
    return widths


def symbol_widths():
    font = t1Lib.T1Font(SYMBOL_T1)
    font.parse()
    encoding = font.font["Encoding"]
    scale = font.font["FontMatrix"][0] * 1000.0
    charstrings = font.font["CharStrings"]
    widths = {}
    for code in range(30, 256):
        if code in SYMBOL_FIXED_600:
            widths[code] = 600
            continue
        name = encoding[code]
        if name == ".notdef":
            sys.exit(f"Symbol: no glyph for code {code}")
        glyph = charstrings[name]
        glyph.draw(NullPen())
        widths[code] = int(math.floor(glyph.width * scale + 0.5))
    return widths


def force_fixed(name, widths):
    for code, value in zip(CODES, FIXED[name]):
        if value is None:
            continue
        if widths.get(code) != value:
            print(f"{name}: code {code} forced from {widths.get(code)} to {value}")
            widths[code] = value


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "FontWidths.h")
    lists = {}
    for name, file_name, unassigned in TRUETYPE:
        lists[name] = truetype_widths(file_name, unassigned)
    for name, file_name in SAME_AS:
        other = truetype_widths(file_name, lists[name][127])
        if other != lists[name]:
            sys.exit(f"{file_name} differs from the {name} list")
    lists["Symbol"] = symbol_widths()
    for name, widths in lists.items():
        force_fixed(name, widths)

    lines = [
        "// Generated by pdf/metrics/gen_font_widths.py from Liberation 1.07 and Standard Symbols PS.",
        "// Do not edit: change the generator and run it again.",
        "#pragma once",
        "",
        "namespace pdf::widths {",
        "",
    ]
    for name, widths in lists.items():
        first = min(widths)
        values = [widths[c] for c in range(first, 256)]
        lines.append(f"// Codes {first} to 255.")
        lines.append(f"inline constexpr short k{name}[{len(values)}] = {{")
        for i in range(0, len(values), 16):
            lines.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace pdf::widths")
    with open(out_path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
