#!/usr/bin/env python3
"""Checks of what a user reads: the manual pages and the installed documents.

  check_docs.py man BUILD_DIR PAGE...   each page renders without a warning, has the
                                        sections a manual page has, names every option of
                                        its program's usage text, and its ENVIRONMENT and
                                        the usage text name the same settings of ours
                                        (ZORP_...; the page's "For tests" ones aside)
  check_docs.py install BUILD_DIR       installs into a scratch prefix; every relative link
                                        and picture in the installed Markdown resolves
Exits 77 (skipped) when the tools a check needs are missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES",
            "SEE ALSO"]


def usage_text(program):
    """The program's --help text, or None when it has none yet. Run in an empty directory
    with no display and no keyboard, so a program that doesn't know the option ends at
    once (no FONT.DAT) and touches nothing."""
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, ZORP_VIDEO="none")
        try:
            run = subprocess.run([program, "--help"], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return None
    text = run.stdout + run.stderr
    return text if run.returncode == 0 and re.search(r"usage", text, re.I) else None


def environment_settings(source):
    """The ZORP_ settings the page's ENVIRONMENT section describes, each as (name, for
    tests): the names in each entry's tag line (the line after .TP)."""
    section = re.search(r"^\.SH\s+\"?ENVIRONMENT\"?\s*$(.*?)(?=^\.SH\s)", source, re.M | re.S)
    settings = []
    if not section:
        return settings
    for tag, body in re.findall(r"^\.TP\s*\n(.*)\n((?:(?!\.TP\b).*\n?)*)", section.group(1), re.M):
        for name in re.findall(r"\bZORP_[A-Z0-9_]+", tag):
            settings.append((name, body.lstrip().startswith("For tests")))
    return settings


def usage_settings(usage):
    """The ZORP_ settings a usage text names; ZORP_COM1/2 names two."""
    usage = re.sub(r"\b(ZORP_[A-Z_]+?)(\d)/(\d)\b", r"\1\2 \1\3", usage)
    return set(re.findall(r"\bZORP_[A-Z0-9_]+", usage))


def check_man(build, pages):
    if not shutil.which("groff"):
        print("groff is not installed (groff-base): skipped")
        return SKIP
    failures = []
    for page in pages:
        name = os.path.splitext(os.path.basename(page))[0]
        warnings = subprocess.run(["groff", "-t", "-man", "-ww", "-z", page], capture_output=True,
                                  text=True).stderr
        if shutil.which("man"):
            env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
            warnings += subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                       text=True, env=env).stderr
        if warnings:
            failures.append(f"{name}: renders with warnings:\n{warnings}")
        source = open(page, encoding="utf-8").read()
        if "SPDX-License-Identifier: MIT" not in source:
            failures.append(f"{name}: no SPDX identifier")
        headings = re.findall(r'^\.SH\s+"?([^"\n]+)"?\s*$', source, re.M)
        missing = [s for s in SECTIONS if s not in headings]
        if missing:
            failures.append(f"{name}: sections missing: {', '.join(missing)}")
        program = os.path.join(os.path.abspath(build), name)
        usage = usage_text(program) if os.access(program, os.X_OK) else None
        if usage is None:
            print(f"{name}: no usage text to compare (not built, or no --help yet)")
            continue
        # Options as the page spells them: \- for each hyphen.
        plain = source.replace("\\-", "-")
        for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", usage))):
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", plain):
                failures.append(f"{name}: the usage text's {option} is not in the page")
        # The settings a user sets: described in the page, and named in --help.
        described = environment_settings(source)
        named = usage_settings(usage)
        for setting in sorted(named - {s for s, _ in described}):
            failures.append(f"{name}: the usage text's {setting} is not in the page's ENVIRONMENT")
        for setting in sorted({s for s, tests in described if not tests} - named):
            failures.append(f"{name}: the page's {setting} is not in the usage text's Environment")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)|<img[^>]*\ssrc=\"([^\"]+)\"")


def anchors(markdown):
    """The anchors of a document's headings, as the usual Markdown renderers make them."""
    found = set()
    for heading in re.findall(r"^#+\s+(.*?)\s*$", markdown, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.replace("`", "").lower()).replace(" ", "-")
        found.add(slug)
    return found


def check_install(build):
    cmake = shutil.which("cmake")
    with tempfile.TemporaryDirectory() as prefix:
        # All of it, as the one component there is: install_manifest.txt, the list of a
        # real install that the uninstall target reads, stays as it is.
        run = subprocess.run(
            [cmake, "--install", build, "--prefix", prefix, "--component", "Unspecified"],
            capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            return 1
        failures = []
        docdir = os.path.join(prefix, "share", "doc", "zorp")
        for required in ["README.md", "LICENSE", "docs/benchmarks.md", "docs/img"]:
            if not os.path.exists(os.path.join(docdir, required)):
                failures.append(f"share/doc/zorp/{required} is not installed")
        for page in ["zorp", "zorplog", "zorpsend", "zorppaper"]:
            if not os.path.exists(os.path.join(prefix, "share", "man", "man1", page + ".1")):
                failures.append(f"share/man/man1/{page}.1 is not installed")
        documents = []
        for top, _, files in os.walk(docdir):
            documents += [os.path.join(top, f) for f in files if f.endswith(".md")]
        links = 0
        for document in sorted(documents):
            text = open(document, encoding="utf-8").read()
            # Code is not a link.
            text_outside_code = re.sub(r"```.*?```", "", text, flags=re.S)
            text_outside_code = re.sub(r"`[^`\n]*`", "", text_outside_code)
            shown = os.path.relpath(document, prefix)
            for match in LINK.finditer(text_outside_code):
                target = match.group(1) or match.group(2)
                if re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # another site, mail
                links += 1
                path, _, fragment = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
                if not resolved.startswith(prefix + os.sep):
                    failures.append(f"{shown}: {target} leads out of the installation")
                elif not os.path.exists(resolved):
                    failures.append(f"{shown}: {target} is not installed")
                elif fragment and resolved.endswith(".md"):
                    if fragment not in anchors(open(resolved, encoding="utf-8").read()):
                        failures.append(f"{shown}: {target}: no such heading")
        print(f"{len(documents)} documents, {links} relative links and pictures")
        if links == 0:
            failures.append("no relative links found: the check is looking at the wrong files")
        for failure in failures:
            print(failure)
        return 1 if failures else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "man":
        return check_man(sys.argv[2], sys.argv[3:])
    if len(sys.argv) == 3 and sys.argv[1] == "install":
        return check_install(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
