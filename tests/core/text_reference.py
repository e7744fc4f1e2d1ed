# The reference of the text-encoding tests: Python's own codecs (utf-8,
# utf-16-le, gbk) applied to lists of code points and byte strings.
#
#   text_reference.py DIR                 reads DIR/mixed.txt, gbk_chars.txt and
#                                         gbk_bytes.txt (hexadecimal, blank-separated)
#                                         and writes what the codecs make of them
#   text_reference.py --make-inputs DIR   writes those lists first (a cross build
#                                         makes its reference this way on the
#                                         build machine: its test has no Python)
import random
import sys


def make_inputs(d):
    rng = random.Random(20261212)
    # Mixed text in runs of one kind and of single characters: ASCII, 2-byte
    # (Latin, Cyrillic), CJK, other BMP characters, supplementary planes,
    # private use and specials.
    def random_char(kind):
        if kind == 0:
            return rng.randint(0, 0x7F)
        if kind == 1:
            return rng.randint(0x80, 0x7FF)
        if kind == 2:
            return rng.randint(0x4E00, 0x9FFF)
        if kind == 3:
            while True:
                cp = rng.randint(0x800, 0xFFFF)
                if not 0xD800 <= cp <= 0xDFFF:
                    return cp
        if kind == 4:
            return rng.randint(0x10000, 0x10FFFF)
        return rng.randint(0xE000, 0xFFFF)
    mixed = []
    for _ in range(3000):
        kind = rng.randint(0, 5)
        run = 1 if rng.randint(0, 1) else rng.randint(1, 40)
        mixed += [random_char(kind) for _ in range(run)]
    open(d + '/mixed.txt', 'w').write(' '.join('%x' % cp for cp in mixed))
    # Characters for GBK: the same ranges as the test's own list.
    chars = []
    for lo, hi, step in ((0x00, 0x4FF, 1), (0x2000, 0x26FF, 1), (0x3000, 0x33FF, 1), (0x4E00, 0x9FFF, 3),
                         (0xE000, 0xE8FF, 7), (0xF900, 0xFFFF, 1)):
        chars += range(lo, hi + 1, step)
    for _ in range(500):
        while True:
            cp = rng.randint(0x500, 0xFFFF)
            if not 0xD800 <= cp <= 0xDFFF:
                break
        chars.append(cp)
    open(d + '/gbk_chars.txt', 'w').write(' '.join('%x' % cp for cp in chars))
    # Every single byte and every two-byte sequence with a lead byte from 0x81 to 0xFE.
    seqs = []
    for a in range(256):
        seqs.append('%02x' % a)
        if 0x81 <= a <= 0xFE:
            seqs += ['%02x%02x' % (a, b) for b in range(256)]
    open(d + '/gbk_bytes.txt', 'w').write(' '.join(seqs))


def reference(d):
    def cps(name):
        return [int(x, 16) for x in open(d + '/' + name).read().split()]

    text = ''.join(map(chr, cps('mixed.txt')))
    open(d + '/mixed.utf8', 'wb').write(text.encode('utf-8'))
    open(d + '/mixed.utf16le', 'wb').write(text.encode('utf-16-le'))

    lines = []
    ok = []
    for cp in cps('gbk_chars.txt'):
        try:
            b = chr(cp).encode('gbk')
            lines.append(b.hex())
            ok.append(chr(cp))
        except UnicodeEncodeError:
            lines.append('-')
    open(d + '/gbk_chars.out', 'w').write('\n'.join(lines) + '\n')
    joined = ''.join(ok)
    open(d + '/gbk_text.gbk', 'wb').write(joined.encode('gbk'))
    open(d + '/gbk_text.utf8', 'wb').write(joined.encode('utf-8'))

    lines = []
    for h in open(d + '/gbk_bytes.txt').read().split():
        try:
            lines.append(bytes.fromhex(h).decode('gbk').encode('utf-16-le').hex())
        except UnicodeDecodeError:
            lines.append('-')
    open(d + '/gbk_bytes.out', 'w').write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == '--make-inputs':
        make_inputs(sys.argv[2])
        reference(sys.argv[2])
    elif len(sys.argv) == 2:
        reference(sys.argv[1])
    else:
        sys.exit('usage: text_reference.py [--make-inputs] DIR')
