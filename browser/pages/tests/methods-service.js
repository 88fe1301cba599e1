// The lifecycle and catalogue methods as page script calls them: Initialize,
// Finalize, SetOption, SetUserPreference, StartCorvelle, StopCorvelle,
// GetCategory, SyncDB, RemoveDB and GetEntityInfo.  For each call: what
// script gets back (type and value, or an exception) and exactly which
// command the service received (from its journal).  The service answers as
// scenarios/methods-service.json says.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const FAILS = S.FAILS;
  const plugin = T.plugin();
  const journal = new S.JournalCursor();
  const ZEROS = ['0', '0', '0', '0'];
  const DIGITS = '0123456789';

  // Answers of every kind, and the conversions the method table names.
  [
    // Initialize: an integer answer below 0 fails as an error answer does.
    {method: 'Initialize', args: ['int7', ''], result: 1, sent: ['int7', '', '', '']},
    {method: 'Initialize', args: ['neg', ''], result: 0, sent: ['neg', '', '', '']},
    {method: 'Initialize', args: ['err', ''], result: 0, sent: ['err', '', '', '']},
    {method: 'Initialize', args: ['text', ''], result: 1, sent: ['text', '', '', '']},
    {method: 'Initialize', args: ['empty', ''], result: 1, sent: ['empty', '', '', '']},
    {method: 'Initialize', args: ['', 'x'], result: 1, sent: ['', 'x', '', '']},
    // Finalize is answered "I-5": only an error answer counts as failure.
    {method: 'Finalize', args: [], result: 1, sent: ZEROS},
    {method: 'SetOption', args: ['a', 'b', 'c'], result: 1, sent: ['a', 'b', 'c', '']},
    {method: 'SetOption', args: [1.5, -7, 'x'], result: 1, sent: ['1', '-7', 'x', '']},
    {method: 'SetOption', args: [true, null, {}], result: 1, sent: ['', '', '', '']},
    {method: 'SetOption', args: ['err', 'b', 'c'], result: 0, sent: ['err', 'b', 'c', '']},
    {method: 'SetUserPreference', args: [42], result: 1, sent: ['42', '0', '0', '0']},
    {method: 'SetUserPreference', args: ['err'], result: 0, sent: ['err', '0', '0', '0']},
    {method: 'StartCorvelle', args: [5], result: 1, sent: ['', '0', '0', '0']},
    {method: 'StartCorvelle', args: ['err'], result: 0, sent: ['err', '0', '0', '0']},
    // StopCorvelle is answered with an error.
    {method: 'StopCorvelle', args: [], result: 0, sent: ZEROS},
    {method: 'StopCorvelle', args: [], result: 0, sent: ZEROS},
    {method: 'GetCategory', args: [1, 2.7, 'x', -3], result: 'categories',
     sent: ['1', '2', 'x', '-3']},
    {method: 'GetCategory', args: [1, 2, true, null], result: 'categories',
     sent: ['1', '2', '', '']},
    {method: 'GetCategory', args: ['err', 2, 3, 4], result: '', sent: ['err', '2', '3', '4']},
    {method: 'GetCategory', args: ['int', 2, 3, 4], result: '', sent: ['int', '2', '3', '4']},
    {method: 'GetCategory', args: ['nul', 2, 3, 4], result: 'ab', sent: ['nul', '2', '3', '4']},
    {method: 'GetCategory', args: ['hostile', '', '', ''],
     result: 'say "hi" \\ \n\u2028 </script> Grüße 東京 😀', sent: ['hostile', '', '', '']},
    {method: 'GetCategory', args: ['fits', '', '', ''], result: S.pattern(DIGITS, 255),
     sent: ['fits', '', '', '']},
    {method: 'GetCategory', args: ['long', '', '', ''], result: S.pattern(DIGITS, 255),
     sent: ['long', '', '', '']},
    // 254 digits and a two-byte letter: cut before the letter, not inside it.
    {method: 'GetCategory', args: ['utf8', '', '', ''], result: S.pattern(DIGITS, 254),
     sent: ['utf8', '', '', '']},
    {method: 'SyncDB', args: ['a', 'b', 'c', 'd', 'e'], result: 1,
     sent: ['a', 'b', 'c', 'd', 'e', '', '', '', '', '']},
    {method: 'SyncDB', args: ['err', 1, 2, 3, 4], result: 0,
     sent: ['err', '1', '2', '3', '4', '', '', '', '', '']},
    {method: 'RemoveDB', args: [2.9], result: 1, sent: ['2', '0', '0', '0']},
    {method: 'RemoveDB', args: [13], result: 0, sent: ['13', '0', '0', '0']},
    {method: 'RemoveDB', args: ['13'], result: 1, sent: ZEROS},
    // No size limit: 2000 characters, more than 2000 bytes in UTF-8.
    {method: 'GetEntityInfo', args: [], result: S.pattern('Grüße, 東京. ', 2000), sent: ZEROS}
  ].forEach(function (c) { S.checkCall(plugin, journal, c); });

  // Every kind of script value in every argument position.
  const NT = S.NUMBER_OR_TEXT;
  const NT_FAIL = S.NUMBER_OR_TEXT_OR_FAIL;
  [
    {method: 'Initialize', args: ['a', 'b'], sent: ['a', 'b', '', ''], result: 1,
     positions: [S.TEXT, S.TEXT]},
    {method: 'SetOption', args: [1, 2, 3], sent: ['1', '2', '3', ''], result: 1,
     positions: [NT, NT, NT]},
    {method: 'SetUserPreference', args: ['p'], sent: ['p', '0', '0', '0'], result: 1,
     positions: [NT]},
    {method: 'StartCorvelle', args: ['s'], sent: ['s', '0', '0', '0'], result: 1,
     positions: [S.TEXT]},
    {method: 'GetCategory', args: ['c1', 'c2', 'c3', 'c4'], sent: ['c1', 'c2', 'c3', 'c4'],
     result: 'categories', positions: [NT_FAIL, NT_FAIL, NT, NT]},
    {method: 'SyncDB', args: ['1', '2', '3', '4', '5'],
     sent: ['1', '2', '3', '4', '5', '', '', '', '', ''], result: 1,
     positions: [NT, NT_FAIL, NT_FAIL, NT, NT]},
    {method: 'RemoveDB', args: [4], sent: ['4', '0', '0', '0'], result: 1,
     positions: [S.INTEGER]}
  ].forEach(function (m) { S.checkArgumentPositions(plugin, journal, m); });

  S.checkArgumentCounts(plugin, journal, {
    Initialize: 2, Finalize: 0, SetOption: 3, SetUserPreference: 1, StartCorvelle: 1,
    StopCorvelle: 0, GetCategory: 4, SyncDB: 5, RemoveDB: 1, GetEntityInfo: 0
  });

  // Typed calls as a page writes them.
  T.equal('Initialize("app", "1.0")', plugin.Initialize('app', '1.0'), 1);
  T.equal('typeof GetCategory(1, 2, 3, 4)', typeof plugin.GetCategory(1, 2, 3, 4), 'string');
  T.equal('typeof SyncDB(1, 0, 0, 0, 0)', typeof plugin.SyncDB(1, 0, 0, 0, 0), 'number');
  T.finish();
});
