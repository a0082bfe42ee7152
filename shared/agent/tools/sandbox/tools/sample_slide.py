# The main job's new slide (scripts/run), drawn with plain shapes: the title placeholder filled
# in and a rounded box in the theme's first accent with a text. python_run runs it on a copy of
# the deck.
from pptx.enum.dml import MSO_THEME_COLOR
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Pt

title = placeholder("title")
if title is not None:
    set_text(title, "Drawn by the python tool")
box = slide.shapes.add_shape(MSO_SHAPE.ROUNDED_RECTANGLE, Pt(60), Pt(160), Pt(280), Pt(120))
box.fill.solid()
box.fill.fore_color.theme_color = MSO_THEME_COLOR.ACCENT_1
set_text(box, "Revenue up 12%")
print(len(prs.slides))
