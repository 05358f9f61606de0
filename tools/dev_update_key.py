#!/usr/bin/env python3
"""Makes a minisign-compatible Ed25519 key pair for signing update packages.

The secret key (unencrypted, minisign's format) goes to a folder outside the
repository, ~/.config/zelvon-dev/ unless another is given; it must never be
committed. Prints the public key as the updater wants it: the base64 text of
minisign's public key file (152 characters), for ZELVON_UPDATER_PUBKEY.

    tools/dev_update_key.py [folder]
"""
import base64
import hashlib
import os
import secrets
import subprocess
import sys
import tempfile


def ed25519_pair():
    # PKCS#8 and SPKI DER of Ed25519 end with the raw 32-byte seed and public key.
    with tempfile.TemporaryDirectory() as d:
        key = os.path.join(d, "k.der")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-outform", "DER", "-out", key],
                       check=True)
        seed = open(key, "rb").read()[-32:]
        pub = subprocess.run(["openssl", "pkey", "-inform", "DER", "-in", key, "-pubout", "-outform", "DER"],
                             check=True, capture_output=True).stdout[-32:]
    return seed, pub


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.expanduser("~/.config/zelvon-dev")
    sec_path = os.path.join(folder, "update-key.sec")
    pub_path = os.path.join(folder, "update-key.pub")
    if os.path.exists(sec_path):
        sys.exit(f"{sec_path} exists; remove it first to make a new pair")
    os.makedirs(folder, mode=0o700, exist_ok=True)

    seed, pub = ed25519_pair()
    keynum = secrets.token_bytes(8)
    sk = seed + pub
    checksum = hashlib.blake2b(b"Ed" + keynum + sk, digest_size=32).digest()
    secret = (b"Ed" + b"\0\0" + b"B2" + bytes(32) + bytes(8) + bytes(8) + keynum + sk + checksum)
    key_id = keynum[::-1].hex().upper()

    pub_file = (f"untrusted comment: minisign public key {key_id}\n"
                + base64.b64encode(b"Ed" + keynum + pub).decode() + "\n")
    sec_file = "untrusted comment: minisign secret key\n" + base64.b64encode(secret).decode() + "\n"

    fd = os.open(sec_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(sec_file)
    with open(pub_path, "w") as f:
        f.write(pub_file)
    print(base64.b64encode(pub_file.encode()).decode())


if __name__ == "__main__":
    main()
