#!/usr/bin/env python3
"""One caller of bench/door-callers.sh: a telnet client that answers like a
100 x 30 xterm (the options agreed, the window size and terminal type
told, DA1 and cursor reports answered), presses Escape once the graphics
act has run a while, and reads until the program hangs up.

    caller.py PORT ESCAPE_SECONDS

Prints one line: "ok" when the credit arrived and the program closed the
connection, else what went wrong."""
import re
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31


def main():
    port, escape_after = int(sys.argv[1]), float(sys.argv[2])
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.settimeout(0.2)
    start = time.monotonic()
    data = bytearray()
    pending = bytearray()
    escaped = False
    closed = False
    while time.monotonic() - start < escape_after + 60:
        if not escaped and time.monotonic() - start >= escape_after:
            s.sendall(b"\x1b")
            escaped = True
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            closed = True
            break
        pending += chunk
        reply = bytearray()
        i = 0
        while i < len(pending):
            b = pending[i]
            if b != IAC:
                data.append(b)
                i += 1
                continue
            if i + 1 >= len(pending):
                break
            verb = pending[i + 1]
            if verb == IAC:
                data.append(IAC)
                i += 2
            elif verb in (DO, DONT, WILL, WONT):
                if i + 2 >= len(pending):
                    break
                opt = pending[i + 2]
                if verb == WILL:
                    reply += bytes([IAC, DO if opt in (ECHO, SGA, BINARY) else DONT, opt])
                elif verb == DO:
                    if opt in (SGA, BINARY, NAWS, TTYPE):
                        reply += bytes([IAC, WILL, opt])
                        if opt == NAWS:
                            reply += bytes([IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE])
                    else:
                        reply += bytes([IAC, WONT, opt])
                i += 3
            elif verb == SB:
                end = pending.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                if pending[i + 2 : i + 4] == bytes([TTYPE, 1]):
                    reply += bytes([IAC, SB, TTYPE, 0]) + b"XTERM-256COLOR" + bytes([IAC, SE])
                i = end + 2
            else:
                i += 2
        del pending[:i]
        # The terminal's answers, to the queries that came so far.
        text = bytes(data)
        for query, answer in ((b"\x1b[6n", b"\x1b[30;100R"), (b"\x1b[c", b"\x1b[?1;2c")):
            count = text.count(query)
            while answered.get(query, 0) < count:
                reply += answer
                answered[query] = answered.get(query, 0) + 1
        if reply:
            s.sendall(reply)
    s.close()
    plain = re.sub(rb"\x1b\[[0-?]*[ -/]*[@-~]", b"", bytes(data))
    if not closed:
        print("still open after %.0f s" % (time.monotonic() - start))
    elif b"CoDeD" not in plain:
        print("no credit in %d bytes" % len(data))
    else:
        print("ok")


answered = {}
main()
