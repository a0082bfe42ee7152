"""The look and call tags, restyle and redraw, run as the sandbox runs the agent's code: each call
on the slide the call before it saved."""

import json
import os
import re
import unittest
import zipfile

import decks
import runner
from lxml import etree
from pptx import Presentation
from pptx.oxml.ns import qn

LAYOUT = "ppt/slideLayouts/slideLayout1.xml"
PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KPIS = ("from components import kpis\n"
        "kpis([('4.2m', 'Revenue', '+12%'), ('38%', 'Margin', '-2 pt')], box=(40, 120, 600, 200))\n")
TAGS_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.tags+xml"


def tags_of(path):
    """{shape name: {tag name: value}} of the first slide of a saved deck, and the tags parts."""
    prs = Presentation(path)
    slide = prs.slides[0]
    found = {}
    for element in slide.element.iter(qn("p:sp"), qn("p:grpSp"), qn("p:cxnSp")):
        name = element[0].find(qn("p:cNvPr")).get("name")
        for ref in element.iter(qn("p:tags")):
            if ref.getparent().getparent().getparent() is not element[0]:
                continue
            part = slide.part.related_part(ref.get(qn("r:id")))
            found[name] = {t.get("name"): t.get("val") for t in part.element.findall(qn("p:tag"))}
    return found


class Chain:
    """Runs calls one after another, each on the slide the one before saved."""

    def __init__(self, test, workspace_files=None):
        self.test = test
        self.deck = decks.SAMPLE
        self.workspace_files = workspace_files
        self.jobs = []

    def run(self, code, new_slide=False, workspace_files=None):
        job = runner.Job(self.deck, workspace_files=workspace_files or self.workspace_files)
        self.test.addCleanup(job.close)
        self.jobs.append(job)
        result = job.run(code, **({"layout": LAYOUT} if new_slide else {"slide": 1}))
        self.test.assertNotIn("error", result, result.get("error"))
        if result.get("changed"):
            self.deck = job.out
        return result

    def printed(self, code):
        return self.run(code)["printed"].strip()


class Tags(unittest.TestCase):
    def test_a_removed_group_drops_exactly_its_own_tags_relationships(self):
        from design import tags
        ns = ('xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
              'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')

        def shape(rid):
            return ('<p:sp><p:nvSpPr><p:cNvPr id="1" name="s"/><p:cNvSpPr/><p:nvPr><p:custDataLst>'
                    '<p:tags r:id="%s"/></p:custDataLst></p:nvPr></p:nvSpPr></p:sp>' % rid)

        class Part:
            def __init__(self, element):
                self.element, self.dropped = element, []

            def drop_rel(self, rid):
                self.dropped.append(rid)

        inside = ["rId%d" % i for i in range(1, 21)]
        # Each round on a heap in another state: what a removal drops must not depend on it.
        for round_ in range(200):
            churn = [etree.Element("x%d" % i) for i in range(round_ % 37)]
            group = "<p:grpSp>%s</p:grpSp>" % "".join(shape(r) for r in inside)
            outside = "".join(shape("rId%d" % i) for i in range(21, 41)) + shape("rId5")
            root = etree.fromstring("<p:sld %s><p:cSld><p:spTree>%s%s</p:spTree></p:cSld></p:sld>"
                                    % (ns, outside, group))
            part = Part(root)
            tags.drop_tag_rels(root.find(".//" + qn("p:grpSp")), part)
            del churn
            # rId5 is still referenced by a shape outside the group.
            self.assertEqual(sorted(part.dropped), sorted(r for r in inside if r != "rId5"), round_)

    def test_a_drawn_component_tags_its_group_and_shapes_in_tags_parts(self):
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)
        found = tags_of(chain.deck)
        call = json.loads(found["KPIs"]["CORVELLA.CALL"])
        self.assertEqual(call["component"], "kpis")
        self.assertEqual(call["module"], "components.kpis")
        self.assertEqual(call["inputs"]["items"][1], {"value": "38%", "label": "Margin", "change": "-2 pt"})
        self.assertEqual(call["box"], [40.0, 120.0, 600.0, 200.0])
        self.assertIn("KPI 2: change", call["shapes"])
        look = json.loads(found["KPI 2: change"]["CORVELLA.LOOK"])
        self.assertEqual(look["said"], "\u25bc -2 pt")
        self.assertEqual(look["text"][0][0], "negative")
        self.assertTrue(re.match(r"^[0-9a-f]{12}$", look["text"][0][1]))
        with zipfile.ZipFile(chain.deck) as archive:
            names = [n for n in archive.namelist() if n.startswith("ppt/tags/")]
            types = archive.read("[Content_Types].xml").decode()
            part = archive.read(names[0])
        self.assertTrue(all(re.match(r"^ppt/tags/tag\d+\.xml$", n) for n in names))
        self.assertIn(TAGS_TYPE, types)
        self.assertTrue(part.startswith(b"<?xml version='1.0' encoding='UTF-8' standalone='yes'?>"))
        # Compact JSON: no spaces after separators.
        self.assertNotIn(", ", found["KPIs"]["CORVELLA.CALL"].replace("Revenue, ", ""))

    def test_a_tags_part_shared_with_another_add_in_keeps_its_tag(self):
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)
        # PowerPoint keeps all of a shape's tags in one part: put another add-in's tag beside ours.
        edited = os.path.join(chain.jobs[-1].folder, "shared.pptx")
        prs = Presentation(chain.deck)
        slide = prs.slides[0]
        for element in slide.element.iter(qn("p:sp")):
            if element[0].find(qn("p:cNvPr")).get("name") == "KPI 1: panel" or \
                    element[0].find(qn("p:cNvPr")).get("name") == "KPI 1: bar":
                ref = next(element.iter(qn("p:tags")))
                root = slide.part.related_part(ref.get(qn("r:id"))).element
                etree.SubElement(root, qn("p:tag"), name="OTHER.ADDIN", val="kept")
                break
        prs.save(edited)
        chain.deck = edited
        chain.run("color(shape('KPI 1: bar').fill, 'Accent 2')\nfrom design import restyle\nrestyle('change')")
        bar = tags_of(chain.deck)["KPI 1: bar"]
        self.assertEqual(bar["OTHER.ADDIN"], "kept")
        self.assertEqual(json.loads(bar["CORVELLA.LOOK"])["fill"][0], "primary")

    def test_a_colour_the_code_set_after_the_helper_is_no_role(self):
        chain = Chain(self)
        chain.run("from design import add_box\nb = add_box((40, 40, 100, 50), fill='primary', line='line')\n"
                  "b.name = 'Mine'\ncolor(b.fill, '#123456')\n", new_slide=True)
        look = json.loads(tags_of(chain.deck)["Mine"]["CORVELLA.LOOK"])
        self.assertNotIn("fill", look)
        self.assertEqual(look["line"][0], "line")

    def test_tags_a_deck_holds_in_another_form_count_as_none(self):
        import contextlib
        import io
        from drawing import Deck
        from design import redraw, restyle, tags
        deck = Deck()
        cases = [("[1, 2]", '{"fill": "primary"}'), ('{"component": 3}', '{"fill": ["primary"], "text": [7]}'),
                 ('{"inputs": {}}', "not json")]
        for call_text, look_text in cases:
            with self.subTest(call_text):
                slide = deck.draw("group([add_box((40, 40, 100, 50), fill='primary'), add_box((40, 100, 100, 50))],"
                                  " name='Old')")
                group_element = [s for s in slide.shapes if s.name == "Old"][0].element
                tags.write_tag(group_element, slide.part, tags.CALL_TAG, call_text)
                tags.write_tag(tags.leaves(group_element)[0], slide.part, tags.LOOK_TAG, look_text)
                with contextlib.redirect_stdout(io.StringIO()) as printed:
                    restyle()
                self.assertTrue(printed.getvalue().startswith("Restyled "))
                with self.assertRaises(ValueError) as caught:
                    redraw()
                self.assertIn("the slide has none a component drew", str(caught.exception))


class Restyle(unittest.TestCase):
    def test_restyle_after_a_style_change_keeps_what_was_recoloured_by_hand(self):
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)
        printed = chain.printed("color(shape('KPI 1: bar').fill, 'Accent 2')\n"
                                "from design import set_style, restyle\nset_style(radius=8, shadow='md')\nrestyle()")
        self.assertEqual(printed, 'Restyled 5 shapes. Kept what was changed by hand on 1: KPI 1: bar '
                                  '(restyle(hand_edits="change") restyles them too).')
        slide = Presentation(chain.deck).slides[0]
        group = [s for s in slide.shapes if s.name == "KPIs"][0]
        shapes = {s.name: s for s in group.shapes}
        bar = shapes["KPI 1: bar"].element.find(qn("p:spPr"))
        self.assertEqual(bar.find(qn("a:solidFill"))[0].get("val"), "accent2")
        # The next restyle still sees the hand's colour; "change" gives it the role again.
        printed = chain.printed("from design import restyle\nrestyle(hand_edits='change')")
        self.assertEqual(printed, "Restyled 6 shapes.")
        slide = Presentation(chain.deck).slides[0]
        bar = [s for s in slide.shapes if s.name == "KPIs"][0].shapes[0].element.find(qn("p:spPr"))
        self.assertEqual(bar.find(qn("a:solidFill"))[0].get("val"), "accent1")

    def test_restyle_follows_an_edited_style_file(self):
        chain = Chain(self, workspace_files={})
        chain.run("from components import columns\ncolumns(['Plan', 'Do'], kind='cards', box=(40, 120, 600, 200))",
                  new_slide=True)
        style = ('"""The look."""\nradius = 10  # corner radius\nshadow = "md"  # under panels\n'
                 'look = "light"  # light or filled\nroles = {"primary": "Accent 2"}  # roles\n')
        printed = chain.run("from design import restyle\nrestyle()", workspace_files={"style.py": style})["printed"]
        self.assertEqual(printed.strip(), "Restyled 4 shapes.")
        slide = Presentation(chain.deck).slides[0]
        card = [s for s in slide.shapes if s.name == "Columns"][0].shapes[0]
        self.assertEqual(card.name, "Column 1: card")
        props = card.element.find(qn("p:spPr"))
        self.assertEqual(props.find(qn("a:prstGeom")).get("prst"), "roundRect")
        self.assertEqual(props.find(qn("a:ln")).find(qn("a:solidFill"))[0].get("val"), "accent2")
        self.assertIsNotNone(props.find(qn("a:effectLst")).find(qn("a:outerShdw")))

    def test_restyle_gives_rectangles_the_new_radius_and_leaves_the_users_shapes(self):
        chain = Chain(self)
        chain.run("from design import add_box, set_style\nset_style(look='filled')\n" + KPIS, new_slide=True)
        printed = chain.printed("from design import set_style, restyle\nset_style(radius=6)\n"
                                "slide.shapes.add_textbox(0, 0, 100000, 100000)\nrestyle()")
        self.assertRegex(printed, r"^Restyled \d+ shapes\. \d+ shapes on the slide aren't from the components "
                                  r"\(the user's, pictures, charts\): left as they were\. Drawn in another look than "
                                  r"'light', which only a redraw changes: redraw\(\"KPIs\"\)\.$")
        slide = Presentation(chain.deck).slides[0]
        panel = [s for s in slide.shapes if s.name == "KPIs"][0].shapes[0]
        self.assertEqual(panel.name, "KPI 1: panel")
        geometry = panel.element.find(qn("p:spPr")).find(qn("a:prstGeom"))
        self.assertEqual(geometry.get("prst"), "roundRect")

    def test_restyle_refuses_other_hand_edits(self):
        job = runner.Job(decks.SAMPLE)
        self.addCleanup(job.close)
        result = job.run("from design import restyle\nrestyle('all')", layout=LAYOUT)
        self.assertEqual(result["error"], "line 2: ValueError: restyle: hand_edits is \"keep\" or \"change\", not 'all'")


class Redraw(unittest.TestCase):
    def test_redraw_keeps_retyped_recoloured_added_and_deleted_and_follows_the_group(self):
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)
        printed = chain.printed(
            "set_text(shape('KPI 1: figure'), '4.5m\\nRevenue')\n"
            "set_text(shape('KPI 1: change'), '\u25b2 +15%')\n"
            "remove(shape('KPI 2: change'))\n"
            "color(shape('KPI 2: figure').text_frame.paragraphs[0].runs[0].font, 'Accent 2')\n"
            "g = shape('KPIs')\n"
            "note = g.shapes.add_textbox(g.left, g.top, 914400, 300000)\nnote.name = 'Note'\n"
            "g.left = g.left + 254000\ng.width = int(g.width * 1.4)\ng.height = g.height * 2\n"
            "from design import redraw\nredraw(emphasis=1)")
        self.assertEqual(printed, "Redrew 'KPIs' (kpis) where it stood. Kept 2 retyped texts. Kept the hand-made "
                                  "colors on KPI 2: figure (hand_edits=\"change\" drops them). Kept 1 shape added to "
                                  "it by hand: Note. Left out what was deleted by hand: KPI 2: change.")
        found = tags_of(chain.deck)
        call = json.loads(found["KPIs"]["CORVELLA.CALL"])
        self.assertEqual([i["value"] for i in call["inputs"]["items"]], ["4.5m", "38%"])
        self.assertEqual(call["inputs"]["items"][0]["change"], "+15%")
        self.assertEqual(call["inputs"]["emphasis"], 1)
        # Moved 20 points right, widened by two fifths (on the slide still: a redraw past its edge
        # is refused as any drawing there is) and twice as high: the next drawing's box follows.
        self.assertEqual(call["box"], [60.0, 120.0, 840.0, 400.0])
        slide = Presentation(chain.deck).slides[0]
        groups = [s for s in slide.shapes if s.name == "KPIs"]
        self.assertEqual(len(groups), 1)
        names = [s.name for s in groups[0].shapes]
        self.assertIn("Note", names)
        self.assertNotIn("KPI 2: change", names)
        figure = [s for s in groups[0].shapes if s.name == "KPI 2: figure"][0]
        run = figure.text_frame.paragraphs[0].runs[0].element
        self.assertEqual(run.find(qn("a:rPr")).find(qn("a:solidFill"))[0].get("val"), "accent2")
        # Only the slide's shapes keep tags parts: the old drawing's went with it.
        with zipfile.ZipFile(chain.deck) as archive:
            rels = archive.read("ppt/slides/_rels/" + os.path.basename(slide.part.partname) + ".rels").decode()
        self.assertEqual(rels.count("relationships/tags"), len(found))

    def test_the_checks_fix_applied_by_code_is_the_drawings_own_and_a_hand_edit_after_it_is_not(self):
        # The change line's green is the library's own where the theme has none near it: the
        # check's finding; the code turns it into a theme colour as the check's fix does.
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)

        def change_colour():
            slide = Presentation(chain.deck).slides[0]
            group = [s for s in slide.shapes if s.name == "KPIs"][0]
            line = [s for s in group.shapes if s.name == "KPI 1: change"][0]
            return line.text_frame.paragraphs[0].runs[0].element.find(qn("a:rPr")).find(qn("a:solidFill"))[0]

        self.assertEqual(change_colour().tag, qn("a:srgbClr"))
        recolour = ("for r in shape('KPI 1: change').text_frame.paragraphs[0].runs:\n"
                    "    color(r.font, %r)")
        chain.run(recolour % "Accent 6, darker 25%")
        redraw = "from design import redraw\nredraw()"
        for turn in (1, 2):
            self.assertEqual(chain.printed(redraw), "Redrew 'KPIs' (kpis) where it stood.", turn)
            self.assertEqual((change_colour().tag, change_colour().get("val")), (qn("a:schemeClr"), "accent6"))
        # Recoloured after that (a theme colour to another: no fix of the check's), it is the user's.
        chain.run(recolour % "Accent 2")
        self.assertEqual(chain.printed(redraw), "Redrew 'KPIs' (kpis) where it stood. Kept the hand-made colors on "
                                                 "KPI 1: change (hand_edits=\"change\" drops them).")
        self.assertEqual(change_colour().get("val"), "accent2")

    def test_hand_edits_change_drops_the_hand_colours(self):
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)
        printed = chain.printed("color(shape('KPI 1: bar').fill, 'Accent 2')\nfrom design import redraw\n"
                                "redraw(hand_edits='change')")
        self.assertEqual(printed, "Redrew 'KPIs' (kpis) where it stood.")
        slide = Presentation(chain.deck).slides[0]
        bar = [s for s in slide.shapes if s.name == "KPIs"][0].shapes[0]
        self.assertEqual(bar.name, "KPI 1: bar")
        self.assertEqual(bar.element.find(qn("p:spPr")).find(qn("a:solidFill"))[0].get("val"), "accent1")

    def test_options_given_by_position_get_the_components_hint(self):
        job = runner.Job(decks.SAMPLE)
        self.addCleanup(job.close)
        result = job.run("from components import process\nprocess(['Plan'], (40, 100, 400, 200))", layout=LAYOUT)
        self.assertEqual(result["error"], "line 2: TypeError: process() takes 1 positional argument but 2 were given. "
                                          "After the items, a component's options go by name: box=..., emphasis=...")

    def test_two_same_labels_retyped_differently_go_to_their_own_inputs(self):
        chain = Chain(self)
        chain.run("from components import columns\ncolumns(['Plan', 'Plan'], box=(40, 120, 600, 200))", new_slide=True)
        printed = chain.printed("set_text(shape('Column 1: text'), 'Plan A')\nset_text(shape('Column 2: text'), 'Plan B')\n"
                                "from design import redraw\nredraw('Columns')")
        self.assertEqual(printed, "Redrew 'Columns' (columns) where it stood. Kept 2 retyped texts.")
        call = json.loads(tags_of(chain.deck)["Columns"]["CORVELLA.CALL"])
        self.assertEqual(call["inputs"]["items"], [{"title": "Plan A"}, {"title": "Plan B"}])

    def test_a_deleted_shape_comes_back_as_another_component(self):
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)
        printed = chain.printed("remove(shape('KPI 2: change'))\nfrom design import redraw\nredraw(to='bento')")
        self.assertEqual(printed, "Redrew 'Bento' (kpis as bento) where it stood. bento doesn't take change: dropped. "
                                  "Drew again what was deleted by hand: KPI 2: change.")
        call = json.loads(tags_of(chain.deck)["Bento"]["CORVELLA.CALL"])
        self.assertEqual(call["component"], "bento")
        self.assertEqual(call["inputs"]["items"], [{"value": "4.2m", "label": "Revenue"},
                                                   {"value": "38%", "label": "Margin"}])

    def test_a_component_copied_into_the_workspace_is_redrawn_with_the_copy(self):
        with open(os.path.join(PYTHON_DIR, "components", "agenda.py"), encoding="utf-8") as f:
            copy = f.read().replace('return group(shapes, name="Agenda")',
                                    'shapes.append(add_text((box.left, box.bottom - 20, 100, 20), "Ours", name="Mine"))\n'
                                    '    return group(shapes, name="Agenda")')
        chain = Chain(self, workspace_files={"my_agenda.py": copy})
        chain.run("from my_agenda import agenda\nagenda(['Welcome', 'Plans'], box=(40, 120, 600, 200))", new_slide=True)
        printed = chain.printed("from design import redraw\nredraw(emphasis=0)")
        self.assertEqual(printed, "Redrew 'Agenda' (agenda) where it stood.")
        call = json.loads(tags_of(chain.deck)["Agenda"]["CORVELLA.CALL"])
        self.assertEqual(call["module"], "my_agenda")
        self.assertIn("Mine", call["shapes"])
        self.assertEqual(call["inputs"]["emphasis"], 0)

    def test_which_component_is_asked_when_the_slide_has_not_one(self):
        cases = [
            ("from design import redraw\nredraw()",
             "redraw: say which component, by its group's name or id: the slide has none a component drew (or none "
             "drawn since redraw came in)"),
            ("from components import venn, agenda\nagenda(['A'])\nvenn(['A', 'B'])\nfrom design import redraw\nredraw()",
             'redraw: say which component, by its group\'s name or id: the slide has "Agenda", "Venn"'),
            ("from design import redraw\nredraw('Nothing')", "redraw: the slide has no shape 'Nothing'"),
            ("from design import redraw, add_box\nadd_box((0, 0, 10, 10), name='Lone')\nredraw('Lone')",
             "redraw: 'Lone' wasn't drawn by a component (or was drawn before redraw came in); draw it again with the "
             "component"),
            ("from design import redraw\nfrom components import agenda\nagenda(['A'])\nredraw(to='spiral')",
             "redraw: there is no component 'spiral'; they are agenda, bento, columns, cube, honeycomb, hub, kpis, "
             "lanes, matrix, nested, numbered, process, progress, pyramid, swot, table, takeaway, timeline, venn, "
             "vertical_timeline"),
            ("from design import redraw\nredraw(hand_edits=False)", 'redraw: hand_edits is "keep" or "change", not False'),
        ]
        job = runner.Job(decks.SAMPLE)
        self.addCleanup(job.close)
        for code, message in cases:
            with self.subTest(code):
                result = job.run(code, layout=LAYOUT)
                self.assertTrue(result.get("error", "").endswith("ValueError: " + message), result)

    def test_a_retyped_text_that_cannot_be_placed_is_said_and_a_sign_stays_in_front(self):
        chain = Chain(self)
        chain.run(KPIS, new_slide=True)
        printed = chain.printed("set_text(shape('KPI 1: change'), 'Down')\nset_text(shape('KPI 2: change'), '\u25bc 3 pt')\n"
                                "from design import redraw\nredraw()")
        self.assertEqual(printed, "Redrew 'KPIs' (kpis) where it stood. Kept 1 retyped text. Couldn't tell where this "
                                  "retyped text came from, so it is as it was drawn: 'Down'. Pass the items with it.")
        call = json.loads(tags_of(chain.deck)["KPIs"]["CORVELLA.CALL"])
        self.assertEqual([i.get("change") for i in call["inputs"]["items"]], ["+12%", "\u25bc 3 pt"])
        self.assertEqual(json.loads(tags_of(chain.deck)["KPI 2: change"]["CORVELLA.LOOK"])["said"], "\u25bc 3 pt")


class Overflows(unittest.TestCase):
    def test_a_text_box_taller_than_its_room_gets_a_note(self):
        from drawing import Deck
        from design import tags
        deck = Deck()
        long_text = "A sentence that goes on and on about the plan " * 6
        cases = [
            ("add_text((40, 40, 200, 20), %r, size=14, name='Long')" % long_text, True),
            ("add_text((40, 40, 200, 400), %r, size=14, name='Long')" % long_text, False),
            ("b = add_text((40, 40, 200, 20), %r, name='Long')\n"
             "b.element.find(qn('p:txBody')).find(qn('a:bodyPr')).set('wrap', 'none')" % long_text, False),
            ("b = add_text((40, 40, 200, 20), %r, name='Long')\n"
             "from pptx.oxml import OxmlElement\n"
             "b.element.find(qn('p:txBody')).find(qn('a:bodyPr')).append(OxmlElement('a:normAutofit'))" % long_text,
             False),
        ]
        for code, noted in cases:
            with self.subTest(code):
                slide = deck.draw("from pptx.oxml.ns import qn\n" + code)
                notes = tags.overflows(slide, [s.shape_id for s in slide.shapes if s.name != "Long"])
                self.assertEqual(len(notes), 1 if noted else 0, notes)
                if noted:
                    self.assertRegex(notes[0], r"^Long holds more text than fits: about \d+ pt tall in a box 20 pt "
                                               r"tall, so it spills over what is under it\. Make the box taller \(and "
                                               r"move what is under it down\), or shorten the text or make it "
                                               r"smaller\.$")
                    # Shapes that were there before the call aren't noted.
                    self.assertEqual(tags.overflows(slide, [s.shape_id for s in slide.shapes]), [])


class Fingerprints(unittest.TestCase):
    def test_the_canonical_text_ignores_prefixes_and_attribute_order(self):
        from design import tags
        a = etree.fromstring('<a:solidFill xmlns:a="urn:x"><a:schemeClr val="accent1"><a:lumMod val="75000"/>'
                             '</a:schemeClr></a:solidFill>')
        b = etree.fromstring('<d:solidFill xmlns:d="urn:x"><d:schemeClr val="accent1"><d:lumMod val="75000"/>'
                             '</d:schemeClr></d:solidFill>')
        c = etree.fromstring('<x xmlns="urn:y" b="2" a="1"/>')
        self.assertEqual(tags.canonical(a), "solidFill[](schemeClr[val=accent1](lumMod[val=75000]()))")
        self.assertEqual(tags.fingerprint(a), tags.fingerprint(b))
        self.assertEqual(tags.canonical(c), "x[a=1,b=2]()")
        self.assertEqual(tags.fingerprint(None), "da39a3ee5e6b")


if __name__ == "__main__":
    unittest.main()
