// Every kind of value that crosses between page and plug-in, written down as
// a table of what the page sees (texts as their UTF-16 code units), which the
// suite's driver compares row by row with the same page in QtWebKit
// (web/test/run-pages.mjs): texts the plug-in hands over (valid UTF-8, a byte
// order mark, overlong forms, encoded surrogates, CESU-8, cut-off
// characters, short and long) as answers and as event texts by function and
// by name; texts the page hands over (lone surrogates in each position) as
// read back from a callback property; a Symbol; `this` in a callback; a
// method as a value.
// Answers and events come from scenarios/values.json.
'use strict';

/**
 * The rows of the table, [label, what the page saw], in the order made.
 * @type {Array<Array<string>>}
 */
var valueRows = [];

/**
 * What the page sees of a value: its type and, for a text, its UTF-16 code
 * units in hex (so that lone surrogates and U+FFFD show as themselves).
 * @param {unknown} value
 * @returns {string}
 */
function describeValue(value) {
  switch (typeof value) {
    case 'string': {
      var units = [];
      for (var i = 0; i < value.length; ++i) {
        units.push(('000' + value.charCodeAt(i).toString(16).toUpperCase()).slice(-4));
      }
      return 'string [' + units.join(' ') + ']';
    }
    case 'number': return 'number ' + (Object.is(value, -0) ? '-0' : String(value));
    case 'object': return value === null ? 'null' : 'object';
    default: return typeof value === 'boolean' ? 'boolean ' + String(value) : typeof value;
  }
}

/** @param {string} label  @param {string} seen */
function addRow(label, seen) {
  valueRows.push([label, seen]);
}

/**
 * What a callback was given: its `this` and its arguments.
 * @param {unknown} self  @param {Function} callee  @param {IArguments} args
 */
function describeCall(self, callee, args) {
  var parts = [self === callee ? 'this: the function itself'
                                : self === window ? 'this: the window' : 'this: ' + describeValue(self)];
  for (var i = 0; i < args.length; ++i) parts.push(describeValue(args[i]));
  return parts.join('; ');
}

/** Calls of the callbacks registered by name, in order. */
var namedEntityCalls = 0;
/** @this {unknown} */
var valuesByName = function () {
  addRow('named entity by name, call ' + (++namedEntityCalls),
         describeCall(this, valuesByName, arguments));
};
// The bytes of "f\uDABA" as the plug-in sends them back (66 ED AA BA) read as
// Latin-1, one character per byte: the function a script holding them calls.
/** @this {unknown} */
var latin1Named = function () {
  addRow('invalid named entity by a name that is not UTF-8',
         describeCall(this, latin1Named, arguments));
};
/** @type {any} */ (window)['f\u00ED\u00AA\u00BA'] = latin1Named;

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const plugin = T.plugin();
  const any = /** @type {any} */ (plugin);

  /** @param {() => unknown} body */
  function outcome(body) {
    try {
      return describeValue(body());
    } catch (e) {
      if (e instanceof TypeError) return 'threw TypeError';
      return e instanceof Error ? 'threw Error: ' + e.message : 'threw ' + describeValue(e);
    }
  }

  // Texts from the plug-in: the answers of scenarios/values.json, by case.
  ['ascii', 'valid-short', 'valid-long', 'bom-short', 'bom-long', 'noncharacter',
   'overlong-short', 'overlong-three-short', 'overlong-long', 'surrogate-short',
   'surrogate-long', 'cesu-short', 'cesu-long', 'truncated-short', 'truncated-long',
   'lead-at-end', 'four-byte-lead-at-end', 'continuation-short', 'continuation-long',
   'above-unicode', 'f5-lead', 'valid-then-invalid', 'valid-then-invalid-long', 'nul', 'empty'
  ].forEach(function (name) {
    addRow('answer ' + name, outcome(function () { return plugin.SearchBookmarkInfo(name); }));
  });

  // Texts from the page, and back: a callback name is kept as the bytes the
  // plug-in was given and read back from them.  (Sent as a command's
  // parameter too, for the journal.)
  const texts = [
    ['lone high surrogate, then a letter', '\uD800A'],
    ['lone high surrogate at the end', 'x\uDBFF'],
    ['lone low surrogate first', '\uDC00x'],
    ['lone low surrogate at the end', 'x\uDFFF'],
    ['low then high surrogate', '\uDC00\uD800'],
    ['high surrogate before a pair', '\uD800\uD83D\uDE00'],
    ['a pair', '\uD83D\uDE00'],
    ['a lone surrogate alone', '\uD800'],
    ['a byte order mark', '\uFEFFx'],
    ['non-ASCII', 'Gr\u00FC\u00DFe \u6771'],
    ['a NUL', 'a\u0000b'],
    ['empty', '']
  ];
  texts.forEach(function (entry) {
    addRow('sent ' + entry[0] + ': SetOption answers',
           outcome(function () { return plugin.SetOption(entry[1], 'sent', ''); }));
    addRow('sent ' + entry[0] + ': read back from a callback property',
           outcome(function () {
             any.OnNotifyInvalidNamedEntity = entry[1];
             return any.OnNotifyInvalidNamedEntity;
           }));
  });

  // A Symbol reaches the plug-in as void: as an argument, and as a callback,
  // where it registers nothing (what was there stays).
  addRow('Symbol as a text argument',
         outcome(function () { return any.SearchBookmarkInfo(Symbol('s')); }));
  addRow('Symbol as a number-or-text argument',
         outcome(function () { return any.SetOption(Symbol('s'), 'symbol', ''); }));
  const kept = function () {};
  addRow('Symbol assigned over a function: what reads back', outcome(function () {
    any.OnNotifySyncComplete = kept;
    any.OnNotifySyncComplete = Symbol('s');
    return any.OnNotifySyncComplete === kept ? 'the function' : any.OnNotifySyncComplete;
  }));
  addRow('Symbol assigned to an empty property: what reads back', outcome(function () {
    any.OnNotifyClosecaption = Symbol('s');
    return any.OnNotifyClosecaption;
  }));

  // The plug-in's names on the element: own properties, not listed.
  addRow('a method is an own property of the element',
         outcome(function () { return Object.prototype.hasOwnProperty.call(plugin, 'SetOption'); }));
  addRow('a callback property is an own property of the element',
         outcome(function () {
           return Object.prototype.hasOwnProperty.call(plugin, 'OnNotifyClosecaption');
         }));
  addRow('a method is a name of the element (in)', outcome(function () { return 'SetOption' in plugin; }));
  addRow('the element\'s own names listed (Object.keys) hold no plug-in name',
         outcome(function () {
           return Object.keys(plugin).every(function (key) { return !/^(On|Get|Set)/.test(key); });
         }));

  // A method as a value: its name; called with its element, without it, on
  // another object, with new; a name assigned to.
  const method = plugin.SetOption;
  addRow('a method read from the element: its name', outcome(function () { return method.name; }));
  addRow('a method called with its element',
         outcome(function () { return method.call(plugin, 'shape', '', ''); }));
  addRow('a method called without its element',
         outcome(function () { return method('shape', '', ''); }));
  addRow('a method called on another object',
         outcome(function () { return method.call({}, 'shape', '', ''); }));
  addRow('a method called with new',
         outcome(function () { return new (/** @type {any} */ (method))('shape', '', ''); }));
  addRow('a method read twice: the same function',
         outcome(function () { return plugin.SetOption === plugin.SetOption; }));
  addRow('a method\'s text shows [native code]',
         outcome(function () { return String(method).indexOf('[native code]') >= 0; }));
  addRow('a method name assigned to: what reads back', outcome(function () {
    try {
      any.SetOption = 5;
    } catch (e) {
      return 'the assignment threw ' + (e instanceof TypeError ? 'TypeError' : String(e));
    }
    return typeof any.SetOption;
  }));

  // Event texts: by function object (the texts as the plug-in hands them
  // over) and by name (inside a script the plug-in writes).
  let captionCalls = 0;
  let done = false;
  /** @this {unknown} */
  const byFunction = function () {
    addRow('caption by function, call ' + (++captionCalls), describeCall(this, byFunction, arguments));
  };
  any.OnNotifyClosecaption = byFunction;
  any.OnNotifyNamedEntity = 'valuesByName';
  any.OnNotifyInvalidNamedEntity = 'f\uDABA';
  any.OnNotifySyncComplete = function () { done = true; };
  method.call(plugin, 'events', '', '');  // (the name itself was assigned to above)
  T.waitFor('the events arrive', function () { return done; }, 10000, function () {
    const labels = valueRows.map(function (row) { return row[0]; });
    // Last, as it may take the property's registration away.
    addRow('defineProperty on a callback property', outcome(function () {
      Object.defineProperty(plugin, 'OnNotifySyncComplete', {value: 1});
      return 'defined';
    }));
    T.check('every row has a label of its own',
            labels.every(function (label, i) { return labels.indexOf(label) === i; }));
    T.note('values', valueRows);
    T.finish();
  });
});
