#!/usr/bin/env python3
"""Reads screenshots for desktops.sh; prints one number.

  likeness SHOT CLIP X Y W H   best PSNR (dB) of the area against any frame of the H.264 clip,
                               both shrunk 8 times (a frame of the clip lands well above 20)
  white SHOT X Y W H           share of white pixels in the area
  black-ring SHOT X Y W H      share of black pixels on the area's outer 3-pixel ring, where
                               a translucent corner drawn without compositing shows black
  saver -                      the X server's screen saver on $DISPLAY: on, off or disabled
"""
import ctypes
import re
import subprocess
import sys


def ffmpeg(*arguments):
    return subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", *arguments],
                          check=True, capture_output=True).stdout


def area_pixels(shot, x, y, w, h):
    raw = ffmpeg("-i", shot, "-vf", f"crop={w}:{h}:{x}:{y}", "-f", "rawvideo", "-pix_fmt",
                 "rgb24", "-")
    return [raw[i:i + 3] for i in range(0, len(raw), 3)]


def likeness(shot, clip, x, y, w, h):
    small = f"{max(2, w // 8 // 2 * 2)}:{max(2, h // 8 // 2 * 2)}"
    out = subprocess.run(
        ["ffmpeg", "-hide_banner", "-nostdin", "-loop", "1", "-i", shot, "-i", clip, "-lavfi",
         f"[0:v]crop={w}:{h}:{x}:{y},scale={small},format=rgb24[a];"
         f"[1:v]scale={small},format=rgb24[b];[a][b]psnr=shortest=1:stats_file=-",
         "-f", "null", "-"], capture_output=True, text=True).stdout
    values = [float(v) for v in re.findall(r"psnr_avg:([0-9.]+|inf)", out) if v != "inf"]
    return max(values, default=0.0)


def white(shot, x, y, w, h):
    pixels = area_pixels(shot, x, y, w, h)
    return sum(1 for p in pixels if min(p) > 230) / max(1, len(pixels))


def black_ring(shot, x, y, w, h):
    pixels = area_pixels(shot, x, y, w, h)
    ring = [pixels[r * w + c] for r in range(h) for c in range(w)
            if r < 3 or c < 3 or r >= h - 3 or c >= w - 3]
    return sum(1 for p in ring if max(p) < 12) / max(1, len(ring))


class SaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong),
                ("event_mask", ctypes.c_ulong)]


def saver():
    x11, xss = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXss.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                          ctypes.POINTER(SaverInfo)]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("desktop_screen: cannot open the display")
    info = SaverInfo()
    xss.XScreenSaverQueryInfo(display, x11.XDefaultRootWindow(display), ctypes.byref(info))
    return {0: "off", 1: "on", 3: "disabled"}.get(info.state, str(info.state))


def main():
    command, shot, *rest = sys.argv[1:]
    if command == "likeness":
        print(f"{likeness(shot, rest[0], *map(int, rest[1:5])):.1f}")
    elif command == "white":
        print(f"{white(shot, *map(int, rest[:4])):.3f}")
    elif command == "black-ring":
        print(f"{black_ring(shot, *map(int, rest[:4])):.3f}")
    elif command == "saver":
        print(saver())
    else:
        sys.exit(f"desktop_screen: unknown command {command}")


if __name__ == "__main__":
    main()
