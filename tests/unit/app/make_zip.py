#!/usr/bin/env python3
"""Writes a zip archive for unpacking tests: make_zip.py OUT ENTRY...

ENTRY is "name=text" for an executable file, "name/" for a folder, "name->target" for a
symbolic link and "name|fifo" for a named pipe; names are stored exactly as given.
"""
import stat
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for entry in sys.argv[2:]:
        if "->" in entry:
            name, target = entry.split("->", 1)
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            archive.writestr(info, target)
        elif entry.endswith("|fifo"):
            info = zipfile.ZipInfo(entry[: -len("|fifo")])
            info.external_attr = (stat.S_IFIFO | 0o644) << 16
            archive.writestr(info, "")
        elif entry.endswith("/"):
            info = zipfile.ZipInfo(entry)
            info.external_attr = (stat.S_IFDIR | 0o755) << 16
            archive.writestr(info, "")
        else:
            name, text = entry.split("=", 1)
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFREG | 0o755) << 16
            archive.writestr(info, text)
