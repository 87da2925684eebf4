#!/usr/bin/env python3
"""A second implementation of the package, key and envelope conventions, in plain Python.

It shares no code with the player (no OpenSSL, no libzip, no libxml2): RSA, RC4, the key
blobs, the envelope and the bundle are written out here from their documented layouts, so
that the tests can show that what it makes opens in the player, and that the player's
encrypted results open here.

  independent_pack.py make OUT TEST SETTINGS PICTURES PASS_PHRASE VARIANT
      OUT/copy: a stand-in executable followed by a bundle with DVCK and DVCF.
      SETTINGS may hold @AUTHOR_KEY@, replaced by the author's Base64 PUBLICKEYBLOB;
      OUT/author.json keeps the author's private key for open-results.
      PICTURES: NAME=FILE pairs joined by ",", or "-" for none.
      VARIANT: "modern" (128-bit RC4 keys, deflated documents), "legacy" (the 40-bit key
      forms, every member stored) or "streamed" (a ZIP written without seeking, so every
      member has a data descriptor).
  independent_pack.py open-results QLM AUTHOR_JSON
      prints the member names, one a line, then "--", then the decrypted results document.
  independent_pack.py open-copy COPY PASS_PHRASE OUT
      reads a player copy made by nimbrel-pack: opens the protected key, checks the package
      and both envelopes byte for byte against their layouts, and writes the decrypted
      documents and the pictures into OUT under their member names.
"""

import base64
import hashlib
import io
import json
import os
import re
import secrets
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

CALG_RSA_KEYX = 0xA400
CALG_RC4 = 0x6801
XMLENC = "http://www.w3.org/2001/04/xmlenc#"
XMLDSIG = "http://www.w3.org/2000/09/xmldsig#"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(len(data))
    i = j = 0
    for n, byte in enumerate(data):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out[n] = byte ^ s[(s[i] + s[j]) & 0xFF]
    return bytes(out)


def forty_bit(key):
    # Older providers: 5 key bytes and 11 zero bytes of salt.
    return key[:5] + bytes(11)


def is_probable_prime(n):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, r = n - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    for _ in range(40):
        a = secrets.randbelow(n - 3) + 2
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def prime(bits, e):
    while True:
        # The top two bits set, so that two such primes make a modulus of 2 * bits bits.
        p = secrets.randbits(bits) | (3 << (bits - 2)) | 1
        if (p - 1) % e != 0 and is_probable_prime(p):
            return p


def rsa_key(bits=1024, e=65537):
    while True:
        p, q = prime(bits // 2, e), prime(bits // 2, e)
        if p == q:
            continue
        n = p * q
        d = pow(e, -1, (p - 1) * (q - 1))
        return {"n": n, "e": e, "d": d, "p": p, "q": q, "bits": bits}


def le(number, length):
    return number.to_bytes(length, "little")


def blob_header(kind, algorithm):
    return struct.pack("<BBHI", kind, 2, 0, algorithm)


def public_key_blob(k):
    return (blob_header(6, CALG_RSA_KEYX) + b"RSA1" + struct.pack("<II", k["bits"], k["e"]) +
            le(k["n"], k["bits"] // 8))


def private_key_blob(k):
    half = k["bits"] // 16
    p, q, d = k["p"], k["q"], k["d"]
    return (blob_header(7, CALG_RSA_KEYX) + b"RSA2" + struct.pack("<II", k["bits"], k["e"]) +
            le(k["n"], k["bits"] // 8) + le(p, half) + le(q, half) + le(d % (p - 1), half) +
            le(d % (q - 1), half) + le(pow(q, -1, p), half) + le(d, k["bits"] // 8))


def protected_private_key_blob(k, pass_phrase, forty):
    key = hashlib.md5(pass_phrase).digest()
    if forty:
        key = forty_bit(key)
    plain = private_key_blob(k)
    return plain[:8] + rc4(key, plain[8:])


def pkcs1_encrypt(k, message):
    size = k["bits"] // 8
    padding = bytes(secrets.randbelow(255) + 1 for _ in range(size - 3 - len(message)))
    m = int.from_bytes(b"\x00\x02" + padding + b"\x00" + message, "big")
    return pow(m, k["e"], k["n"]).to_bytes(size, "big")


def pkcs1_decrypt(k, cipher):
    size = k["bits"] // 8
    m = pow(int.from_bytes(cipher, "big"), k["d"], k["n"]).to_bytes(size, "big")
    if m[:2] != b"\x00\x02" or 0 not in m[2:]:
        raise ValueError("bad PKCS#1 padding")
    return m[m.index(0, 2) + 1:]


def simple_blob(k, session_key):
    return (blob_header(1, CALG_RC4) + struct.pack("<I", CALG_RSA_KEYX) +
            pkcs1_encrypt(k, session_key)[::-1])


def envelope(k, document, forty):
    # A 40-bit provider wraps the 5 key bytes; the cipher runs on them and 11 zero bytes.
    session_key = secrets.token_bytes(5 if forty else 16)
    cipher = rc4(forty_bit(session_key) if forty else session_key, document)
    key_value = base64.b64encode(simple_blob(k, session_key)).decode()
    cipher_value = base64.b64encode(cipher).decode()
    return ("\ufeff<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            f"<EncryptedData xmlns=\"{XMLENC}\" xmlns:ds=\"{XMLDSIG}\" xmlns:xsi=\"{XSI}\" "
            f"xsi:schemaLocation=\"{XMLENC} xenc-schema.xsd\">"
            "<ds:KeyInfo><EncryptedKey><CipherData><CipherValue>"
            f"<![CDATA[{key_value}]]></CipherValue></CipherData></EncryptedKey></ds:KeyInfo>"
            f"<CipherData><CipherValue><![CDATA[{cipher_value}]]></CipherValue></CipherData>"
            "</EncryptedData>").encode("utf-8")


def open_envelope(k, data):
    root = ET.fromstring(data)
    key_value = root.find(f"{{{XMLDSIG}}}KeyInfo/{{{XMLENC}}}EncryptedKey/{{{XMLENC}}}CipherData/"
                          f"{{{XMLENC}}}CipherValue").text
    cipher_value = root.find(f"{{{XMLENC}}}CipherData/{{{XMLENC}}}CipherValue").text
    blob = base64.b64decode(key_value, validate=True)
    if blob[:12] != blob_header(1, CALG_RC4) + struct.pack("<I", CALG_RSA_KEYX):
        raise ValueError("not a SIMPLEBLOB for an RSA key exchange key")
    session_key = pkcs1_decrypt(k, blob[12:][::-1])
    if len(session_key) == 5:
        session_key = forty_bit(session_key)
    return rc4(session_key, base64.b64decode(cipher_value, validate=True))


class Unseekable(io.RawIOBase):
    """A write-only stream that cannot seek, as a pipe would be."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def package(members, variant):
    target = Unseekable() if variant == "streamed" else io.BytesIO()
    with zipfile.ZipFile(target, "w") as z:
        for i, (name, data) in enumerate(members):
            deflated = variant == "streamed" or (variant == "modern" and i < 2)
            method = zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED
            z.writestr(zipfile.ZipInfo(name, (2008, 12, 23, 10, 0, 0)), data, method)
    return bytes(target.data if variant == "streamed" else target.getvalue())


def bundle(resources):
    entries, directory = b"", b""
    for name, data in resources:
        directory += struct.pack("<I", len(name)) + name + struct.pack("<QQ", len(entries),
                                                                       len(data))
        entries += data
    body = entries + directory
    length = len(body) + 64
    return (body + b"NMBRBNDL" + struct.pack("<IIQQ", 1, len(resources), len(entries), length) +
            hashlib.sha256(body).digest())


def make(out, test_path, settings_path, pictures, pass_phrase, variant):
    if variant not in ("modern", "legacy", "streamed"):
        raise SystemExit(f"unknown variant {variant}")
    forty = variant == "legacy"
    player, author = rsa_key(), rsa_key()
    with open(os.path.join(out, "author.json"), "w") as f:
        json.dump(author, f)
    with open(test_path, "rb") as f:
        test = f.read()
    with open(settings_path, "rb") as f:
        settings = f.read().replace(b"@AUTHOR_KEY@",
                                    base64.b64encode(public_key_blob(author)))
    members = [("scontent.xml", envelope(player, test, forty)),
               ("settings.xml", envelope(player, settings, forty))]
    if pictures != "-":
        for pair in pictures.split(","):
            name, path = pair.split("=", 1)
            with open(path, "rb") as f:
                members.append((name, f.read()))
    dvck = protected_private_key_blob(player, pass_phrase.encode(), forty)
    # The directory lists the key first: readers go by name, not by order.
    copy = b"\x7fELF stand-in player\n" + bundle([(b"DVCK", dvck),
                                                   (b"DVCF", package(members, variant))])
    with open(os.path.join(out, "copy"), "wb") as f:
        f.write(copy)


ENVELOPE = re.compile(
    re.escape("\ufeff<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              f"<EncryptedData xmlns=\"{XMLENC}\" xmlns:ds=\"{XMLDSIG}\" xmlns:xsi=\"{XSI}\" "
              f"xsi:schemaLocation=\"{XMLENC} xenc-schema.xsd\">"
              "<ds:KeyInfo><EncryptedKey><CipherData><CipherValue><![CDATA[").encode() +
    rb"([A-Za-z0-9+/]*={0,2})" +
    re.escape(b"]]></CipherValue></CipherData></EncryptedKey></ds:KeyInfo>"
              b"<CipherData><CipherValue><![CDATA[") +
    rb"([A-Za-z0-9+/]*={0,2})" +
    re.escape(b"]]></CipherValue></CipherData></EncryptedData>") + rb"\Z")


def check(condition, what):
    if not condition:
        raise SystemExit(f"open-copy: {what}")


def read_bundle(data):
    check(data[-64:-56] == b"NMBRBNDL", "no bundle at the end of the copy")
    version, count, directory, length = struct.unpack("<IIQQ", data[-56:-32])
    check(version == 1, "bundle version")
    bundle = data[-length:]
    check(hashlib.sha256(bundle[:-64]).digest() == data[-32:], "bundle checksum")
    resources, at = {}, directory
    for _ in range(count):
        (name_size,) = struct.unpack("<I", bundle[at:at + 4])
        name = bundle[at + 4:at + 4 + name_size].decode().upper()
        offset, size = struct.unpack("<QQ", bundle[at + 4 + name_size:at + 20 + name_size])
        at += 20 + name_size
        resources[name] = bundle[offset:offset + size]
    return resources


def key_from_private_blob(blob):
    check(len(blob) == 596 and blob[:8] == blob_header(7, CALG_RSA_KEYX) and blob[8:12] == b"RSA2",
          "not the PRIVATEKEYBLOB of a 1024-bit key exchange key")
    bits, e = struct.unpack("<II", blob[12:20])
    half, full, at = bits // 16, bits // 8, 20
    numbers = []
    for size in (full, half, half, half, half, half, full):
        numbers.append(int.from_bytes(blob[at:at + size], "little"))
        at += size
    n, p, q, dp, dq, qinv, d = numbers
    check(n == p * q and dp == d % (p - 1) and dq == d % (q - 1) and qinv == pow(q, -1, p) and
          pow(pow(12345, e, n), d, n) == 12345, "the key's numbers do not agree")
    return {"n": n, "e": e, "d": d, "p": p, "q": q, "bits": bits}


def open_copy(copy, pass_phrase, out):
    with open(copy, "rb") as f:
        resources = read_bundle(f.read())
    dvck = resources["DVCK"]
    # Made by this program: the 128-bit pass-phrase key.
    plain = dvck[:8] + rc4(hashlib.md5(pass_phrase.encode()).digest(), dvck[8:])
    player = key_from_private_blob(plain)
    with zipfile.ZipFile(io.BytesIO(resources["DVCF"])) as z:
        check(z.comment == b"", "archive comment")
        infos = z.infolist()
        check([i.filename for i in infos[:2]] == ["scontent.xml", "settings.xml"],
              "the documents do not come first")
        for n, info in enumerate(infos):
            deflated = info.compress_type == zipfile.ZIP_DEFLATED
            check(deflated or info.compress_type == zipfile.ZIP_STORED, "method")
            check(info.extract_version == (20 if deflated else 10), "version needed to extract")
            check(info.extra == b"" and info.comment == b"", "extra field or comment")
            data = z.read(info)
            if n < 2:
                check(deflated and info.flag_bits == 0, "document entry")
                match = ENVELOPE.match(data)
                check(match, f"{info.filename}: not the envelope layout")
                check(len(match.group(1)) == 188, "session key value length")
                document = open_envelope(player, data)
                check(len(base64.b64decode(match.group(2))) == len(document), "cipher length")
                blob = base64.b64decode(match.group(1))
                check(len(pkcs1_decrypt(player, blob[12:][::-1])) == 16, "session key length")
                data = document
            path = os.path.join(out, info.filename)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)


def open_results(qlm, author_json):
    with open(author_json) as f:
        author = json.load(f)
    with zipfile.ZipFile(qlm) as z:
        names = z.namelist()
        document = open_envelope(author, z.read("scontent.xml"))
    sys.stdout.buffer.write(("\n".join(names) + "\n--\n").encode() + document)


def main(argv):
    if len(argv) == 8 and argv[1] == "make":
        make(*argv[2:])
    elif len(argv) == 4 and argv[1] == "open-results":
        open_results(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "open-copy":
        open_copy(argv[2], argv[3], argv[4])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
