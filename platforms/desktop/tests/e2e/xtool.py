#!/usr/bin/python3
"""Drives the test X server the way a user and a window manager would: lists a process's windows,
moves and clicks the pointer, presses keys, resizes and closes windows, takes screenshots.

    xtool.py windows PID             JSON list of the process's windows (absolute geometry)
    xtool.py click X Y [BUTTON]      press and release at X,Y (1 left, 2 middle, 3 right)
    xtool.py move X Y
    xtool.py drag X1 Y1 X2 Y2        press at the first point, move in steps, release at the second
    xtool.py key KEYSYM              e.g. Escape
    xtool.py resize WINDOW W H       a client's configure request, as a user's resize sends one
    xtool.py close WINDOW            the window manager's close request (WM_DELETE_WINDOW)
    xtool.py screenshot OUT.png      the whole screen
    xtool.py pixel X Y               the screen's colour there, as rrggbb
    xtool.py focus                   JSON list: the window with the keyboard focus, then its ancestors

Uses only libX11 and libXtst through ctypes, so the tests need no extra package."""
import ctypes
import ctypes.util
import json
import struct
import sys
import zlib

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                   ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeycodeToKeysym.restype = ctypes.c_ulong
x11.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(Window), ctypes.POINTER(ctypes.c_int)]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Windows come and go while the tree is walked (a tooltip closing): an error about a vanished window
# is counted and that window skipped, instead of libX11's default handler ending the tool.
XErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x_errors = [0]


@XErrorHandler
def count_x_error(_display, _event):
    x_errors[0] += 1
    return 0


x11.XSetErrorHandler.argtypes = [XErrorHandler]
x11.XSetErrorHandler(count_x_error)

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("xtool: cannot open the display")
root = x11.XDefaultRootWindow(display)


def cardinals(window, name):
    atom = x11.XInternAtom(display, name.encode(), 0)
    actual_type, actual_format = Atom(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x11.XGetWindowProperty(display, window, atom, 0, 64, 0, 0, ctypes.byref(actual_type),
                              ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                              ctypes.byref(data)) != 0 or not data.value:
        return []
    # format-32 items come back as C longs
    values = list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value]) if actual_format.value == 32 else []
    x11.XFree(data)
    return values


def utf8_text(window, name):
    atom = x11.XInternAtom(display, name.encode(), 0)
    utf8 = x11.XInternAtom(display, b"UTF8_STRING", 0)
    actual_type, actual_format = Atom(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x11.XGetWindowProperty(display, window, atom, 0, 1024, 0, utf8, ctypes.byref(actual_type),
                              ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                              ctypes.byref(data)) != 0 or not data.value:
        return None
    text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace") if actual_type.value == utf8 else None
    x11.XFree(data)
    return text


def parent_of(window):
    root_ret, parent = Window(), Window()
    kids, count = ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(kids),
                          ctypes.byref(count)):
        return 0
    if kids:
        x11.XFree(kids)
    return parent.value


def focus_chain():
    focused, revert = Window(), ctypes.c_int()
    x11.XGetInputFocus(display, ctypes.byref(focused), ctypes.byref(revert))
    chain, window = [], focused.value
    # 0 is None, 1 is PointerRoot: no window of anyone's has the focus
    while window > 1 and window != root:
        chain.append(window)
        window = parent_of(window)
    return chain


def children(window):
    root_ret, parent = Window(), Window()
    kids, count = ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(kids),
                          ctypes.byref(count)):
        return []
    found = [kids[i] for i in range(count.value)]
    if kids:
        x11.XFree(kids)
    return found


def describe(window):
    attributes = XWindowAttributes()
    x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
    ax, ay, child = ctypes.c_int(), ctypes.c_int(), Window()
    x11.XTranslateCoordinates(display, window, root, 0, 0, ctypes.byref(ax), ctypes.byref(ay), ctypes.byref(child))
    # The window manager's UTF-8 title; WM_NAME alone cannot carry a Chinese one.
    title = utf8_text(window, "_NET_WM_NAME")
    if title is None:
        name = ctypes.c_char_p()
        x11.XFetchName(display, window, ctypes.byref(name))
        title = name.value.decode("utf-8", "replace") if name.value else ""
    state = cardinals(window, "WM_STATE")
    return {"id": window, "name": title, "x": ax.value, "y": ay.value, "width": attributes.width,
            "height": attributes.height, "mapped": attributes.map_state == 2,
            "override_redirect": bool(attributes.override_redirect),
            "wm_state": state[0] if state else None}


def windows_of(pid):
    found, stack = [], [root]
    while stack:
        window = stack.pop()
        errors_before = x_errors[0]
        if cardinals(window, "_NET_WM_PID")[:1] == [pid]:
            described = describe(window)
            x11.XSync(display, 0)
            if x_errors[0] == errors_before:
                found.append(described)
        stack.extend(children(window))
    return found


def grab(x, y, width, height):
    image = x11.XGetImage(display, root, x, y, width, height, 0xFFFFFFFF, 2).contents
    if image.bits_per_pixel != 32:
        sys.exit("xtool: only 32-bit screens are handled")
    return image


def screenshot(path):
    attributes = XWindowAttributes()
    x11.XGetWindowAttributes(display, root, ctypes.byref(attributes))
    width, height = attributes.width, attributes.height
    image = grab(0, 0, width, height)
    raw = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows = bytearray()
    for y in range(height):
        line = raw[y * image.bytes_per_line:y * image.bytes_per_line + width * 4]
        rows.append(0)
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows += rgb

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "windows":
        print(json.dumps(windows_of(int(args[0]))))
    elif command == "move":
        xtst.XTestFakeMotionEvent(display, -1, int(args[0]), int(args[1]), 0)
    elif command == "click":
        button = int(args[2]) if len(args) > 2 else 1
        xtst.XTestFakeMotionEvent(display, -1, int(args[0]), int(args[1]), 0)
        x11.XSync(display, 0)
        xtst.XTestFakeButtonEvent(display, button, 1, 0)
        x11.XSync(display, 0)
        xtst.XTestFakeButtonEvent(display, button, 0, 30)
    elif command == "drag":
        x1, y1, x2, y2 = (int(a) for a in args[:4])
        xtst.XTestFakeMotionEvent(display, -1, x1, y1, 0)
        x11.XSync(display, 0)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        x11.XSync(display, 0)
        steps = 30
        for i in range(1, steps + 1):
            xtst.XTestFakeMotionEvent(display, -1, x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps, 40)
            x11.XSync(display, 0)
        for _ in range(5):   # a pause over the target, as a hand makes before letting go
            xtst.XTestFakeMotionEvent(display, -1, x2, y2, 100)
            x11.XSync(display, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 300)
    elif command == "key":
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(args[0].encode()))
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 20)
    elif command == "type":
        # ASCII text, one key at a time, with Shift where the layout needs it
        shift = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Shift_L"))
        for char in args[0]:
            keysym = ord(char)
            code = x11.XKeysymToKeycode(display, keysym)
            shifted = x11.XKeycodeToKeysym(display, code, 0) != keysym
            if shifted:
                xtst.XTestFakeKeyEvent(display, shift, 1, 0)
            xtst.XTestFakeKeyEvent(display, code, 1, 10)
            xtst.XTestFakeKeyEvent(display, code, 0, 10)
            if shifted:
                xtst.XTestFakeKeyEvent(display, shift, 0, 10)
            x11.XSync(display, 0)
    elif command == "resize":
        x11.XResizeWindow(display, int(args[0], 0), int(args[1]), int(args[2]))
    elif command == "close":
        window = int(args[0], 0)
        event = XEvent()
        event.xclient.type = 33   # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0   # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    elif command == "pixel":
        blue, green, red = ctypes.string_at(grab(int(args[0]), int(args[1]), 1, 1).data, 3)
        print("%02x%02x%02x" % (red, green, blue))
    elif command == "focus":
        print(json.dumps(focus_chain()))
    elif command == "screenshot":
        screenshot(args[0])
    else:
        sys.exit("xtool: unknown command " + command)
    x11.XSync(display, 0)


if __name__ == "__main__":
    main(sys.argv)
