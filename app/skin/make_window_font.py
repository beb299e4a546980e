#!/usr/bin/python3
"""Cuts the window's own Chinese glyphs out of a system font, under a family name of its own.

    make_window_font.py SOURCE_FONT OUTPUT.ttf FAMILY TEXT_FILE...

Every character above ASCII in the text files (the window's captions and the tool's messages are
in its source files) is kept, nothing else. The window puts this small font after its Latin
family; any other character (a vendor's name, a server's message) falls back to the system's
fonts as before. Loading a whole CJK font only to draw a few dozen captions made the kernel map
some three megabytes of it, a page cluster for each glyph.
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    source, output, family = argv[1], argv[2], argv[3]
    characters = set()
    for path in argv[4:]:
        with open(path, encoding="utf-8") as text:
            characters.update(ch for ch in text.read() if ord(ch) > 127)

    font = TTFont(source, fontNumber=0)
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    # A table the subsetter cannot cut would be copied whole.
    options.drop_tables += ["FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(ord(ch) for ch in characters))
    subsetter.subset(font)

    # Its own family, so that it never stands in for the whole system font, whose other
    # glyphs the fallback must still find.
    for record in font["name"].names:
        if record.nameID in (1, 4, 16, 18):
            record.string = family
        elif record.nameID in (3, 6):
            record.string = family.replace(" ", "")
    font.save(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
