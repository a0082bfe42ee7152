#!/usr/bin/env bash
# The sandbox's Python takes our package only where the system's Python has none of that name:
# a package folder named "json" (a module every Python has) is left out, one with a name no
# Python has is copied into the site folder. Arguments: cmake, the script, the system's Python,
# a scratch folder.
set -euo pipefail
cmake="$1" script="$2" python="$3" scratch="$4"
rm -rf "$scratch"
mkdir -p "$scratch/json" "$scratch/corvella_stand_in"
echo "raise ImportError('ours')" > "$scratch/json/__init__.py"
echo "NAME = 'ours'" > "$scratch/corvella_stand_in/__init__.py"
for package in json corvella_stand_in; do
  "$cmake" "-DFOLDER=$scratch/python" "-DPYTHON=$python" "-DPACKAGE=$scratch/$package" \
    -P "$script" > /dev/null
done
site="$("$scratch/python/bin/python3" -I -c "import sysconfig; print(sysconfig.get_path('purelib'))")"
test ! -e "$site/json"
test -f "$site/corvella_stand_in/__init__.py"
test "$("$scratch/python/bin/python3" -I -c "import corvella_stand_in; print(corvella_stand_in.NAME)")" = ours
rm -rf "$scratch"
echo "the sandbox's Python keeps the system's own packages and adds ours beside them"
