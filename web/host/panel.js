// The service panel of the web host: inside the page, opened and closed with
// Alt+Shift+C (or window.Corvelle.panel()).  It raises any of the four
// events with two texts, as the service would; shows the registered
// callbacks of each instance (a property whose value is no function, nor the
// name of a global function, shows in red); and shows the journal, newest
// first, filterable.  It is built of plain DOM in a shadow root, so neither
// the page's styles nor its scripts' queries meet it.
(function (global) {
  'use strict';

  var Corvelle = global.Corvelle;
  if (!Corvelle || Corvelle.panel) return;
  var doc = global.document;

  var STYLE = [
    ':host { all: initial; }',
    '.panel { position: fixed; right: 8px; bottom: 8px; width: 460px; max-height: 70vh;',
    '  display: flex; flex-direction: column; gap: 6px; padding: 8px; z-index: 2147483647;',
    '  font: 12px/1.4 sans-serif; color: #222; background: #f7f7f9; border: 1px solid #888;',
    '  border-radius: 6px; box-shadow: 0 2px 12px rgba(0,0,0,.3); }',
    'h2 { font-size: 13px; margin: 0; }',
    'h3 { font-size: 12px; margin: 4px 0 0; }',
    'label { display: block; }',
    'input, select { font: inherit; width: 100%; box-sizing: border-box; }',
    '.row { display: flex; gap: 6px; align-items: end; }',
    '.row > * { flex: 1; }',
    'button { font: inherit; flex: none; }',
    '.callbacks, .journal { overflow: auto; background: #fff; border: 1px solid #ccc;',
    '  font-family: monospace; white-space: pre-wrap; word-break: break-all; }',
    '.callbacks { flex: none; max-height: 9em; }',
    '.journal { flex: 1; min-height: 120px; }',
    '.bad { color: #b00; font-weight: bold; }',
    '.event { color: #05a; }',
    '.status { color: #555; }'
  ].join('\n');

  var host = null;
  var parts = {};

  function element(tag, attributes, children) {
    var node = doc.createElement(tag);
    Object.keys(attributes || {}).forEach(function (key) {
      if (key === 'text') node.textContent = attributes[key];
      else node.setAttribute(key, attributes[key]);
    });
    (children || []).forEach(function (child) { node.appendChild(child); });
    return node;
  }

  function build() {
    host = element('div', {id: 'corvelle-service-panel'});
    var root = host.attachShadow({mode: 'open'});
    root.appendChild(element('style', {text: STYLE}));
    var types = Corvelle.state().event_types;
    parts.type = element('select', {}, types.map(function (name, type) {
      return element('option', {value: String(type), text: type + ' ' + name});
    }));
    parts.text1 = element('input', {placeholder: 'first text'});
    parts.text2 = element('input', {placeholder: 'second text'});
    parts.raise = element('button', {text: 'Raise'});
    parts.status = element('div', {'class': 'status'});
    parts.callbacks = element('div', {'class': 'callbacks'});
    parts.filter = element('input', {placeholder: 'filter the journal'});
    parts.journal = element('div', {'class': 'journal'});
    root.appendChild(element('div', {'class': 'panel'}, [
      element('h2', {text: 'Corvelle service (Alt+Shift+C closes)'}),
      element('div', {'class': 'row'}, [
        element('label', {text: 'Event'}, [parts.type]),
        element('label', {text: 'Text 1'}, [parts.text1]),
        element('label', {text: 'Text 2'}, [parts.text2]),
        parts.raise
      ]),
      parts.status,
      element('h3', {text: 'Registered callbacks'}),
      parts.callbacks,
      element('h3', {text: 'Journal, newest first'}),
      parts.filter,
      parts.journal
    ]));
    parts.raise.addEventListener('click', function () {
      var channels = Corvelle.raise(Number(parts.type.value), parts.text1.value, parts.text2.value);
      parts.status.textContent = channels < 0 ? 'the service refused the event'
        : 'raised on ' + channels + ' channel' + (channels === 1 ? '' : 's');
    });
    parts.filter.addEventListener('input', showJournal);
    Corvelle.onRecord(function () { if (host.isConnected) refresh(); });
  }

  function describe(value) {
    if (typeof value === 'function') return {text: 'function ' + (value.name || '(anonymous)'), ok: true};
    if (typeof value === 'string') {
      return {text: JSON.stringify(value), ok: typeof global[value] === 'function'};
    }
    return {text: value === undefined ? 'undefined' : JSON.stringify(value), ok: value == null};
  }

  function showCallbacks() {
    parts.callbacks.textContent = '';
    var list = Corvelle.callbacks();
    if (list.length === 0) parts.callbacks.textContent = '(no instance)';
    list.forEach(function (entry) {
      parts.callbacks.appendChild(element('div', {text: '#' + entry.element}));
      Object.keys(entry).forEach(function (name) {
        if (name === 'element') return;
        var shown = describe(entry[name]);
        parts.callbacks.appendChild(element('div', {'class': shown.ok ? '' : 'bad',
                                                    text: '  ' + name + ' = ' + shown.text}));
      });
    });
  }

  function showJournal() {
    var filter = parts.filter.value.toLowerCase();
    var lines = Corvelle.journal().reverse().map(function (record) {
      return {kind: record.kind, text: JSON.stringify(record)};
    }).filter(function (line) {
      return filter === '' || line.text.toLowerCase().indexOf(filter) >= 0;
    }).slice(0, 500);
    parts.journal.textContent = '';
    lines.forEach(function (line) {
      parts.journal.appendChild(element('div', {'class': line.kind === 'event' ? 'event' : '',
                                                text: line.text}));
    });
  }

  function refresh() {
    showCallbacks();
    showJournal();
  }

  // Opens the panel (true), closes it (false), or toggles it (no argument).
  Corvelle.panel = function (open) {
    if (!host) build();
    var show = open === undefined ? !host.isConnected : !!open;
    if (show && !host.isConnected) {
      (doc.body || doc.documentElement).appendChild(host);
      refresh();
    } else if (!show && host.isConnected) {
      host.remove();
    }
    return show;
  };

  global.addEventListener('keydown', function (event) {
    if (event.altKey && event.shiftKey && event.code === 'KeyC') {
      event.preventDefault();
      Corvelle.panel();
    }
  });
})(window);
