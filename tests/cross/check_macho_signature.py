#!/usr/bin/env python3
"""Checks the ad hoc code signature that Zig's linker gives a 64-bit Mach-O
executable: macOS on arm64 runs only signed code, and each page up to the
signature's limit must have the SHA-256 hash that its code directory records.

    tests/cross/check_macho_signature.py EXECUTABLE
"""
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
LC_CODE_SIGNATURE = 0x1D
EMBEDDED_SIGNATURE = 0xFADE0CC0
CODE_DIRECTORY = 0xFADE0C02
SHA256 = 2


def signature_of(data):
    """The file offset of the LC_CODE_SIGNATURE blob, or None."""
    magic, _, _, _, command_count = struct.unpack_from("<IiiII", data, 0)
    if magic != MH_MAGIC_64:
        sys.exit("not a 64-bit Mach-O file")
    at = 32
    for _ in range(command_count):
        command, size = struct.unpack_from("<II", data, at)
        if command == LC_CODE_SIGNATURE:
            return struct.unpack_from("<I", data, at + 8)[0]
        at += size
    return None


def check(path):
    data = open(path, "rb").read()
    offset = signature_of(data)
    if offset is None:
        sys.exit(f"{path}: no code signature")
    blob_magic, _, count = struct.unpack_from(">III", data, offset)
    if blob_magic != EMBEDDED_SIGNATURE:
        sys.exit(f"{path}: no embedded signature")
    for index in range(count):
        _, blob = struct.unpack_from(">II", data, offset + 12 + 8 * index)
        directory = offset + blob
        if struct.unpack_from(">I", data, directory)[0] != CODE_DIRECTORY:
            continue
        (hash_offset, _, _, code_slots, code_limit, hash_size, hash_type, _,
         page_shift) = struct.unpack_from(">IIIIIBBBB", data, directory + 16)
        if hash_type != SHA256 or hash_size != 32:
            sys.exit(f"{path}: the code directory's hashes are not SHA-256")
        page = 1 << page_shift
        for slot in range(code_slots):
            piece = data[slot * page:min((slot + 1) * page, code_limit)]
            recorded = data[directory + hash_offset + 32 * slot:][:32]
            if hashlib.sha256(piece).digest() != recorded:
                sys.exit(f"{path}: page {slot} does not match its signature")
        print(f"{path.rsplit('/', 1)[-1]}: signature covers {code_slots} pages")
        return
    sys.exit(f"{path}: no code directory")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} EXECUTABLE")
    check(sys.argv[1])
