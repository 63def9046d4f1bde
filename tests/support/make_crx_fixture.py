#!/usr/bin/env python3
"""Packs a ZIP archive as a CRX3 file with openssl signatures, independently of the browser's code.

usage: make_crx_fixture.py OUT_DIR ZIP PUBLISHER_KEY [OTHER_RSA_KEY] [EC_KEY]

The publisher key (RSA) determines the extension id. Every key signs the same signed data. Writes into
OUT_DIR: package.crx (proofs: other RSA key, publisher, then the EC key as an ECDSA proof), and the pieces
for tests that assemble their own headers: id.txt, signed_header.bin, archive.zip, and for each key NAME
(publisher, other, ec) NAME.der (public key, SubjectPublicKeyInfo) and NAME.sig.
"""
import hashlib
import os
import struct
import subprocess
import sys


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def public_der(key):
    return subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True, capture_output=True).stdout


def sign(key, data_path):
    return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, data_path], check=True, capture_output=True).stdout


def main():
    out_dir, zip_path, publisher = sys.argv[1:4]
    other = sys.argv[4] if len(sys.argv) > 4 else None
    ec = sys.argv[5] if len(sys.argv) > 5 else None
    archive = open(zip_path, "rb").read()
    publisher_der = public_der(publisher)
    crx_id = hashlib.sha256(publisher_der).digest()[:16]
    identifier = "".join(chr(ord("a") + (b >> 4)) + chr(ord("a") + (b & 15)) for b in crx_id)
    signed_header = field(1, crx_id)
    signed_data = b"CRX3 SignedData\x00" + struct.pack("<I", len(signed_header)) + signed_header + archive
    data_path = os.path.join(out_dir, "signed_data.bin")
    open(data_path, "wb").write(signed_data)

    proofs = []
    for name, key, number in (("other", other, 2), ("publisher", publisher, 2), ("ec", ec, 3)):
        if key is None:
            continue
        der = public_der(key)
        signature = sign(key, data_path)
        open(os.path.join(out_dir, name + ".der"), "wb").write(der)
        open(os.path.join(out_dir, name + ".sig"), "wb").write(signature)
        proofs.append(field(number, field(1, der) + field(2, signature)))

    header = b"".join(proofs) + field(10000, signed_header)
    crx = b"Cr24" + struct.pack("<II", 3, len(header)) + header + archive
    open(os.path.join(out_dir, "package.crx"), "wb").write(crx)
    open(os.path.join(out_dir, "signed_header.bin"), "wb").write(signed_header)
    open(os.path.join(out_dir, "archive.zip"), "wb").write(archive)
    open(os.path.join(out_dir, "id.txt"), "w").write(identifier)


if __name__ == "__main__":
    main()
