#!/usr/bin/env python3
"""What Windows reads from the built programs, which wine does not enforce: the execution level
in the manifest (resource type 24, id 1), which decides whether the system asks for
administrator rights, and the code page it asks for (UTF-8, or none: the system's ANSI code
page); the PE header's subsystem, which decides whether a console opens beside
the program; and the message table (resource type 11) that the event viewer reads the SMS
service's entries from, message 0 being the entry's own text. Layouts: the PE/COFF
file format (optional header, resource directory) and the message table resource format.
Usage: ProgramFiles.py DIST_DIR [utf-8|system]"""
import re
import struct
import sys
from pathlib import Path

GUI, CONSOLE = 2, 3
# program: (execution level, subsystem)
EXPECTED = {
    "Install.exe": ("requireAdministrator", GUI),
    "UnInstall.exe": ("requireAdministrator", GUI),
    "hostpick.exe": ("asInvoker", GUI),
    "dbkeeper.exe": ("asInvoker", GUI),
    "TorvanixSMS.exe": ("asInvoker", CONSOLE),
    "miscrypt.exe": ("asInvoker", CONSOLE),
    "gatewaysim.exe": ("asInvoker", CONSOLE),
}
RT_MANIFEST = 24
RT_MESSAGETABLE = 11
# The event viewer formats the service's entries (event 0) with this program's messages.
MESSAGE_FILES = ["TorvanixSMS.exe"]


def message_text(table, message_id):
    """The text of message_id in a message table resource, or None."""
    blocks = struct.unpack_from("<I", table, 0)[0]
    for b in range(blocks):
        low, high, offset = struct.unpack_from("<III", table, 4 + 12 * b)
        if not low <= message_id <= high:
            continue
        for _ in range(message_id - low):
            offset += struct.unpack_from("<H", table, offset)[0]
        length, flags = struct.unpack_from("<HH", table, offset)
        raw = table[offset + 4:offset + length]
        return (raw.decode("utf-16-le") if flags & 1 else raw.decode("latin-1")).rstrip("\0")
    return None


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic != 0x20B:
            raise ValueError("not PE32+ (magic %#x)" % magic)
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        self.resource_rva = struct.unpack_from("<I", data, opt + 112 + 2 * 8)[0]
        self.sections = []
        for i in range(sections):
            va, raw_size, raw = struct.unpack_from("<4xIII", data, opt + optional_size + 40 * i + 8)
            self.sections.append((va, raw_size, raw))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA %#x outside every section" % rva)

    def entries(self, directory):
        base = self.offset(self.resource_rva)
        named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            yield name, target

    def resource(self, type_id, res_id):
        if not self.resource_rva:
            return None
        for name, target in self.entries(0):
            if name != type_id or not target & 0x80000000:
                continue
            for name2, target2 in self.entries(target & 0x7FFFFFFF):
                if name2 != res_id or not target2 & 0x80000000:
                    continue
                for _, leaf in self.entries(target2 & 0x7FFFFFFF):
                    base = self.offset(self.resource_rva)
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(rva)
                    return self.data[start:start + size]
        return None


def main():
    dist = Path(sys.argv[1])
    code_page = sys.argv[2] if len(sys.argv) > 2 else "utf-8"
    failures = 0
    for program, (level, subsystem) in EXPECTED.items():
        path = dist / program
        try:
            pe = Pe(path.read_bytes())
        except (OSError, ValueError, struct.error) as e:
            print("FAIL %s: %s" % (program, e))
            failures += 1
            continue
        manifest = pe.resource(RT_MANIFEST, 1)
        found = None
        page = "system"
        if manifest is not None:
            m = re.search(rb'requestedExecutionLevel\s+level="([^"]+)"', manifest)
            found = m.group(1).decode() if m else "(no requestedExecutionLevel)"
            m = re.search(rb'<activeCodePage[^>]*>([^<]*)</activeCodePage>', manifest)
            page = m.group(1).decode().lower() if m else "system"
        else:
            found = "(no manifest)"
        names = {GUI: "GUI", CONSOLE: "console"}
        shown = names.get(pe.subsystem, str(pe.subsystem))
        ok = found == level and pe.subsystem == subsystem and page == code_page
        print("%s %s: level %s, subsystem %s, code page %s (expected %s, %s, %s)" %
              ("ok  " if ok else "FAIL", program, found, shown, page, level, names[subsystem],
               code_page))
        failures += not ok
    for program in MESSAGE_FILES:
        table = Pe((dist / program).read_bytes()).resource(RT_MESSAGETABLE, 1)
        text = message_text(table, 0) if table else None
        ok = text is not None and text.strip() == "%1"
        print("%s %s: message 0 of its message table is %r (expected '%%1')" %
              ("ok  " if ok else "FAIL", program, text))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
