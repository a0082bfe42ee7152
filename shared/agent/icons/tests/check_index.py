#!/usr/bin/env python3
"""icons/phosphor.json is what scripts/icons.py makes of the pinned icon package; skipped (77)
while the package is not installed (scripts/setup installs it into assets)."""
import os
import subprocess
import sys

root = sys.argv[1]
package = os.path.join(root, "assets", "node_modules", "@phosphor-icons", "core")
if not os.path.isfile(os.path.join(package, "package.json")):
    print(f"skipped: {package} is not installed (scripts/setup installs it)")
    sys.exit(77)
sys.exit(subprocess.call([sys.executable, os.path.join(root, "scripts", "icons.py"), "--check",
                          "--package", package,
                          "--output", os.path.join(root, "icons", "phosphor.json")]))
