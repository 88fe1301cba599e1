// The device check's table of what the Corvelle plug-in guarantees of its
// script face whatever the service answers (docs/script-api.md,
// docs/callbacks.md): the four callback properties, and for each of the 23
// methods its argument kinds, its result and the arguments the check sends.
// Written from the documents, not from the plug-in's own method table: it is
// what the plug-in is checked against.
(function (global) {
  'use strict';

  var PROPERTIES = ['OnNotifyNamedEntity', 'OnNotifyInvalidNamedEntity', 'OnNotifyClosecaption',
                    'OnNotifySyncComplete'];

  // Argument kinds (docs/script-api.md): what a value of a wrong type does.
  //   text          sent as ""; a Number is a wrong type too
  //   textOrNumber  sent as ""
  //   failing       the call fails (throws) and sends nothing
  //   integer       sent as 0; a String is a wrong type too
  //   digits        taken as 0: GetLocalTime answers "" and sends nothing
  //   selector      the default selector: GetPluginInfo answers ""
  var WRONG_VALUES = {
    text: [true, null, {}, 7],
    textOrNumber: [true, null, {}],
    failing: [true, null, {}],
    integer: [true, null, {}, '7'],
    digits: [true, null, {}],
    selector: [true, null, {}, '0']
  };

  // The 23 methods: argument kinds, result ("code": the Number 0 or 1;
  // "text": a String of at most `max` bytes of UTF-8, no NUL), and the
  // arguments the result check sends (the event plan's "arguments" replace
  // them).
  var METHODS = [
    {name: 'GetPluginInfo', args: ['selector'], result: 'text', valid: [0]},
    {name: 'Initialize', args: ['text', 'text'], result: 'code',
     valid: ['corvelle-device-check', '1.0']},
    {name: 'Finalize', args: [], result: 'code'},
    {name: 'SetOption', args: ['textOrNumber', 'textOrNumber', 'textOrNumber'], result: 'code',
     valid: [0, 0, 0]},
    {name: 'SetUserPreference', args: ['textOrNumber'], result: 'code', valid: [0]},
    {name: 'StartCorvelle', args: ['text'], result: 'code', valid: ['0']},
    {name: 'StopCorvelle', args: [], result: 'code'},
    {name: 'GetCategory', args: ['failing', 'failing', 'textOrNumber', 'textOrNumber'],
     result: 'text', max: 255, valid: [0, 0, 0, 0]},
    {name: 'SyncDB', args: ['textOrNumber', 'failing', 'failing', 'textOrNumber', 'textOrNumber'],
     result: 'code', valid: [0, 0, 0, 0, 0]},
    {name: 'RemoveDB', args: ['integer'], result: 'code', valid: [-1]},
    {name: 'AddBookmark', args: ['text'], result: 'text', max: 255,
     valid: ['corvelle-device-check']},
    {name: 'DeleteBookmark', args: ['failing', 'textOrNumber', 'textOrNumber', 'textOrNumber'],
     result: 'code', valid: [-1, 0, 0, 0]},
    {name: 'UpdateBookmark', args: ['textOrNumber', 'textOrNumber', 'textOrNumber', 'textOrNumber'],
     result: 'code', valid: [-1, 'corvelle-device-check', 0, 0]},
    {name: 'GetBookmarkNum', args: [], result: 'text', max: 255},
    {name: 'GetBookmarkInfo', args: [], result: 'text'},
    {name: 'SearchBookmarkInfo', args: ['text'], result: 'text', valid: ['corvelle-device-check']},
    {name: 'GetEntityInfo', args: [], result: 'text'},
    {name: 'GetEpochTime', args: [], result: 'text', max: 255},
    {name: 'GetLocalTime', args: ['digits'], result: 'text', max: 299, valid: [1]},
    {name: 'GetUPnPDeviceInfo', args: [], result: 'text', max: 1023},
    {name: 'GetProgramInfo', args: [], result: 'text', max: 1023},
    {name: 'StartUPnP', args: [], result: 'code'},
    {name: 'StopUPnP', args: [], result: 'code'}
  ];
  /** @type {Object<string, DeviceCheckMethod>} */
  var BY_NAME = {};
  METHODS.forEach(function (m) { BY_NAME[m.name] = m; });

  global.DeviceCheckContract = {
    PROPERTIES: PROPERTIES,
    WRONG_VALUES: WRONG_VALUES,
    METHODS: METHODS,
    BY_NAME: BY_NAME
  };
})(window);
