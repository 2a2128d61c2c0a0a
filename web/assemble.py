#!/usr/bin/env python3
"""Puts the core's script (the module inside it) and the window's icon into the page, and the
hashes of the page's one script and one style into its Content-Security-Policy, giving one
self-contained HTML file.

    assemble.py PAGE_TEMPLATE CORE_JS ICON_PNG OUTPUT_HTML
"""
import base64
import hashlib
import pathlib
import re
import sys


def csp_hash(text):
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def main(template_path, core_path, icon_path, output_path):
    page = pathlib.Path(template_path).read_text(encoding="utf-8")
    icon = base64.b64encode(pathlib.Path(icon_path).read_bytes()).decode()
    page = page.replace("@ICON@", "data:image/png;base64," + icon)
    core = pathlib.Path(core_path).read_text(encoding="utf-8")
    # The script ends at the first "</script"; the core's text must not hold one.
    core = re.sub(r"</(script)", r"<\\/\1", core, flags=re.IGNORECASE)
    if page.count("/*@CORE@*/") != 1:
        sys.exit("assemble.py: the page has no single /*@CORE@*/ place for the core")
    page = page.replace("/*@CORE@*/", core)
    scripts = re.findall(r"<script>(.*?)</script>", page, flags=re.DOTALL)
    styles = re.findall(r"<style>(.*?)</style>", page, flags=re.DOTALL)
    if len(scripts) != 1 or len(styles) != 1:
        sys.exit("assemble.py: the page must have exactly one inline script and one style")
    page = page.replace("@SCRIPT_HASH@", csp_hash(scripts[0]))
    page = page.replace("@STYLE_HASH@", csp_hash(styles[0]))
    output = pathlib.Path(output_path)
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
