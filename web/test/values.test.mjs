// The web host's values (web/host/values.js) on their own, with nothing of
// the WebAssembly module: what a page's value becomes as a backend's variant
// and back, the page objects the plug-in holds by handle, and a call of one.
//   node --test web/test/values.test.mjs   (scripts/web.sh runs it first)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import vm from 'node:vm';

const read = (name) => fs.readFileSync(new URL(`../host/${name}`, import.meta.url), 'utf8');
const source = `${read('texts.js')}\n${read('values.js')}\n` +
               'corvelleHostValues(host, corvelleHostTexts())';

// The values over a page of their own: errors on its console are kept.
function makeValues() {
  const errors = [];
  const host = {queueMicrotask, console: {error: (e) => errors.push(e)}};
  const values = vm.runInNewContext(source, {host, TextDecoder, Uint8Array, String});
  return {values, errors};
}

const hex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();
const shape = (variant) =>
  variant.type === 'string' ? `string ${hex(variant.bytes)}` :
  variant.type === 'object' ? 'object' :
  'value' in variant ? `${variant.type} ${Object.is(variant.value, -0) ? '-0' : variant.value}` :
  variant.type;

test('a page\'s value as a variant: numbers as doubles, texts as bytes, the rest void', () => {
  const {values} = makeValues();
  const cases = [
    [undefined, 'void'],
    [null, 'null'],
    [true, 'bool true'],
    [false, 'bool false'],
    [0, 'double 0'],
    [-0, 'double -0'],
    [3, 'double 3'],            // an integer too: never an int
    [NaN, 'double NaN'],
    ['', 'string '],
    ['\u00E9\uD800', 'string C3A9EDA080'],
    [Symbol('s'), 'void'],
    [10n, 'void'],
    [() => 1, 'object'],
    [{}, 'object'],
    [new String('s'), 'object'],  // a String object is an object, not a text
  ];
  for (const [value, expected] of cases) {
    assert.equal(shape(values.toVariant(value)), expected, String(value));
  }
});

test('a plug-in\'s variant as a value', () => {
  const {values} = makeValues();
  const cases = [
    [{type: 'void'}, undefined],
    [{type: 'null'}, null],
    [{type: 'bool', value: false}, false],
    [{type: 'int', value: -7}, -7],
    [{type: 'double', value: 0.5}, 0.5],
    [{type: 'string', bytes: Uint8Array.of(0x61, 0, 0xE2, 0x82, 0xAC)}, 'a\u0000\u20AC'],
    [{type: 'string', bytes: Uint8Array.of(0xE9, 0x41)}, '\u00E9A'],  // not UTF-8: Latin-1
    [{type: 'object', handle: -1}, null],                              // the plug-in's own
  ];
  for (const [variant, expected] of cases) {
    assert.equal(values.fromVariant(variant), expected, JSON.stringify(variant));
  }
});

test('a page object crosses by a handle of its own each time and comes back itself', () => {
  const {values} = makeValues();
  const callback = () => 1;
  const first = values.toVariant(callback);
  const second = values.toVariant(callback);
  assert.notEqual(first.handle, second.handle);
  assert.equal(values.fromVariant(first), callback);
});

test('a released page object stays readable until the microtasks have run', async () => {
  const {values} = makeValues();
  const callback = () => 1;
  const variant = values.toVariant(callback);
  // As a backend does with an answer holding the plug-in's last reference:
  // it frees the answer, then the host reads it.
  values.releaseHandle(variant.handle);
  assert.equal(values.fromVariant(variant), callback);
  await null;
  assert.equal(values.fromVariant(variant), undefined);
  assert.equal(values.invokeDefault(variant.handle, []), null);
});

test('the plug-in calls a page function: its own `this`, a throw refused and logged', () => {
  const {values, errors} = makeValues();
  let seen;
  const callback = function (...args) {
    seen = {self: this, args};
    return 'done';
  };
  const handle = values.toVariant(callback).handle;
  const answer = values.invokeDefault(handle, [{type: 'int', value: 2},
                                                {type: 'string', bytes: Uint8Array.of(0x78)}]);
  assert.equal(shape(answer), 'string 646F6E65');
  assert.equal(seen.self, callback);
  assert.deepEqual(seen.args, [2, 'x']);

  const failure = new Error('in the callback');
  const throwing = values.toVariant(() => { throw failure; }).handle;
  assert.equal(values.invokeDefault(throwing, []), null);
  assert.deepEqual(errors, [failure]);

  assert.equal(values.invokeDefault(values.toVariant({}).handle, []), null);  // no function
});
