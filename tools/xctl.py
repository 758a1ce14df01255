#!/usr/bin/env python3
"""Drives a program on an X server (Xvfb) from outside, for real-program checks.

    tools/xctl.py shot out.png          # the whole screen as PNG
    tools/xctl.py key Escape            # a key through the XTEST extension
    tools/xctl.py key Alt_L+Left
    tools/xctl.py type "Red Oak"        # the keys of a text, one straight after another
    tools/xctl.py click X Y [BUTTON]    # BUTTON 8 is the mouse Back button
    tools/xctl.py drag X1 Y1 X2 Y2 ...  # the left button held from one point to the other;
                                        # more groups of four: one drag after another

Talks to $DISPLAY through libX11 and libXtst (ctypes): no extra packages.
"""
import ctypes
import ctypes.util
import struct
import sys
import time
import zlib

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def display():
    d = x11.XOpenDisplay(None)
    if not d:
        sys.exit("cannot open the X display")
    return d


def png(path, width, height, rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def shot(path):
    d = display()
    w, h = x11.XDisplayWidth(d, 0), x11.XDisplayHeight(d, 0)
    img = ctypes.cast(x11.XGetImage(d, x11.XDefaultRootWindow(d), 0, 0, w, h, 0xFFFFFFFF, 2),
                      ctypes.POINTER(XImage)).contents
    if img.bits_per_pixel != 32:
        sys.exit("only 32-bit screens")
    data = ctypes.string_at(img.data, img.bytes_per_line * h)
    rows = []
    for y in range(h):
        line = data[y * img.bytes_per_line:y * img.bytes_per_line + 4 * w]
        rgb = bytearray(3 * w)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
    png(path, w, h, rows)


def key(combo):
    d = display()
    codes = []
    for name in combo.split("+"):
        sym = x11.XStringToKeysym(name.encode())
        if not sym:
            sys.exit("unknown key " + name)
        codes.append(x11.XKeysymToKeycode(d, sym))
    for c in codes:
        xtst.XTestFakeKeyEvent(d, c, 1, 0)
    for c in reversed(codes):
        xtst.XTestFakeKeyEvent(d, c, 0, 0)
    x11.XSync(d, 0)


# The keys of the punctuation a typed text may hold (a place's name, coordinates).
PUNCTUATION = {" ": "space", ".": "period", "-": "minus", ",": "comma", "'": "apostrophe"}


def type_text(text):
    # All in one go, as a quick typist's keys reach a field well within a search's debounce.
    for ch in text:
        if ch in PUNCTUATION:
            key(PUNCTUATION[ch])
        elif ch.isupper():
            key("Shift_L+" + ch.lower())
        else:
            key(ch)


def click(x, y, button=1):
    d = display()
    xtst.XTestFakeMotionEvent(d, -1, x, y, 0)
    x11.XSync(d, 0)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(d, button, 1, 0)
    xtst.XTestFakeButtonEvent(d, button, 0, 0)
    x11.XSync(d, 0)


def drag(x1, y1, x2, y2, steps=12):
    d = display()
    xtst.XTestFakeMotionEvent(d, -1, x1, y1, 0)
    x11.XSync(d, 0)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(d, 1, 1, 0)
    x11.XSync(d, 0)
    for i in range(1, steps + 1):
        time.sleep(0.02)
        xtst.XTestFakeMotionEvent(d, -1, x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps, 0)
        x11.XSync(d, 0)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(d, 1, 0, 0)
    x11.XSync(d, 0)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "shot":
        shot(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "key":
        key(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "type":
        type_text(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "click":
        click(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    elif len(sys.argv) >= 6 and sys.argv[1] == "drag" and len(sys.argv) % 4 == 2:
        points = [int(v) for v in sys.argv[2:]]
        for i in range(0, len(points), 4):
            drag(*points[i:i + 4])
    else:
        sys.exit(__doc__)
