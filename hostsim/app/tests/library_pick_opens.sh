#!/usr/bin/env bash
# The library's KPI tiles put into the sample deck from the ribbon (--library-pick kpis:4:0),
# the deck saved, and LibreOffice converting the saved deck to a PDF whose text holds the new
# slide's figures and labels. Arguments: hostsim_app, the sample deck, a scratch folder.
set -euo pipefail
hostsim_app="$1" deck="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p -m 700 "$scratch"
"$hostsim_app" "$deck" --profile "$scratch/profile" --ribbon OnAction:cvLibrary \
  --library-pick kpis:4:0 --save "$scratch/library-pick.pptx" > "$scratch/host.txt" 2>&1
grep -q "library: inserted kpis after slide 1" "$scratch/host.txt"
grep -q "hostsim: library window closed" "$scratch/host.txt"
timeout 240 soffice "-env:UserInstallation=file://$scratch/office" --headless --convert-to pdf \
  --outdir "$scratch" "$scratch/library-pick.pptx" > /dev/null 2>&1
pdftotext "$scratch/library-pick.pdf" - | tr -s ' \n' ' ' > "$scratch/deck.txt"
# The tiles' sample figure and label.
grep -q "XX.Xm" "$scratch/deck.txt"
grep -q "Label" "$scratch/deck.txt"
echo "the library's slide opens in LibreOffice"
