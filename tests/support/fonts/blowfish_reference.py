"""Standard Blowfish for checking the description cipher's core.

Usage: blowfish_reference.py <plain file> <key hex> <out dir>

Writes <out dir>/table.bin, the standard initial state (P0..P17, S0..S3: the
hexadecimal digits of pi after the point, computed here) as big-endian words,
and <out dir>/cipher.bin: the plain file enciphered by the cryptography
package's Blowfish in CBC mode with a zero IV, with every 4-byte word
byte-swapped before and after (the description cipher reads its blocks as two
little-endian words, Blowfish as big-endian ones).
"""
import struct
import sys

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:  # older cryptography
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
from cryptography.hazmat.primitives.ciphers import Cipher, modes

WORDS = 18 + 4 * 256


def pi_fraction_words(count):
    bits = 32 * count
    guard = 64
    one = 1 << (bits + guard)

    def atan_inv(x):
        total = term = one // x
        x2, n, sign = x * x, 1, -1
        while term:
            term //= x2
            n += 2
            total += sign * (term // n)
            sign = -sign
        return total

    pi = (16 * atan_inv(5) - 4 * atan_inv(239)) >> guard
    frac = pi - (3 << bits)
    return [(frac >> (bits - 32 * (i + 1))) & 0xFFFFFFFF for i in range(count)]


def swap_words(data):
    n = len(data) // 4
    return struct.pack("<%dI" % n, *struct.unpack(">%dI" % n, data))


def main():
    plain = open(sys.argv[1], "rb").read()
    key = bytes.fromhex(sys.argv[2])
    out = sys.argv[3]
    table = pi_fraction_words(WORDS)
    # The published first words of P and S0.
    assert table[0] == 0x243F6A88 and table[18] == 0xD1310BA6, "pi digits"
    with open(out + "/table.bin", "wb") as f:
        f.write(struct.pack(">%dI" % WORDS, *table))
    enc = Cipher(Blowfish(key), modes.CBC(b"\0" * 8)).encryptor()
    cipher = enc.update(swap_words(plain)) + enc.finalize()
    with open(out + "/cipher.bin", "wb") as f:
        f.write(swap_words(cipher))


if __name__ == "__main__":
    main()
