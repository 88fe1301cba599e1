// The page driver's judgement (run-pages.mjs): what it drops before
// comparing journals, and that it still tells different journals apart; the
// tables of values compared row by row.
//   node --test web/test/compare.test.mjs   (scripts/web.sh runs it first)
import assert from 'node:assert/strict';
import test from 'node:test';
import {comparable, firstDifference, readPageTests, repeatingEvents, unexpectedFailures,
  valueDifferences, valueRows} from './compare.mjs';

const SCENARIO = `// a comment with "quotes"
{"commands": {"SetOption": [
  {"match": {"p1": "stream"}, "events": [{"type": 2, "param1": "tick", "param2": "", "repeat": 0}]},
  {"match": {"p1": "once"}, "events": [{"type": 2, "param1": "one", "param2": "", "repeat": 1}]},
  {"match": {"p1": "three"}, "events": [{"type": 1, "param1": "x // not a comment", "repeat": 3}]}
]}}`;

const open = (c) => ({kind: 'open', connection: c, name: 'Corvelle'});
const call = (c, command, answer = 'I0') => ({kind: 'execute', connection: c, command, answer});
const event = (c, type, param1, extra = {}) => ({kind: 'event', connection: c, type, param1,
                                                  param2: '', ...extra});

test('repeating events are read from the scenario, comments and all', () => {
  assert.deepEqual(repeatingEvents(SCENARIO), [
    {type: 2, param1: 'tick', param2: ''},
    {type: 1, param1: 'x // not a comment', param2: ''},
  ]);
});

const same = [
  ['times and sequence numbers',
   [{...open(1), ms: 1, seq: 1}], [{...open(1), ms: 900, seq: 7}]],
  ['how many ticks of a repeating event',
   [open(1), event(1, 2, 'tick'), call(1, 'X')],
   [open(1), event(1, 2, 'tick'), event(1, 2, 'tick'), call(1, 'X'), event(1, 2, 'tick')]],
  ['the ticking clock\'s digits',
   [call(1, 'GetEpochTime', 'A1797178450')], [call(1, 'GetEpochTime', 'A1797178407')]],
  ['the scenario\'s folder',
   [{kind: 'service', scenario: 'events.json'}], [{kind: 'service', scenario: '/a/b/events.json'}]],
  ['which channel number the engine gave which instance',
   [open(1), open(2), call(1, 'first'), call(2, 'second')],
   [open(1), open(2), call(2, 'first'), call(1, 'second')]],
];
const different = [
  ['a missing record', [open(1), call(1, 'X')], [open(1)]],
  ['another answer', [call(1, 'GetCategory', 'Aa')], [call(1, 'GetCategory', 'Ab')]],
  ['a one-off event raised twice', [event(1, 2, 'one'), event(1, 2, 'one')], [event(1, 2, 'one')]],
  ['a repeating event\'s text raised by hand',
   [event(1, 2, 'tick', {by_hand: true})], []],
  ['another clock answer than a number', [call(1, 'GetEpochTime', 'E')], [call(1, 'GetEpochTime', 'A1')]],
  ['records moved between channels', [call(1, 'a'), call(1, 'b'), call(2, 'c')],
   [call(1, 'a'), call(2, 'b'), call(2, 'c')]],
  ['the order within a channel', [call(1, 'a'), call(1, 'b')], [call(1, 'b'), call(1, 'a')]],
];
const repeating = repeatingEvents(SCENARIO);
for (const [name, web, native] of same) {
  test(`equal despite ${name}`, () => {
    assert.equal(firstDifference(comparable(web, repeating), comparable(native, repeating)), null);
  });
}
for (const [name, web, native] of different) {
  test(`different: ${name}`, () => {
    assert.notEqual(firstDifference(comparable(web, repeating), comparable(native, repeating)), null);
  });
}

test('only the listed check of the listed page is excused', () => {
  const known = [{page: 'p', check: 'c'}, {page: 'q', journal: 'not compared'}];
  const failures = [{name: 'c'}, {name: 'd'}];
  assert.deepEqual(unexpectedFailures('p', failures, known), [{name: 'd'}]);
  assert.deepEqual(unexpectedFailures('q', failures, known), failures);
});

test('the page tests are read from pages.cmake', () => {
  const tests = readPageTests(`corvelle_add_page_test(one tests/one.html JOURNAL TIMEOUT 30
  ENVIRONMENT CORVELLE_SCENARIO=\${corvelle_page_scenarios}/events.json)
corvelle_add_page_test(two tests/two.html)`);
  assert.deepEqual(tests.map((t) => [t.name, t.timeoutMs, t.scenario && t.scenario.split('/').pop()]),
                   [['one', 30000, 'events.json'], ['two', 60000, null]]);
  assert.ok(readPageTests().length >= 8, 'pages.cmake registers the suite');
});

test('a table of values: each row that differs or that one side lacks, less the listed ones', () => {
  const known = [{page: 'p', value: 'excused', reason: 'r'}, {page: 'q', value: 'b', reason: 'r'}];
  const native = [['a', 'string [0041]'], ['b', 'number 1'], ['excused', 'x'], ['gone', 'null']];
  const web = [['a', 'string [0041]'], ['b', 'number -0'], ['excused', 'y'], ['extra', 'null']];
  assert.deepEqual(valueDifferences('p', web, native, known), [
    {label: 'b', web: 'number -0', qtwebkit: 'number 1'},
    {label: 'gone', web: null, qtwebkit: 'null'},
    {label: 'extra', web: 'null', qtwebkit: null},
  ]);
  assert.deepEqual(valueDifferences('p', native, native, known), []);
});

test('a table of values is read from the results\' notes, and only from there', () => {
  const rows = [['a', 'undefined']];
  assert.deepEqual(valueRows({notes: {values: rows}}), rows);
  for (const results of [null, {}, {notes: {}}, {notes: {values: 'undefined'}}]) {
    assert.equal(valueRows(results), null);
  }
});
