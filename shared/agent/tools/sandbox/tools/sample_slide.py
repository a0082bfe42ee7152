# The main job's new slide (scripts/run): the title placeholder filled in and the components'
# kpis with four figures in the content area, which the component takes over. Colours come by
# role from the deck's theme, and the group remembers its call for restyle and redraw.
# python_run runs it on a copy of the deck.
from components import kpis

title = placeholder("title")
if title is not None:
    set_text(title, "Drawn by the python tool")
kpis([("4.2m", "Revenue", "+12%"), ("38%", "Margin", "-2 pt"), ("1,240", "Customers", "+8%"),
      ("96", "Net promoter score", "+4")], emphasis=0)
print(len(prs.slides))
