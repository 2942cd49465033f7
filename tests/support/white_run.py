#!/usr/bin/env python3
# white_run.py Y X0 X1 < SCREEN.xwd: the longest run of white pixels in row Y
# between columns X0 and X1 (exclusive) of a screen dump made by `xwd -root`,
# printed as "START LENGTH". A banner page with nothing on it is white, so
# this is where the banner's browser shows on the screen.
import struct
import sys


def main():
    y, x0, x1 = (int(a) for a in sys.argv[1:4])
    data = sys.stdin.buffer.read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line = header[11], header[12]
    ncolors = header[19]
    if bits_per_pixel not in (24, 32):
        sys.exit(f"white_run.py: {bits_per_pixel} bits a pixel, not 24 or 32")
    step = bits_per_pixel // 8
    if not 0 <= y < height:
        sys.exit(f"white_run.py: row {y} is not on a screen {height} rows high")
    pixels = header_size + ncolors * 12
    row = data[pixels + y * bytes_per_line:pixels + (y + 1) * bytes_per_line]
    best = (0, 0)
    start = None
    for x in range(max(x0, 0), min(x1, width) + 1):
        white = x < min(x1, width) and row[step * x:step * x + 3] == b"\xff\xff\xff"
        if white and start is None:
            start = x
        elif not white and start is not None:
            if x - start > best[1]:
                best = (start, x - start)
            start = None
    print(best[0], best[1])


main()
