// The event plan of the device check (docs/device-check.md): which calls
// make the platform's service raise each event, read from the JSON file the
// page's "plan" query parameter names, checked, its defaults filled in.
(function (global) {
  'use strict';

  var BY_NAME = DeviceCheckContract.BY_NAME;
  var PROPERTIES = DeviceCheckContract.PROPERTIES;
  var DEFAULT_WAIT_SECONDS = 10;
  var MAX_WAIT_SECONDS = 600;

  // Where the page's "plan" parameter says the plan is (a path or a URL);
  // null without one.
  /** @param {string} search */
  function named(search) {
    var match = /[?&]plan=([^&#]*)/.exec(search);
    return match ? decodeURIComponent(match[1].replace(/\+/g, ' ')) : null;
  }

  // The event plan named by the page's "plan" parameter: null without one;
  // throws an Error saying what is wrong with it.
  /** @param {string} search */
  function read(search) {
    var path = named(search);
    return path === null ? null : load(path);
  }

  /** @param {string} where */
  function load(where) {
    var url = where.charAt(0) === '/'
        ? 'file://' + where.split('/').map(encodeURIComponent).join('/') : where;
    var request = new XMLHttpRequest();
    try {
      request.open('GET', url, false);
      request.send();
    } catch (e) {
      throw new Error('the event plan ' + where + ' could not be read: ' + String(e));
    }
    if (request.status !== 0 && request.status !== 200) {
      throw new Error('the event plan ' + where + ' could not be read: HTTP ' + request.status);
    }
    var text = request.responseText;
    if (!text) throw new Error('the event plan ' + where + ' is empty or could not be read');
    var data;
    try {
      data = JSON.parse(text);
    } catch (e) {
      throw new Error('the event plan ' + where + ' is not JSON: ' + String(e));
    }
    return checkPlan(data, where);
  }

  // The plan with its defaults filled in; throws an Error naming the place.
  function checkPlan(data, where) {
    function problem(path, what) { throw new Error(where + ': ' + path + ': ' + what); }
    function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
    function keys(object, path, allowed) {
      Object.keys(object).forEach(function (key) {
        if (allowed.indexOf(key) < 0) {
          problem(path, 'unknown key "' + key + '" (expected one of: ' + allowed.join(', ') + ')');
        }
      });
    }
    function calls(value, path) {
      if (!Array.isArray(value)) problem(path, 'not a list of calls');
      value.forEach(function (c, index) {
        var at = path + '[' + index + ']';
        if (!Array.isArray(c) || typeof c[0] !== 'string') {
          problem(at, 'a call is a list: the method name, then its arguments');
        }
        var method = BY_NAME[c[0]];
        if (!method) problem(at, '"' + c[0] + '" is not a method of the plug-in');
        if (method.name !== 'GetPluginInfo' && c.length - 1 !== method.args.length) {
          problem(at, c[0] + ' takes ' + method.args.length + ' argument(s), not ' + (c.length - 1));
        }
      });
      return value;
    }
    function entry(value, path) {
      if (!isObject(value)) problem(path, 'not an object');
      keys(value, path, ['calls', 'wait_seconds', 'note']);
      if (!Array.isArray(value.calls) || value.calls.length === 0) {
        problem(path + '.calls', 'missing: the calls that make the service raise the event');
      }
      var wait = value.wait_seconds === undefined ? DEFAULT_WAIT_SECONDS : value.wait_seconds;
      if (typeof wait !== 'number' || !(wait > 0 && wait <= MAX_WAIT_SECONDS)) {
        problem(path + '.wait_seconds', 'not a number of seconds above 0 and at most ' +
                MAX_WAIT_SECONDS);
      }
      if (value.note !== undefined && typeof value.note !== 'string') {
        problem(path + '.note', 'not a String');
      }
      return {calls: calls(value.calls, path + '.calls'), waitMs: wait * 1000,
              note: value.note || ''};
    }

    if (!isObject(data)) problem('the plan', 'not a JSON object');
    keys(data, 'the plan', ['description', 'setup', 'events', 'stream', 'arguments', 'never_send']);
    /** @type {DeviceCheckEventPlan} */
    var result = {setup: [], events: {}, stream: null, arguments: {}, neverSend: []};
    if (data.setup !== undefined) result.setup = calls(data.setup, 'setup');
    if (data.events !== undefined) {
      if (!isObject(data.events)) problem('events', 'not an object');
      keys(data.events, 'events', PROPERTIES);
      PROPERTIES.forEach(function (p) {
        if (data.events[p] !== undefined) result.events[p] = entry(data.events[p], 'events.' + p);
      });
    }
    if (data.stream !== undefined) result.stream = entry(data.stream, 'stream');
    if (data.arguments !== undefined) {
      if (!isObject(data.arguments)) problem('arguments', 'not an object');
      Object.keys(data.arguments).forEach(function (name) {
        if (!Array.isArray(data.arguments[name])) problem('arguments.' + name, 'not a list of arguments');
        calls([[name].concat(data.arguments[name])], 'arguments.' + name);
        result.arguments[name] = data.arguments[name];
      });
    }
    if (data.never_send !== undefined) {
      if (!Array.isArray(data.never_send)) problem('never_send', 'not a list of method names');
      data.never_send.forEach(function (name, index) {
        if (!BY_NAME[name]) problem('never_send[' + index + ']', '"' + name + '" is not a method');
      });
      result.neverSend = data.never_send;
    }
    return result;
  }

  global.DeviceCheckPlan = {read: read, named: named};
})(window);
