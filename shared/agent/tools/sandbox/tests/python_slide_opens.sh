#!/usr/bin/env bash
# A slide from python_run opens where it must: hostsim puts it into the deck with its own
# Slides.InsertFromFile (--insert-slide), and LibreOffice converts it to a PDF whose text holds
# what the code wrote: the title and the four figures of the components' kpis. Arguments:
# python_run, hostsim_app, the sample deck, the code, a scratch folder.
set -euo pipefail
python_run="$1" hostsim_app="$2" deck="$3" code="$4" scratch="$5"
rm -rf "$scratch"
mkdir -p "$scratch"
"$python_run" "$deck" --layout "Title and Content" --code "$code" > "$scratch/run.txt"
job="$(sed -n 's/^job folder: //p' "$scratch/run.txt")"
grep -q '"changed": true' "$scratch/run.txt"
trap 'rm -rf "$job"' EXIT
"$hostsim_app" "$deck" --no-addin --insert-slide "$job/slide.pptx:1" \
  --save "$scratch/inserted.pptx" > "$scratch/host.txt"
grep -q "hostsim: inserted slide 2 from $job/slide.pptx" "$scratch/host.txt"
# The component's group, which remembers its call, and its texts.
grep -q 'group #[0-9]* "KPIs" .*CORVELLA.CALL={"component":"kpis"' "$scratch/host.txt"
grep -q 'text "4.2m Revenue"' "$scratch/host.txt"
timeout 240 soffice "-env:UserInstallation=file://$scratch/profile" --headless --convert-to pdf \
  --outdir "$scratch" "$job/slide.pptx" > /dev/null 2>&1
pdftotext "$scratch/slide.pdf" - | tr -s ' \n' ' ' > "$scratch/slide.txt"
grep -q "4.2m" "$scratch/slide.txt"
grep -q "Net promoter score" "$scratch/slide.txt"
grep -q "Drawn by the python tool" "$scratch/slide.txt"
echo "slide.pptx opens in hostsim and in LibreOffice"
