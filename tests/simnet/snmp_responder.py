#!/usr/bin/env python3
"""snmp_responder.py: one SNMP agent for every radio of the big simulated network.

    snmp_responder.py --fleet FILE [--community TEXT] [--port N] [--ready FILE]

Listens on 0.0.0.0 (UDP, port 161 by default) inside the network's namespace
and answers for whatever address a request was sent to: the last octet of that
address picks the fleet line, so every block holding the same fleet answers
alike. The reply leaves from the address asked (IP_PKTINFO), as a real radio's
would. The packet filter of bignet.sh drops what radios without an agent are
sent, so this program sees only requests for agent radios (and answers any
other octet with nothing at all).

SNMP v2c and v1, BER: Get, GetNext, GetBulk (v2c). A request with another
community gets no answer, as snmpd does. Single-threaded: it blocks in
select(), so an idle network costs no CPU; answers of a slow radio wait in a
queue, never in a sleep.

What each radio serves is laid out as tests/simnet/simnet.sh has snmpd serve
it (see write_agent_conf there): the system group (sysDescr.0, sysUpTime.0,
sysName.0 = radio-OCTET, sysLocation.0), the management table
1.3.6.1.3.16313.1.25.2.1 (.1.0 to .6.0) and the extended table
1.3.6.1.3.16313.1.25.2.2 (ten columns of CARDS rows, column by column).
Values and flags of the hostile fleet lines are described in
tests/simnet/fleet_hostile.txt.
"""

import argparse
import heapq
import os
import re
import select
import socket
import struct
import sys
import time

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)

SYSTEM = (1, 3, 6, 1, 2, 1, 1)
MGMT = (1, 3, 6, 1, 3, 16313, 1, 25, 2, 1)
EXT = (1, 3, 6, 1, 3, 16313, 1, 25, 2, 2)
# Past the radio's own tables, as snmpd has more objects after them: a walk
# of the extended table ends on an object outside it, not on endOfMibView.
ENGINE_TIME = (1, 3, 6, 1, 6, 3, 10, 2, 1, 3, 0)
DEFAULT_MUTE = (1, 3, 6, 1, 3, 16313)

T_INTEGER, T_OCTETS, T_NULL, T_OID, T_SEQUENCE = 0x02, 0x04, 0x05, 0x06, 0x30
T_TIMETICKS = 0x43
NO_SUCH_OBJECT, NO_SUCH_INSTANCE, END_OF_MIB_VIEW = 0x80, 0x81, 0x82
GET, GETNEXT, RESPONSE, SET, GETBULK = 0xA0, 0xA1, 0xA2, 0xA3, 0xA5

ERRORS = {
    "tooBig": 1, "noSuchName": 2, "badValue": 3, "readOnly": 4, "genErr": 5, "noAccess": 6,
    "wrongType": 7, "wrongLength": 8, "wrongEncoding": 9, "wrongValue": 10, "noCreation": 11,
    "inconsistentValue": 12, "resourceUnavailable": 13, "commitFailed": 14, "undoFailed": 15,
    "authorizationError": 16, "notWritable": 17, "inconsistentName": 18,
}
MAX_ANSWER = 65000


class BadPacket(Exception):
    pass


# ---------------------------------------------------------------------------
# BER


def ber_length(n):
    if n < 0x80:
        return bytes([n])
    out = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(out)]) + out


def tlv(tag, body):
    return bytes([tag]) + ber_length(len(body)) + body


def ber_int(value, tag=T_INTEGER):
    length = max(1, (value.bit_length() + 8) // 8)
    return tlv(tag, value.to_bytes(length, "big", signed=True))


def ber_unsigned(value, tag):
    length = max(1, (value.bit_length() + 8) // 8)
    return tlv(tag, value.to_bytes(length, "big", signed=False))


def ber_oid(oid):
    out = bytearray([oid[0] * 40 + oid[1]])
    for arc in oid[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        out += bytes(reversed(chunk))
    return tlv(T_OID, bytes(out))


def read_tlv(data, pos):
    """(tag, body start, body end) of the element at pos."""
    if pos + 2 > len(data):
        raise BadPacket("short")
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        count = n & 0x7F
        if count == 0 or count > 4 or pos + count > len(data):
            raise BadPacket("length")
        n = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    if pos + n > len(data):
        raise BadPacket("overrun")
    return tag, pos, pos + n


def expect(data, pos, tag):
    got, start, end = read_tlv(data, pos)
    if got != tag:
        raise BadPacket("tag %x" % got)
    return start, end


def read_int(data, pos):
    start, end = expect(data, pos, T_INTEGER)
    if end == start or end - start > 8:
        raise BadPacket("integer")
    return int.from_bytes(data[start:end], "big", signed=True), end


def read_oid(data, start, end):
    if start == end:
        raise BadPacket("empty oid")
    first = data[start]
    oid = [min(first // 40, 2), first - 40 * min(first // 40, 2)]
    arc = 0
    for b in data[start + 1:end]:
        arc = (arc << 7) | (b & 0x7F)
        if not b & 0x80:
            oid.append(arc)
            arc = 0
    if len(oid) > 128:
        raise BadPacket("long oid")
    return tuple(oid)


def parse_request(data):
    """(version, community, pdu tag, request id, field 2, field 3, [oids])."""
    start, end = expect(data, 0, T_SEQUENCE)
    version, pos = read_int(data, start)
    cstart, cend = expect(data, pos, T_OCTETS)
    community = bytes(data[cstart:cend])
    tag, pstart, pend = read_tlv(data, cend)
    request_id, pos = read_int(data, pstart)
    field2, pos = read_int(data, pos)
    field3, pos = read_int(data, pos)
    vstart, vend = expect(data, pos, T_SEQUENCE)
    oids = []
    pos = vstart
    while pos < vend:
        bstart, bend = expect(data, pos, T_SEQUENCE)
        ostart, oend = expect(data, bstart, T_OID)
        oids.append(read_oid(data, ostart, oend))
        pos = bend
    if len(oids) > 256:
        raise BadPacket("too many varbinds")
    return version, community, tag, request_id, field2, field3, oids


def encode_answer(version, community, request_id, status, index, varbinds):
    binds = b"".join(tlv(T_SEQUENCE, ber_oid(oid) + value) for oid, value in varbinds)
    pdu = ber_int(request_id) + ber_int(status) + ber_int(index) + tlv(T_SEQUENCE, binds)
    return tlv(T_SEQUENCE, ber_int(version) + tlv(T_OCTETS, community) + tlv(RESPONSE, pdu))


# ---------------------------------------------------------------------------
# The fleet


def fleet_lines(path):
    """The device lines of a fleet file: lists of 8 trimmed columns (fleet.sh's fleet_rows)."""
    rows = []
    with open(path, "rb") as f:
        for raw in f.read().decode("utf-8", "surrogateescape").splitlines():
            if re.match(r"^\s*(#|$)", raw):
                continue
            cols = [c.strip() for c in raw.split("|")]
            if len(cols) != 8:
                raise SystemExit("fleet line needs 8 columns: " + raw)
            rows.append(cols)
    return rows


LONG_TEXT = b"long description of a simulated radio 0123456789 "


def fleet_value(text):
    """The bytes a fleet value stands for; None for @none."""
    if text == "@none":
        return None
    if text == "@empty":
        return b""
    m = re.fullmatch(r"@long:(\d{1,5})", text)
    if m:
        n = int(m.group(1))
        return (LONG_TEXT * (n // len(LONG_TEXT) + 1))[:n]
    out = bytearray()
    i = 0
    raw = text.encode("utf-8", "surrogateescape")
    while i < len(raw):
        if raw[i] == 0x5C and i + 1 < len(raw):  # backslash
            nxt = raw[i + 1]
            if nxt == 0x5C:
                out.append(0x5C)
                i += 2
                continue
            if nxt == ord("x") and re.fullmatch(rb"[0-9A-Fa-f]{2}", raw[i + 2:i + 4]):
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
        out.append(raw[i])
        i += 1
    return bytes(out)


def flags_of(text):
    flags = {}
    for word in text.split(","):
        word = word.strip()
        if not word or word == "-":
            continue
        key, _, value = word.partition("=")
        flags[key] = value
    return flags


def parse_oid_text(text):
    return tuple(int(a) for a in text.strip(".").split("."))


class Radio:
    def __init__(self, octet, flags, descr, mgmt, ext, started):
        self.octet = octet
        self.started = started
        self.error = 0
        self.hang = None
        self.delay = 0.0
        if "err" in flags:
            name = flags["err"] or "genErr"
            self.error = int(name) if name.isdigit() else ERRORS[name]
        if "mute" in flags:
            self.hang = DEFAULT_MUTE
        if flags.get("hang"):
            self.hang = parse_oid_text(flags["hang"])
        if flags.get("slow"):
            self.delay = int(flags["slow"]) / 1000.0
        self.values = {}  # oid -> encoded value; None: computed (sysUpTime)
        self.objects = set()  # registered objects without their instance
        value = fleet_value(descr)
        self.objects.add(SYSTEM + (1,))
        if value is not None:
            self.values[SYSTEM + (1, 0)] = tlv(T_OCTETS, value)
        for n in (3, 5, 6):
            self.objects.add(SYSTEM + (n,))
        self.values[SYSTEM + (3, 0)] = None
        self.values[SYSTEM + (5, 0)] = tlv(T_OCTETS, b"radio-%d" % octet)
        self.values[SYSTEM + (6, 0)] = tlv(T_OCTETS, b"simulated radio @ADDRESS@")
        if mgmt != "-":
            mac, cards, q, sig, nse = mgmt.split()
            if re.fullmatch(r"[0-9A-Fa-f]{12}", mac):
                mac_bytes = bytes.fromhex(mac)
            elif re.fullmatch(r"0x[0-9A-Fa-f]+", mac):
                hexits = mac[2:]
                mac_bytes = bytes.fromhex(("0" if len(hexits) % 2 else "") + hexits)
            else:
                mac_bytes = fleet_value(mac) or b""
            table = [ber_int(1), tlv(T_OCTETS, mac_bytes), ber_int(int(cards)), ber_int(int(q)),
                     ber_int(int(sig)), ber_int(int(nse))]
            for column, v in enumerate(table, 1):
                self.values[MGMT + (column, 0)] = v
                self.objects.add(MGMT + (column, 0))
            if ext != "-":
                db, rx, tx = (int(x) for x in ext.split())
                cards = int(cards)
                for g in range(1, 11):
                    for r in range(1, cards + 1):
                        last = r == cards
                        v = {8: db if last else 11, 9: rx if last else 6, 10: tx if last else 6}.get(g, g * 100 + r)
                        self.values[EXT + (g, r)] = ber_int(v)
                        self.objects.add(EXT + (g, r))
        self.values[ENGINE_TIME] = None
        self.objects.add(ENGINE_TIME[:-1])
        self.order = sorted(self.values)

    def value(self, oid, address):
        v = self.values[oid]
        if oid == SYSTEM + (6, 0):
            return tlv(T_OCTETS, b"simulated radio " + address.encode())
        if v is not None:
            return v
        ticks = int((time.monotonic() - self.started) * 100) & 0xFFFFFFFF
        if oid == ENGINE_TIME:
            return ber_int(ticks // 100)
        return ber_unsigned(ticks, T_TIMETICKS)

    def missing(self, oid):
        """noSuchInstance under a registered object, noSuchObject elsewhere."""
        for n in range(len(oid), 0, -1):
            if oid[:n] in self.objects:
                return tlv(NO_SUCH_INSTANCE, b"")
        return tlv(NO_SUCH_OBJECT, b"")

    def next_of(self, oid):
        lo, hi = 0, len(self.order)
        while lo < hi:
            mid = (lo + hi) // 2
            if self.order[mid] <= oid:
                lo = mid + 1
            else:
                hi = mid
        return self.order[lo] if lo < len(self.order) else None

    def hangs_on(self, oids, onward):
        """True when a request touches the mute subtree (onward: the next objects count)."""
        if self.hang is None:
            return False
        n = len(self.hang)
        for oid in oids:
            nxt = self.next_of(oid) if onward else None
            if oid[:n] == self.hang or (nxt is not None and nxt[:n] == self.hang):
                return True
        return False


def load_fleet(path, started):
    radios = {}
    shared = None
    for octet, flags, descr, mgmt, ext, _starutil, _cbq, _shows in fleet_lines(path):
        f = flags_of(flags)
        if "snmpd" not in f:
            continue
        n = int(octet)
        if "shared" in f:
            # One agent for every shared radio, with the first one's values.
            if shared is None:
                shared = Radio(n, f, descr, mgmt, ext, started)
            radios[n] = shared
        else:
            radios[n] = Radio(n, f, descr, mgmt, ext, started)
    return radios


# ---------------------------------------------------------------------------
# Answers


def answer(radio, address, version, tag, field2, field3, oids):
    """(error status, error index, varbinds) of a request; None: no answer."""
    if radio.hangs_on(oids, tag in (GETNEXT, GETBULK)):
        return None
    if radio.error:
        return radio.error, 1, [(oid, tlv(T_NULL, b"")) for oid in oids]
    binds = []
    if tag == GET:
        for i, oid in enumerate(oids, 1):
            if oid in radio.values:
                binds.append((oid, radio.value(oid, address)))
            elif version == 0:
                return 2, i, [(o, tlv(T_NULL, b"")) for o in oids]
            else:
                binds.append((oid, radio.missing(oid)))
        return 0, 0, binds
    if tag == GETNEXT:
        for i, oid in enumerate(oids, 1):
            nxt = radio.next_of(oid)
            if nxt is not None:
                binds.append((nxt, radio.value(nxt, address)))
            elif version == 0:
                return 2, i, [(o, tlv(T_NULL, b"")) for o in oids]
            else:
                binds.append((oid, tlv(END_OF_MIB_VIEW, b"")))
        return 0, 0, binds
    if tag == GETBULK and version == 1:
        non_repeaters = max(0, min(field2, len(oids)))
        repetitions = max(0, min(field3, 1000))
        size = 0
        for oid in oids[:non_repeaters]:
            nxt = radio.next_of(oid)
            binds.append((nxt, radio.value(nxt, address)) if nxt else (oid, tlv(END_OF_MIB_VIEW, b"")))
        cursors = list(oids[non_repeaters:])
        for _ in range(repetitions if cursors else 0):
            row = []
            for j, oid in enumerate(cursors):
                nxt = radio.next_of(oid)
                if nxt is not None and radio.hang is not None and nxt[:len(radio.hang)] == radio.hang:
                    return 0, 0, binds  # the mute part is never told, not even ahead
                if nxt is None:
                    row.append((oid, tlv(END_OF_MIB_VIEW, b"")))
                else:
                    row.append((nxt, radio.value(nxt, address)))
                    cursors[j] = nxt
            size += sum(len(v) + len(o) + 8 for o, v in row)
            if size > MAX_ANSWER and len(binds) > non_repeaters:
                break
            binds.extend(row)
            if all(v[0] == END_OF_MIB_VIEW for _, v in row):
                break
        return 0, 0, binds
    if tag == SET:
        if version == 0:
            return 2, 1, [(o, tlv(T_NULL, b"")) for o in oids]
        return 6, 1, [(o, tlv(T_NULL, b"")) for o in oids]
    return None


def main():
    parser = argparse.ArgumentParser(description="one SNMP agent for the big simulated network")
    parser.add_argument("--fleet", required=True)
    parser.add_argument("--community", default="ovalin")
    parser.add_argument("--port", type=int, default=161)
    parser.add_argument("--ready")
    args = parser.parse_args()

    started = time.monotonic()
    radios = load_fleet(args.fleet, started)
    community = args.community.encode()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    sock.bind(("0.0.0.0", args.port))
    sock.setblocking(False)
    if args.ready:
        with open(args.ready + ".tmp", "w") as f:
            f.write("%d\n" % os.getpid())
        os.rename(args.ready + ".tmp", args.ready)

    pending = []  # (due, sequence, data, local address bytes, peer)
    sequence = 0
    cmsg_space = socket.CMSG_SPACE(12)
    while True:
        timeout = None
        if pending:
            timeout = max(0.0, pending[0][0] - time.monotonic())
        readable, _, _ = select.select([sock], [], [], timeout)
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, data, local, peer = heapq.heappop(pending)
            send(sock, data, local, peer)
        if not readable:
            continue
        for _ in range(64):  # what arrived, without starving the queue
            try:
                data, ancillary, _flags, peer = sock.recvmsg(65535, cmsg_space)
            except BlockingIOError:
                break
            local = None
            for level, kind, cdata in ancillary:
                if level == socket.IPPROTO_IP and kind == IP_PKTINFO and len(cdata) >= 12:
                    local = cdata[8:12]
            if local is None:
                continue
            try:
                version, comm, tag, request_id, field2, field3, oids = parse_request(data)
            except (BadPacket, ValueError, IndexError):
                continue
            if version not in (0, 1) or comm != community:
                continue
            radio = radios.get(local[3])
            if radio is None:
                continue
            address = socket.inet_ntoa(local)
            try:
                result = answer(radio, address, version, tag, field2, field3, oids)
                if result is None:
                    continue
                status, index, binds = result
                out = encode_answer(version, comm, request_id, status, index, binds)
                if len(out) > MAX_ANSWER:
                    out = encode_answer(version, comm, request_id, 1, 0, [(o, tlv(T_NULL, b"")) for o in oids])
            except (ValueError, OverflowError, KeyError) as e:
                # A request this agent cannot answer (an odd OID, say): no answer.
                print("snmp_responder: request to %s: %s" % (address, e), file=sys.stderr)
                continue
            if radio.delay > 0:
                sequence += 1
                heapq.heappush(pending, (now + radio.delay, sequence, out, local, peer))
            else:
                send(sock, out, local, peer)


def send(sock, data, local, peer):
    info = struct.pack("=i4s4s", 0, local, b"\0\0\0\0")
    try:
        sock.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, peer)
    except OSError as e:
        print("snmp_responder: answer to %s: %s" % (peer, e), file=sys.stderr)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
