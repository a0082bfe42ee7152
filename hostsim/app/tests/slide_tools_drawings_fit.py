#!/usr/bin/env python3
"""The slide tools' own drawings (add_shape, edit_shapes) through the program's road (the add-in's
Tool member in hostsim_app, the slide code runner's judge in the sandbox), judged by the rule the
agent's python drawings keep: a drawing whose words can't be read where it stands (too small, off
the slide, over another shape's words) is refused naming the shape and what does not fit, in the
words the python road refuses with, and the saved deck keeps the slide as it was; a readable one
goes in (with a note where its text holds more than its box). An edit of a shape already
unreadable that brings no new misfit is kept. Arguments: hostsim_app, the sample deck, a scratch
folder. Prints one line per check; exits 1 when one failed."""
import os
import re
import shutil
import subprocess
import sys
import zipfile

failed = False
checks = 0
# The python road's refusal of an edit, with the tool named as what drew.
REFUSED = ("error: what %s drew doesn't fit where it stands: %s. Nothing on the slide was "
           "changed: words need 9 pt or more as drawn")
A = "http://schemas.openxmlformats.org/drawingml/2006/main"


def check(what, ok):
    global failed, checks
    checks += 1
    print(("ok: " if ok else "FAILED: ") + what)
    sys.stdout.flush()
    failed = failed or not ok


def tool_answer(hostsim_app, deck, scratch, tool, arguments, saved):
    profile = os.path.join(scratch, "profile-" + os.path.basename(saved))
    done = subprocess.run([hostsim_app, deck, "--agent-tool", tool, arguments, "--profile", profile,
                           "--save", saved], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=240, check=False)
    shutil.rmtree(profile, ignore_errors=True)
    out = done.stdout.decode("utf-8", "replace")
    found = re.search(r"Tool %s -> 0x[0-9A-F]+\n(.*)\n" % tool, out)
    return found.group(1) if found else out


def slide_xml(deck, number):
    """The text of the deck's slide at that place (from 1), as its presentation lists it."""
    with zipfile.ZipFile(deck) as archive:
        presentation = archive.read("ppt/presentation.xml").decode("utf-8")
        rels = archive.read("ppt/_rels/presentation.xml.rels").decode("utf-8")
        ids = re.findall(r'<p:sldId [^>]*r:id="([^"]+)"', presentation)
        target = re.search(r'<Relationship [^>]*Id="%s"[^>]*Target="([^"]+)"' % ids[number - 1],
                           rels) or re.search(r'<Relationship [^>]*Target="([^"]+)"[^>]*Id="%s"'
                                              % ids[number - 1], rels)
        return archive.read("ppt/" + target.group(1).lstrip("/").replace("ppt/", "", 1)).decode(
            "utf-8")


def slide_ids(deck):
    with zipfile.ZipFile(deck) as archive:
        return re.findall(r'<p:sldId id="(\d+)"', archive.read("ppt/presentation.xml").decode("utf-8"))


def shape_xml(xml, name):
    found = re.search(r'<p:sp>(?:(?!</p:sp>).)*?name="%s"(?:(?!</p:sp>).)*</p:sp>' % re.escape(name),
                      xml, re.S)
    return found.group(0) if found else ""


def deck_with_tiny_revenue(sample, scratch):
    """The sample deck with its Revenue words at 4 pt: a shape unreadable before any edit."""
    path = os.path.join(scratch, "tiny-revenue.pptx")
    with zipfile.ZipFile(sample) as source, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "ppt/slides/slide1.xml":
                text = data.decode("utf-8")
                revenue = shape_xml(text, "Revenue")
                text = text.replace(revenue, revenue.replace('sz="1800"', 'sz="400"'))
                data = text.encode("utf-8")
            out.writestr(item, data)
    return path


def main():
    hostsim_app, sample, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    tiny = deck_with_tiny_revenue(sample, scratch)
    eighty = " ".join(["word"] * 80)
    added = ('{"kind":"%s","name":"Added","left":%d,"top":%d,"width":%d,"height":%d,'
             '"text":"%s"%s}')
    # (what, deck, tool, arguments, the reason refused (None: kept), the answer's start when kept)
    rows = [
        ("add_shape: 80 words in a 60 x 20 pt box", sample, "add_shape",
         added % ("text box", 100, 330, 60, 20, eighty, ""), "Added runs its words off the slide", None),
        ("add_shape: 4 pt text", sample, "add_shape",
         added % ("text box", 100, 330, 200, 40, "Tiny words", ',"font_size":4'),
         'Added sets "Tiny words" at 4 pt', None),
        ("add_shape: a box off the slide", sample, "add_shape",
         added % ("rectangle", 900, 330, 200, 60, "Past the edge", ""),
         "Added stands off the slide", None),
        ("add_shape: a box over the words of another", sample, "add_shape",
         added % ("text box", 60, 150, 200, 40, "Over Revenue", ""),
         "Added stands over the words of Revenue", None),
        ("add_shape: a readable box", sample, "add_shape",
         added % ("text box", 100, 330, 300, 40, "Readable words", ""), None, '{"id":'),
        ("edit_shapes: 4 pt text", sample, "edit_shapes", '{"shapes":["s256:3"],"font_size":4}',
         'Revenue sets "Revenue up 12 %" at 4 pt', None),
        ("edit_shapes: moved off the slide", sample, "edit_shapes",
         '{"shapes":["s256:3"],"left":900}', "Revenue stands off the slide", None),
        ("edit_shapes: moved onto another shape's words", sample, "edit_shapes",
         '{"shapes":["s256:3"],"left":350}', "Revenue stands over the words of Costs", None),
        ("edit_shapes: a readable size", sample, "edit_shapes",
         '{"shapes":["s256:3"],"font_size":24}', None, "Done."),
        ("edit_shapes: more text than its box holds goes in with a note", sample, "edit_shapes",
         '{"shapes":["s256:3"],"text":"%s"}' % " ".join(["longer words"] * 30), None,
         "Done. Notes: Revenue holds more text than fits"),
        ("edit_shapes: a shape unreadable before, recoloured", tiny, "edit_shapes",
         '{"shapes":["s256:3"],"fill":"#FFFFFF"}', None, "Done."),
        # A group's member is judged with its group.
        ("edit_shapes: 4 pt text in a group's member", sample, "edit_shapes",
         '{"shapes":["s257:4"],"font_size":4}', 'Arrow: Chevron 3 sets "Build" at 4 pt', None),
    ]
    for at, (what, deck, tool, arguments, reason, kept) in enumerate(rows):
        number, edited = (2, "Arrow: Chevron 3") if "s257:" in arguments else (1, "Revenue")
        saved = os.path.join(scratch, "saved-%d.pptx" % at)
        answer = tool_answer(hostsim_app, deck, scratch, tool, arguments, saved)
        if reason is not None:
            check("%s is refused naming what does not fit (%s)" % (what, answer),
                  answer.startswith(REFUSED % (tool, reason)))
        else:
            check("%s goes in (%s)" % (what, answer), answer.startswith(kept))
        if not os.path.exists(saved):
            check("%s: the deck is saved" % what, False)
            continue
        before, after = slide_xml(deck, number), slide_xml(saved, number)
        check("%s: the slides keep their ids" % what, slide_ids(saved) == slide_ids(deck))
        if tool == "add_shape":
            check("%s: the slide %s the shape" % (what, "lacks" if reason else "has"),
                  (shape_xml(after, "Added") == "") == (reason is not None))
        elif reason is not None:
            check("%s: the slide keeps %s as it was" % (what, edited),
                  shape_xml(after, edited) == shape_xml(before, edited))
        else:
            check("%s: %s is changed" % (what, edited),
                  shape_xml(after, edited) != shape_xml(before, edited))
    print("ok: %d checks" % checks if not failed else "FAILED: some of %d checks" % checks)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
