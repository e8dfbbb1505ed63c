#!/usr/bin/env python3
"""Writes a zip archive for unpacking tests: make_zip.py OUT ENTRY...

ENTRY is "name=text" for an executable file ("name%4755=text" gives the mode), "name/" for a
folder, "name->target" for a symbolic link, "name|fifo" for a named pipe, "name*SIZE" for a
deflated file of SIZE zero bytes ("name*SIZE@DECLARED" states DECLARED as its size in both
headers) and "name#COUNT" for COUNT empty files name0, name1, ...; names are stored exactly
as given.
"""
import stat
import struct
import sys
import zipfile

declared_sizes = {}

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
        elif "=" in entry and not any(c in entry.split("=", 1)[0] for c in "*#"):
            name, text = entry.split("=", 1)
            name, _, mode = name.partition("%")
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFREG | int(mode or "755", 8)) << 16
            archive.writestr(info, text)
        elif "*" in entry:
            name, size = entry.split("*", 1)
            size, _, declared = size.partition("@")
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with archive.open(info, "w") as out:
                block = bytes(1 << 20)
                left = int(size)
                while left > 0:
                    out.write(block[: min(left, len(block))])
                    left -= len(block)
            if declared:
                declared_sizes[name] = int(declared)
        else:
            name, count = entry.split("#", 1)
            for index in range(int(count)):
                archive.writestr(name + str(index), "")

# A stated size replaces the true one in the local and the central header.
if declared_sizes:
    with open(sys.argv[1], "r+b") as out:
        data = bytearray(out.read())
        for signature, name_at, size_at in ((b"PK\x03\x04", 26, 22), (b"PK\x01\x02", 28, 24)):
            start = 0
            while (start := data.find(signature, start)) >= 0:
                name_length = struct.unpack_from("<H", data, start + name_at)[0]
                name_start = start + (46 if signature == b"PK\x01\x02" else 30)
                name = data[name_start : name_start + name_length].decode()
                if name in declared_sizes:
                    struct.pack_into("<I", data, start + size_at, declared_sizes[name])
                start += 4
        out.seek(0)
        out.write(data)
