#!/usr/bin/env python3
"""The program on decks LibreOffice Impress saves from its own templates (made here with
soffice --convert-to pptx): get_slide names the layout of a template's second slide, and the
slide tools' edits of Yellow Idea's title (cvWrap, cvBullets, cvSnapColors) change only what
they touch, every other element and attribute of the shape as the deck had it; LibreOffice
renders each edited deck. Arguments: hostsim_app, a scratch folder. Prints one line per check;
exits 1 when one failed."""
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

TEMPLATES = "/usr/lib/libreoffice/share/template/common/presnt"
failed = False


def check(what, ok):
    global failed
    print(("ok: " if ok else "FAILED: ") + what)
    failed = failed or not ok


def office(scratch, to, files, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    profile = "file://" + os.path.join(os.path.abspath(scratch), "office")
    subprocess.run(["timeout", "280", "soffice", "-env:UserInstallation=" + profile, "--headless",
                    "--norestore", "--convert-to", to, "--outdir", out_dir] + files,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def run_app(hostsim_app, scratch, args):
    result = subprocess.run([hostsim_app] + args + ["--profile", os.path.join(scratch, "profile")],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                            check=False)
    return result.stdout.decode("utf-8", "replace")


def shape_element(xml, name):
    """The p:sp element of that name, as written."""
    at = xml.find('name="%s"' % name)
    if at < 0:
        return None
    begin = xml.rfind("<p:sp>", 0, at)
    return xml[begin:xml.find("</p:sp>", at) + len("</p:sp>")]


def main():
    hostsim_app, scratch = sys.argv[1:3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    if not os.path.exists(os.path.join(TEMPLATES, "Focus.otp")):
        check("LibreOffice's templates are installed in " + TEMPLATES, False)
        return 1
    names = ["Focus", "Yellow_Idea"]
    templates = []
    for name in names:
        templates.append(os.path.join(scratch, name + ".otp"))
        shutil.copy(os.path.join(TEMPLATES, name + ".otp"), templates[-1])
    given = os.path.join(scratch, "given")
    office(scratch, "pptx:Impress MS PowerPoint 2007 XML", templates, given)
    decks = {name: os.path.join(given, name + ".pptx") for name in names}
    for name, deck in decks.items():
        check("LibreOffice saved %s as .pptx" % name, os.path.exists(deck))
    if failed:
        return 1

    # get_slide on the second slide of a template: its layout by name, with the layout's facts.
    out = run_app(hostsim_app, scratch, [decks["Focus"], "--agent-tool", "get_slide",
                                        '{"slide": 2}'])
    answer = re.search(r"Tool get_slide -> 0x00000000\n(\{.*\})\n", out)
    slide = json.loads(answer.group(1)) if answer else {}
    check("get_slide names the second slide's layout \"Title, Content\" (%r)"
          % slide.get("layout"), slide.get("layout") == "Title, Content")
    check("get_slide gives the layout's content area", "content_area" in slide)

    # Each tool's edit of the title, and how the title differs from the deck's: only that.
    with zipfile.ZipFile(decks["Yellow_Idea"]) as package:
        given_title = shape_element(package.read("ppt/slides/slide1.xml").decode(), "PlaceHolder 1")
    check("Yellow Idea's first slide has its title", given_title is not None)
    if given_title is None:
        return 1
    edits = [
        ("cvWrap", [(' anchor="ctr" wrap="none">', ' anchor="ctr">')]),
        ("cvBullets", [('<a:buFont typeface="Arial"/><a:buChar char="\u2022"/>', "<a:buNone/>")]),
        ("cvSnapColors", [('<a:schemeClr val="dk1"/>', '<a:srgbClr val="000000"/>')]),
    ]
    saved = []
    for tool, changes in edits:
        deck = os.path.join(scratch, "edited-%s.pptx" % tool)
        out = run_app(hostsim_app, scratch, [decks["Yellow_Idea"], "--select", "PlaceHolder 1",
                                            "--tool", tool, "--save", deck])
        check("%s ran and the deck was saved" % tool,
              "Run %s -> 0x00000000" % tool in out and os.path.exists(deck))
        if not os.path.exists(deck):
            continue
        saved.append(deck)
        with zipfile.ZipFile(deck) as package:
            title = shape_element(package.read("ppt/slides/slide1.xml").decode(), "PlaceHolder 1")
        title = title or ""
        made = all(now in title for now, _ in changes)
        check("%s made its change in the title" % tool, made)
        undone = title
        for now, was in changes:
            undone = undone.replace(now, was)
        check("%s kept every other element and attribute of the title as the deck had it "
              "(letter spacing, locks, line width)" % tool, made and undone == given_title)

    # LibreOffice opens every edited deck and shows the title.
    office(scratch, "pdf", saved, os.path.join(scratch, "pdf"))
    for deck in saved:
        pdf = os.path.join(scratch, "pdf", os.path.basename(deck)[:-5] + ".pdf")
        text = subprocess.run(["pdftotext", "-l", "1", pdf, "-"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=False).stdout.decode()
        check("LibreOffice renders %s with its title" % os.path.basename(deck),
              "YELLOW IDEA" in text)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
