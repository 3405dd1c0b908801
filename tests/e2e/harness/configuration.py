"""What the build configures, read where it is configured, so that the tests
expect what the product was built to say rather than a copy of it."""

import os
import re

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def configured_version(cmake_lists=os.path.join(SOURCE_DIR, "CMakeLists.txt")):
    """The product's version: the VERSION of the project() call in the top
    CMakeLists.txt, which the build hands to the configuration."""
    with open(cmake_lists, encoding="utf-8") as f:
        text = f.read()
    call = re.search(r"^\s*project\s*\(([^)]*)\)", text, re.MULTILINE | re.IGNORECASE)
    version = call and re.search(r"\bVERSION\s+([0-9][0-9A-Za-z.+-]*)", call.group(1))
    if not version:
        raise AssertionError(f"no project(... VERSION ...) in {cmake_lists}")
    return version.group(1)
