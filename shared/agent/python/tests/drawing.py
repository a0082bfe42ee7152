"""Drawing with the design packages in this process, on new slides of the sample deck."""

import decks
import runner

import corvella
import slide_code
from component_cases import ITEMS3, OUTLINES


class Deck:
    """The sample deck, opened once; each draw() runs code on a new slide of it. With font, its
    themes' heading and body faces are that family (a template set in Arial measures wider than
    the sample's Calibri)."""

    def __init__(self, font=None):
        self.prs = slide_code.open_deck(decks.SAMPLE)
        if font is not None:
            from pptx.opc.constants import RELATIONSHIP_TYPE as RT
            from pptx.oxml.ns import qn
            for master in self.prs.slide_masters:
                theme = master.part.part_related_by(RT.THEME).element
                for latin in theme.iter(qn("a:latin")):
                    if latin.getparent().tag in (qn("a:majorFont"), qn("a:minorFont")):
                        latin.set("typeface", font)
        corvella._outlines = OUTLINES
        import components
        import design
        self.scope = dict(vars(components))
        self.scope.update({name: getattr(design, name) for name in design.__all__})
        self.scope.update({name: getattr(corvella, name) for name in corvella.__all__ if name not in ("prs", "slide")})
        self.scope["ITEMS3"] = ITEMS3

    def new_slide(self):
        layouts = self.prs.slide_layouts
        slide = self.prs.slides.add_slide(layouts[min(5, len(layouts) - 1)])
        corvella._bind(self.prs, slide, runner.ROLES, runner.COLORS, None)
        return slide

    def draw(self, code):
        """Runs code on a new slide and writes its tags, as the runner does; gives the slide."""
        from design import tags
        slide = self.new_slide()
        scope = dict(self.scope, slide=slide, prs=self.prs)
        try:
            exec(code, scope)
        finally:
            tags._finish_tags(slide)
        return slide
