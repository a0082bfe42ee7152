"""Text measured with the theme fonts' own files, so that sizes can be chosen to fit.

    size = text_size(["Revenue", "Net promoter score"], width=120, height=40)
    lines = wrap("A longer sentence to wrap", width=100, size=14)

Sizes are points. A line counts as full at 0.98 of its width (PowerPoint wraps a little before
the edge), and single-spaced lines are 1.2 times the size in every font.
"""

import os

import corvella
from design import colors

__all__ = ["LINE_HEIGHT", "theme_fonts", "measure", "wrap", "fits", "text_size", "text_height",
           "paragraphs_size", "text_fit", "item_texts"]

LINE_HEIGHT = 1.2
FULL_LINE = 0.98
BULLET_HANG = 0.9
_UNITS = 1000
_FONT_EXTENSIONS = (".ttf", ".otf", ".ttc")
# The metric-compatible faces that stand for the Office fonts where those aren't installed (the
# project's font configuration gives these faces the Office names for the other measurers).
_STAND_INS = {"calibri": "carlito", "calibri light": "carlito", "cambria": "caladea",
              "arial": "liberation sans", "times new roman": "liberation serif",
              "courier new": "liberation mono", "consolas": "liberation mono",
              "segoe ui": "noto sans"}


def theme_fonts():
    """The template's fonts as {"heading": face, "body": face}."""
    if corvella.prs is None:
        return {"heading": "Calibri", "body": "Calibri"}
    return dict(colors.theme().fonts)


def _family(font):
    if font in ("heading", "body"):
        return theme_fonts()[font]
    return font or theme_fonts()["body"]


# ---------------------------------------------------------------------------------------------
# Font files


# Where fontconfig keeps the free faces on Linux.
FONTCONFIG_FOLDERS = ("/usr/share/fonts", "/usr/local/share/fonts")


def font_folders():
    """The folders searched when the job carries no font index."""
    folders = [os.path.join(os.environ.get("WINDIR", "C:\\Windows"), "Fonts")]
    local = os.environ.get("LOCALAPPDATA")
    if local:
        folders.append(os.path.join(local, "Microsoft", "Windows", "Fonts"))
    folders += ["/System/Library/Fonts", "/System/Library/Fonts/Supplemental", "/Library/Fonts",
                os.path.expanduser("~/Library/Fonts")]
    return folders + list(FONTCONFIG_FOLDERS)


def _folder_files(folders=None):
    files = []
    for folder in folders or font_folders():
        if not os.path.isdir(folder):
            continue
        for root, _, names in os.walk(folder):
            for name in sorted(names):
                if name.lower().endswith(_FONT_EXTENSIONS):
                    files.append(os.path.join(root, name))
    return files


def _candidates(family):
    """[(path, face index), ...] that may carry the family, most likely first."""
    key = family.lower()
    index = corvella._fonts
    if index is not None:
        found = list(index.get(key, []))
        if not found and key in _STAND_INS:
            found = list(index.get(_STAND_INS[key], []))
            if not found:
                # The index lists the Windows font folders; where those hold no Office faces,
                # fontconfig's free stand-ins are measured instead.
                prefix = _STAND_INS[key].replace(" ", "")[:6]
                found = [(f, 0) for f in _folder_files(FONTCONFIG_FOLDERS)
                         if os.path.basename(f).lower().replace(" ", "").startswith(prefix)]
        return [(path, int(face)) for path, face in found]
    files = _folder_files()
    wanted = [key] + ([_STAND_INS[key]] if key in _STAND_INS else [])
    first = []
    for name in wanted:
        prefix = name.replace(" ", "")[:6]
        first += [f for f in files if os.path.basename(f).lower().replace(" ", "").startswith(prefix)]
    rest = [f for f in files if f not in first]
    return [(f, 0) for f in first + rest]


def _faces(path, face):
    from PIL import ImageFont
    if path.lower().endswith(".ttc") and corvella._fonts is None:
        indexes = range(64)
    else:
        indexes = [face]
    for index in indexes:
        try:
            yield ImageFont.truetype(path, _UNITS, index=index)
        except OSError:
            if path.lower().endswith(".ttc"):
                return
        except Exception:
            return


def _open(family, bold):
    names = {family.lower()}
    if family.lower() in _STAND_INS:
        names.add(_STAND_INS[family.lower()])
    wanted = "Bold" if bold else "Regular"
    matching = []
    for path, face in _candidates(family):
        for font in _faces(path, face):
            name, style = font.getname()
            if (name or "").lower() not in names:
                continue
            if style == wanted:
                return font
            matching.append((style, font))
        if len(matching) > 8 and corvella._fonts is None:
            break
    for style, font in matching:
        if style == "Regular":
            return font
    return matching[0][1] if matching else None


_opened = {}


def font_file(font="body", bold=False):
    """The face used to measure ("heading", "body" or a family), or None without a file."""
    family = _family(font)
    key = (family.lower(), bool(bold), id(corvella._fonts))
    cached = _opened.get(key)
    if cached is None or cached[0] is not corvella._fonts:
        cached = _opened[key] = (corvella._fonts, _open(family, bool(bold)))
    return cached[1]


# ---------------------------------------------------------------------------------------------
# Measuring


def measure(text, size=14, font="body", bold=False):
    """The width of one line in points."""
    face = font_file(font, bold)
    if face is None:
        return len(text) * size * (0.55 if bold else 0.5)
    return face.getlength(text) / _UNITS * size


def wrap(text, width, size=14, font="body", bold=False):
    """The lines as PowerPoint wraps them: words move to the next line once the line would pass
    0.98 of the width; a word wider than the line stays whole."""
    room = width * FULL_LINE
    lines = []
    for paragraph in str(text).split("\n"):
        line = ""
        for word in paragraph.split(" "):
            candidate = word if not line else line + " " + word
            if line and measure(candidate, size, font, bold) > room:
                lines.append(line)
                line = word
            else:
                line = candidate
        lines.append(line)
    return lines


def _widest_word(text, size, font, bold):
    words = [w for w in str(text).split() if w]
    return max([measure(w, size, font, bold) for w in words] or [0])


def fits(text, width, height, size=14, font="body", bold=False):
    """Whether the text fits the box at that size without breaking a word."""
    lines = wrap(text, width, size, font, bold)
    room = width * FULL_LINE
    if any(measure(line, size, font, bold) > room for line in lines):
        return False
    return len(lines) * size * LINE_HEIGHT <= height


def _sizes(largest, smallest):
    size = float(largest)
    while size > smallest:
        yield size
        size -= 0.5


def text_size(texts, width, height, largest=24, smallest=9, font="body", bold=False):
    """One size at which every text fits; below smallest (down to 6) only while a single word
    is still wider than the line, since PowerPoint would break it."""
    texts = [t for t in ([texts] if isinstance(texts, str) else texts) if str(t)]
    if not texts:
        return float(largest)
    for size in _sizes(largest, smallest):
        if all(fits(t, width, height, size, font, bold) for t in texts):
            return size
    size = float(smallest)
    while size > 6 and any(_widest_word(t, size, font, bold) > width * FULL_LINE for t in texts):
        size -= 0.5
    return size


def _paragraph_fields(paragraph, size, font, bold):
    if isinstance(paragraph, dict):
        return (str(paragraph.get("text", "")), float(paragraph.get("size", size)),
                paragraph.get("bold", bold), paragraph.get("font", font),
                float(paragraph.get("space_before", 0) or 0), bool(paragraph.get("bullet")))
    return str(paragraph), float(size), bold, font, 0.0, False


def text_height(text, width, size=14, font="body", bold=False):
    """How tall the text is, wrapped: a string, or a list of paragraphs (strings, or dicts with
    "text", "size", "bold", "font", "space_before", "bullet")."""
    if isinstance(text, str):
        return len(wrap(text, width, size, font, bold)) * size * LINE_HEIGHT
    total = 0.0
    for paragraph in text:
        words, p_size, p_bold, p_font, before, bullet = _paragraph_fields(paragraph, size, font, bold)
        room = width - BULLET_HANG * p_size if bullet else width
        total += before + len(wrap(words, room, p_size, p_font, p_bold)) * p_size * LINE_HEIGHT
    return total


def paragraphs_size(paragraphs, width, height, largest=24, smallest=9):
    """One size at which a block fits: paragraphs is a function of the size giving the
    paragraphs (as text_height takes them)."""
    for size in _sizes(largest, smallest):
        block = paragraphs(size)
        if text_height(block, width, size) > height:
            continue
        too_wide = False
        for paragraph in block:
            words, p_size, p_bold, p_font, _, bullet = _paragraph_fields(paragraph, size, "body", False)
            room = width - BULLET_HANG * p_size if bullet else width
            if _widest_word(words, p_size, p_font, p_bold) > room * FULL_LINE:
                too_wide = True
                break
        if not too_wide:
            return size
    return float(smallest)


def text_fit(texts, width, height, largest=24, smallest=9, font="body", bold=False):
    """(size, height of the tallest text at that size)."""
    texts = [t for t in ([texts] if isinstance(texts, str) else texts) if str(t)]
    size = text_size(texts, width, height, largest, smallest, font, bold)
    tallest = max([text_height(t, width, size, font, bold) for t in texts] or [0])
    return size, tallest


def item_texts(items, width, height, title_largest=18, align="center", bold_title=True,
               text_color="text", accent="primary", body_color=None, subtitle=True):
    """Sizes a row of items' texts alike: (a function giving item i's paragraphs, the tallest
    block's height). Titles get one size, subtitles a smaller one, texts a third. A block that
    does not fit the height at 10 pt goes down to 9 pt with a point between its paragraphs."""
    titles = [str(i.get("title", "") or "") for i in items]
    subtitles = [str(i.get("subtitle", "") or "") for i in items] if subtitle else []
    texts = [str(i.get("text", "") or "") for i in items]

    def sized(smallest, gaps):
        title_size, title_tall = text_fit(titles, width, 0.4 * height, title_largest, smallest, bold=bold_title)
        sub_size, sub_tall = 0.0, 0.0
        if any(subtitles):
            sub_size, sub_tall = text_fit(subtitles, width, 0.25 * height,
                                          max(smallest, min(title_size - 2, 15)), smallest, bold=True)
            sub_size = max(float(smallest), sub_size)
        left = height - title_tall - ((sub_tall + gaps[0]) if any(subtitles) else 0) - gaps[1] - 1
        text_size_, text_tall = text_fit(texts, width, max(14.0, left), min(15, title_size), smallest)
        tallest = title_tall
        if any(subtitles):
            tallest += sub_tall + gaps[0]
        if any(texts):
            tallest += text_tall + gaps[1]
        return title_size, sub_size, text_size_, tallest

    gaps = (3, 5)
    title_size, sub_size, text_size_, tallest = sized(10, gaps)
    if tallest > height:
        gaps = (1, 1)
        title_size, sub_size, text_size_, tallest = sized(9, gaps)

    def paragraphs(i):
        block = []
        if titles[i]:
            block.append({"text": titles[i], "size": title_size, "bold": bold_title,
                          "color": text_color, "align": align})
        if subtitles and subtitles[i]:
            # The accent holds a small subtitle in a tone of it that reads at 4.5:1.
            block.append({"text": subtitles[i], "size": sub_size, "bold": True,
                          "color": colors.legible(accent, sub_size, bold=True, tone=True),
                          "align": align, "space_before": gaps[0] if block else 0})
        if texts[i]:
            block.append({"text": texts[i], "size": text_size_, "bold": False,
                          "color": body_color or text_color, "align": align,
                          "space_before": gaps[1] if block else 0})
        return block

    return paragraphs, tallest
