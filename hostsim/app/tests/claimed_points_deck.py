"""Writes a copy of a saved deck whose chart holds eight series, each cache claiming 100,000
points and holding none: a deck of about 11 KB.

    python3 claimed_points_deck.py SAMPLE.pptx OUT.pptx
"""
import sys
import zipfile

SERIES = "".join(
    f'<c:ser><c:idx val="{i}"/><c:order val="{i}"/><c:tx><c:v>S{i}</c:v></c:tx>'
    '<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$100001</c:f><c:strCache><c:ptCount val="100000"/>'
    '</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$B$2:$B$100001</c:f>'
    '<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="100000"/></c:numCache>'
    "</c:numRef></c:val></c:ser>"
    for i in range(8)
)

with zipfile.ZipFile(sys.argv[1]) as source, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as out:
    for item in source.infolist():
        data = source.read(item.filename)
        if item.filename == "ppt/charts/chart1.xml":
            marker = b'<c:varyColors val="0"/>'
            if marker not in data:
                sys.exit("the sample's chart part has changed: no c:varyColors")
            data = data.replace(marker, marker + SERIES.encode(), 1)
        out.writestr(item, data)
