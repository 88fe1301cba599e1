// The web host's texts (web/host/texts.js) on tables of cases: the bytes a
// page's String becomes, and the String a plug-in's bytes become, as WebKit's
// NPAPI makes them.
//   node --test web/test/texts.test.mjs   (scripts/web.sh runs it first)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import vm from 'node:vm';

const source = fs.readFileSync(new URL('../host/texts.js', import.meta.url), 'utf8');
const {toBytes, fromBytes} = vm.runInNewContext(`${source}\ncorvelleHostTexts()`,
                                                {TextDecoder, Uint8Array, String});

const hex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();
const units = (text) => [...Array(text.length).keys()]
  .map((i) => text.charCodeAt(i).toString(16).toUpperCase().padStart(4, '0')).join(' ');

test('a page\'s text to bytes: UTF-8, each lone surrogate as the three bytes of its unit', () => {
  const cases = [
    ['', ''],
    ['a\u0000b', '610062'],
    ['\u00E9\u6771', 'C3A9E69DB1'],
    ['\uFEFFx', 'EFBBBF78'],
    ['\uD83D\uDE00', 'F09F9880'],
    ['\uD800A', 'EDA08041'],           // the next unit left as it is
    ['x\uDBFF', '78EDAFBF'],           // at the end
    ['\uDC00x', 'EDB08078'],           // a low one first
    ['\uDC00\uD800', 'EDB080EDA080'],  // the wrong order: two lone ones
    ['\uD800\uD83D\uDE00', 'EDA080F09F9880'],
    ['\uD800\uD800', 'EDA080EDA080'],
  ];
  for (const [text, bytes] of cases) assert.equal(hex(toBytes(text)), bytes, units(text));
});

test('a plug-in\'s bytes to a text: all of them as UTF-8 when valid, else all as Latin-1', () => {
  const long = 'long text, long text: ';
  const cases = [
    [[], ''],
    [Buffer.from('plain'), 'plain'],
    [Buffer.from('ab\0cd'), 'ab\u0000cd'],                     // a NUL is a character
    [Buffer.from('\uFEFFx'), '\uFEFFx'],                      // the byte order mark kept
    [Buffer.from('\u00E9\u6771\uD83D\uDE00'), '\u00E9\u6771\uD83D\uDE00'],
    [[0xEF, 0xBF, 0xBF], '\uFFFF'],                             // a noncharacter is valid
    [[0x61, 0xC0, 0xAF], 'a\u00C0\u00AF'],                      // overlong
    [[0xE0, 0x80, 0xAF], '\u00E0\u0080\u00AF'],                 // overlong, three bytes
    [[0xED, 0xA0, 0x80], '\u00ED\u00A0\u0080'],                 // an encoded surrogate
    [[0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80], '\u00ED\u00A0\u00BD\u00ED\u00B8\u0080'],  // CESU-8
    [[0x61, 0x62, 0xE6, 0x97], 'ab\u00E6\u0097'],               // cut off at the end
    [[0xF0], '\u00F0'],
    [[0x61, 0x80, 0x62], 'a\u0080b'],                           // a lone continuation byte
    [[0xF4, 0x90, 0x80, 0x80], '\u00F4\u0090\u0080\u0080'],     // above U+10FFFF
    [[0xC3, 0xA9, 0xFF], '\u00C3\u00A9\u00FF'],                 // valid before: Latin-1 too
    [[...Buffer.from(long), 0xC3, 0xA9, 0xFE], long + '\u00C3\u00A9\u00FE'],
    [[0xEF, 0xBB, 0xBF, 0xFF], '\u00EF\u00BB\u00BF\u00FF'],     // no mark in Latin-1
  ];
  for (const [bytes, text] of cases) {
    assert.equal(units(fromBytes(Uint8Array.from(bytes))), units(text), hex(Uint8Array.from(bytes)));
  }
});

test('only the bytes given are read, however the text ends', () => {
  // A lead byte at the end of the view, with more bytes behind it in memory.
  const memory = Uint8Array.from([0x78, 0xC3, 0xA9, 0x00]);
  assert.equal(units(fromBytes(memory.subarray(0, 2))), units('x\u00C3'));
  assert.equal(units(fromBytes(memory.subarray(0, 3))), units('x\u00E9'));
  assert.equal(fromBytes(memory.subarray(1, 1)), '');
});

test('a long text that is not UTF-8 is read whole, past any piece boundary', () => {
  const bytes = new Uint8Array(10000).fill(0xE9);
  const text = fromBytes(bytes);
  assert.equal(text.length, 10000);
  assert.ok([...text].every((c) => c === '\u00E9'));
});

test('every text of a page comes back from its bytes as it was, unless it has a lone surrogate', () => {
  for (const text of ['', 'a\u0000b', '\uFEFF\u00E9\u6771\uD83D\uDE00', 'x'.repeat(5000)]) {
    assert.equal(fromBytes(toBytes(text)), text);
  }
  // A lone surrogate's bytes are not UTF-8: they come back one unit per byte.
  assert.equal(units(fromBytes(toBytes('\uD800A'))), units('\u00ED\u00A0\u0080A'));
});
