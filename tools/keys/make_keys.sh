#!/usr/bin/env bash
# Generates the project's own key pairs into keys/. Run once; the results are committed, and running it
# again replaces every key (which makes existing pl_server.dat and commands.inc files unreadable).
#
#   keys/room_server_private.der  128-bit RSA, e = 65537, DER RSAPrivateKey (PKCS #1). The room server's
#   keys/room_server_public.der   key for the chat client's login key exchange (raw RSA on 16-byte blocks;
#                                 it gives no secrecy, the client protocol fixes it). The public half is
#                                 what test clients use.
#   keys/central_builtin_private.der  128-bit RSA, as the room server's key. The public half is built into
#   keys/central_builtin_public.der   the Central Server client's raw public-key transform (no secrecy);
#                                 the private half is there for tests.
#   keys/identity_private.der     512-bit RSA, e = 65537, DER RSAPrivateKey. The installer plug-in enciphers
#   keys/identity_public.der      the installation identity pl_server.dat with the private half; the server
#                                 reads it with the public half (DER RSAPublicKey, 74 bytes).
#   keys/commands_private.der     512-bit RSA, e = 65537. The command-file builder enciphers commands.inc
#   keys/commands_public.der      with the private half; the server reads it with the public half. A pair
#                                 of its own, so that the identity key shipped with the installer cannot
#                                 be used to forge a command file.
#
# OpenSSL refuses to generate RSA keys below 512 bits, so the 128-bit key is built here from two primes
# (python3) and encoded as DER by hand; the 512-bit keys come from `openssl genrsa`.
# Usage: tools/keys/make_keys.sh [output folder, default keys/]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/keys}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The DER sizes vary by a byte or two with the leading bits of the numbers; keys are drawn until the
# private one has the size the file layouts were designed around (320 bytes at 512 bits).
pair_512() {
  local name=$1
  while :; do
    openssl genrsa -out "$tmp/$name.pem" 512 2>/dev/null
    openssl rsa -in "$tmp/$name.pem" -traditional -outform DER -out "$out/${name}_private.der" 2>/dev/null
    [ "$(stat -c %s "$out/${name}_private.der")" = 320 ] && break
  done
  openssl rsa -in "$tmp/$name.pem" -RSAPublicKey_out -outform DER -out "$out/${name}_public.der" 2>/dev/null
}

pair_512 identity
pair_512 commands

python3 - "$out" room_server central_builtin <<'PY'
import secrets, sys

def probable_prime(n, rounds=40):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for _ in range(rounds):
        x = pow(secrets.randbelow(n - 3) + 2, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True

def prime(bits):
    while True:
        # Top two bits set, so the product of two such primes has exactly 2 * bits bits.
        c = secrets.randbits(bits) | (3 << (bits - 2)) | 1
        if probable_prime(c):
            return c

def der_int(v):
    b = v.to_bytes((v.bit_length() + 8) // 8, 'big')  # room for a leading 0 byte where the sign needs it
    if len(b) > 1 and b[0] == 0 and b[1] < 0x80:
        b = b[1:]
    return der(0x02, b)

def der(tag, body):
    n = len(body)
    if n < 0x80:
        length = bytes([n])
    else:
        nb = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        length = bytes([0x80 | len(nb)]) + nb
    return bytes([tag]) + length + body

def small_pair(name):
    e = 65537
    while True:
        p, q = prime(64), prime(64)
        if p == q:
            continue
        if p < q:
            p, q = q, p
        phi = (p - 1) * (q - 1)
        try:
            d = pow(e, -1, phi)
        except ValueError:
            continue
        n = p * q
        private = der(0x30, b''.join(der_int(v) for v in (0, n, e, d, p, q, d % (p - 1), d % (q - 1), pow(q, -1, p))))
        if len(private) == 99:  # the size the room server's key was designed around
            break
    public = der(0x30, der_int(n) + der_int(e))
    out = sys.argv[1]
    open(out + '/' + name + '_private.der', 'wb').write(private)
    open(out + '/' + name + '_public.der', 'wb').write(public)

for name in sys.argv[2:]:
    small_pair(name)
PY

# Every private key must read back as a valid RSA key.
for name in identity commands; do
  openssl rsa -inform DER -in "$out/${name}_private.der" -check -noout >/dev/null
done
for name in room_server central_builtin; do
  openssl asn1parse -inform DER -in "$out/${name}_private.der" >/dev/null
done
chmod 0644 "$out"/*.der
ls -l "$out"/*.der
