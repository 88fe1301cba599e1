// The bookmark methods as page script calls them: AddBookmark,
// DeleteBookmark, UpdateBookmark, GetBookmarkNum, GetBookmarkInfo and
// SearchBookmarkInfo, against the simulated service's bookmark store
// (scenarios/methods-bookmarks.json: "Evening News" and "Weather" at start).
// For each call: what script gets back and exactly which command the service
// received.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const FAILS = S.FAILS;
  const plugin = T.plugin();
  const journal = new S.JournalCursor();
  const ZEROS = ['0', '0', '0', '0'];
  const check = function (c) { return S.checkCall(plugin, journal, c); };

  /**
   * The ids and texts of a bookmark list answered by the service (a JSON
   * array of {id, text}).
   * @param {string} name
   * @param {*} answer
   * @returns {Array<Array<*>>}
   */
  function bookmarks(name, answer) {
    return T.run(name + ' answers a JSON list', function () {
      return JSON.parse(answer).map(function (b) { return [b.id, b.text]; });
    }) || [];
  }
  function sameList(name, actual, expected) {
    T.equal(name, JSON.stringify(actual), JSON.stringify(expected));
  }

  // The store through its answers.
  check({method: 'GetBookmarkNum', args: [], result: '2', sent: ZEROS});
  let list = check({method: 'GetBookmarkInfo', args: [], result: S.ANSWERED, sent: ZEROS});
  sameList('bookmarks at start', bookmarks('GetBookmarkInfo', list),
           [[1, 'Evening News'], [2, 'Weather']]);

  const film = 'Film: "Grüße", 東京 😀 \\ </script>';
  check({method: 'AddBookmark', args: [film], result: '3', sent: [film, '', '', '']});
  check({method: 'GetBookmarkNum', args: [], result: '3', sent: ZEROS});
  // Anything but a non-empty String sends an empty text (which the store refuses).
  [42, '', null, undefined, true, {}].forEach(function (value) {
    check({method: 'AddBookmark', args: [value], result: '', sent: ['', '', '', '']});
  });
  // An answer of 300 bytes is cut to fit the 256-byte buffer.
  check({method: 'AddBookmark', args: ['long-answer'], result: S.pattern('0123456789', 255),
         sent: ['long-answer', '', '', '']});

  // Texts longer than 1024 bytes come back whole from the two list methods.
  const long = [4, 5, 6, 7].map(function (id) {
    return 'zz-' + id + ' ' + S.pattern('Ä Ö Ü abc ', 300);
  });
  long.forEach(function (text, i) {
    check({method: 'AddBookmark', args: [text], result: String(4 + i), sent: [text, '', '', '']});
  });
  list = check({method: 'GetBookmarkInfo', args: [], result: S.ANSWERED, sent: ZEROS});
  T.check('GetBookmarkInfo answers more than 1024 bytes', S.utf8Length(list) > 1024,
          S.utf8Length(list));
  sameList('bookmarks after adding', bookmarks('GetBookmarkInfo', list),
           [[1, 'Evening News'], [2, 'Weather'], [3, film]].concat(long.map(function (t, i) {
             return [4 + i, t];
           })));
  list = check({method: 'SearchBookmarkInfo', args: ['zz-'], result: S.ANSWERED,
                sent: ['zz-', '', '', '']});
  sameList('search for zz-', bookmarks('SearchBookmarkInfo', list), long.map(function (t, i) {
    return [4 + i, t];
  }));
  // A non-String searches with an empty text: every bookmark.
  list = check({method: 'SearchBookmarkInfo', args: [5], result: S.ANSWERED,
                sent: ['', '', '', '']});
  T.equal('search with a number finds all', bookmarks('SearchBookmarkInfo', list).length, 7);

  // Delete and update: numbers sent as decimal text, answers to codes.
  [
    {method: 'DeleteBookmark', args: [3, 'x', 2.9, -1.5], result: 1, sent: ['3', 'x', '2', '-1']},
    {method: 'GetBookmarkNum', args: [], result: '6', sent: ZEROS},
    // Unknown id: answered "I-1".
    {method: 'DeleteBookmark', args: [3, '', '', ''], result: 0, sent: ['3', '', '', '']},
    // A first argument of a wrong type fails the call; nothing is sent.
    {method: 'DeleteBookmark', args: [true, 'x', 'y', 'z'], result: FAILS, sent: null},
    {method: 'DeleteBookmark', args: ['text-answer', '', '', ''], result: 1,
     sent: ['text-answer', '', '', '']},
    {method: 'DeleteBookmark', args: ['err', '', '', ''], result: 0, sent: ['err', '', '', '']},
    // UpdateBookmark goes on with "" (an unknown id: "I-1").
    {method: 'UpdateBookmark', args: [true, 'x', 'y', 'z'], result: 0, sent: ['', 'x', 'y', 'z']},
    {method: 'UpdateBookmark', args: [1, 'Renamed ✓', null, {}], result: 1,
     sent: ['1', 'Renamed ✓', '', '']},
    // An empty text: answered with an error.
    {method: 'UpdateBookmark', args: [1, '', '', ''], result: 0, sent: ['1', '', '', '']},
    {method: 'UpdateBookmark', args: ['text-answer', '', '', ''], result: 1,
     sent: ['text-answer', '', '', '']},
    {method: 'UpdateBookmark', args: ['zero', '', '', ''], result: 1, sent: ['zero', '', '', '']}
  ].forEach(check);
  list = check({method: 'SearchBookmarkInfo', args: ['Renamed'], result: S.ANSWERED,
                sent: ['Renamed', '', '', '']});
  sameList('the renamed bookmark', bookmarks('SearchBookmarkInfo', list), [[1, 'Renamed ✓']]);

  // Every kind of script value in every argument position.  The answers
  // depend on the store, so the result is checked against the answer.
  const NT = S.NUMBER_OR_TEXT;
  [
    {method: 'AddBookmark', args: ['m'], sent: ['m', '', '', ''], positions: [S.TEXT],
     result: S.ANSWERED, resultKind: 'text'},
    {method: 'DeleteBookmark', args: ['999', 'b', 'c', 'd'], sent: ['999', 'b', 'c', 'd'],
     positions: [S.NUMBER_OR_TEXT_OR_FAIL, NT, NT, NT], result: S.ANSWERED,
     resultKind: 'signedCode'},
    {method: 'UpdateBookmark', args: ['999', 't', 'c', 'd'], sent: ['999', 't', 'c', 'd'],
     positions: [NT, NT, NT, NT], result: S.ANSWERED, resultKind: 'signedCode'},
    {method: 'SearchBookmarkInfo', args: ['News'], sent: ['News', '', '', ''], positions: [S.TEXT],
     result: S.ANSWERED, resultKind: 'text'}
  ].forEach(function (m) { S.checkArgumentPositions(plugin, journal, m); });

  S.checkArgumentCounts(plugin, journal, {
    AddBookmark: 1, DeleteBookmark: 4, UpdateBookmark: 4, GetBookmarkNum: 0, GetBookmarkInfo: 0,
    SearchBookmarkInfo: 1
  });

  // Typed calls as a page writes them.
  T.equal('typeof AddBookmark("typed")', typeof plugin.AddBookmark('typed'), 'string');
  T.equal('typeof DeleteBookmark(1, "", "", "")', typeof plugin.DeleteBookmark(1, '', '', ''),
          'number');
  T.equal('typeof GetBookmarkNum()', typeof plugin.GetBookmarkNum(), 'string');
  T.finish();
});
