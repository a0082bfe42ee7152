"""Reads a saved deck for the chart road's tests. `check DECK` prints one line for every XML part
(the embedded workbooks' parts too) that expat cannot parse, then "parts: N"; `part DECK NAME`
prints one part's text (NAME may hold a `*`, the first match is taken)."""
import fnmatch
import io
import sys
import xml.parsers.expat
import zipfile


def walk(blob, where, out):
    count = 0
    with zipfile.ZipFile(io.BytesIO(blob)) as archive:
        for name in archive.namelist():
            data = archive.read(name)
            if name.endswith((".xml", ".rels")):
                count += 1
                parser = xml.parsers.expat.ParserCreate()
                try:
                    parser.Parse(data, True)
                except xml.parsers.expat.ExpatError as error:
                    out.append("%s%s: %s" % (where, name, error))
            elif name.endswith(".xlsx"):
                count += walk(data, where + name + "!", out)
    return count


def main() -> int:
    with open(sys.argv[2], "rb") as deck:
        blob = deck.read()
    if sys.argv[1] == "check":
        bad = []
        count = walk(blob, "", bad)
        for line in bad:
            print(line)
        print("parts: %d" % count)
        return 0
    with zipfile.ZipFile(io.BytesIO(blob)) as archive:
        for name in archive.namelist():
            if fnmatch.fnmatch(name, sys.argv[3]):
                sys.stdout.write(archive.read(name).decode("utf-8"))
                return 0
    print("no part " + sys.argv[3], file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
