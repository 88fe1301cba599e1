// Texts as WebKit's NPAPI carries them between page script and a plug-in, on
// bytes: the one place the JavaScript NPAPI host turns a page's String into
// the bytes a plug-in gets and a plug-in's bytes into a String.  A backend
// (backend.js) hands texts over as Uint8Array, never as Strings of its own, so
// that each backend carries them alike (an engine's own text API may drop a
// lone surrogate or bytes that are not UTF-8).
//
// corvelleHostTexts() makes the pair:
//   toBytes(text):    UTF-8, where a lone surrogate (one not paired with the
//                     unit next to it) is written as the three bytes of its
//                     code unit (U+D800: ED A0 80) and the unit after it is
//                     left as it is;
//   fromBytes(bytes): all the bytes (NULs too, a byte order mark kept) read
//                     as UTF-8 when they are valid UTF-8; otherwise (an
//                     overlong form, an encoded surrogate, CESU-8, a
//                     character cut off, a byte that never starts one) the
//                     whole text read as Latin-1, one unit per byte.
// web/test/texts.test.mjs runs it on a table of cases.
/* exported corvelleHostTexts */
function corvelleHostTexts() {
  'use strict';

  function toBytes(text) {
    var bytes = new Uint8Array(text.length * 3);  // at most 3 bytes a unit
    var n = 0;
    for (var i = 0; i < text.length; ++i) {
      var code = text.charCodeAt(i);
      if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.length) {
        var low = text.charCodeAt(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      if (code < 0x80) {
        bytes[n++] = code;
      } else if (code < 0x800) {
        bytes[n++] = 0xC0 | (code >> 6);
        bytes[n++] = 0x80 | (code & 0x3F);
      } else if (code < 0x10000) {
        bytes[n++] = 0xE0 | (code >> 12);
        bytes[n++] = 0x80 | ((code >> 6) & 0x3F);
        bytes[n++] = 0x80 | (code & 0x3F);
      } else {
        bytes[n++] = 0xF0 | (code >> 18);
        bytes[n++] = 0x80 | ((code >> 12) & 0x3F);
        bytes[n++] = 0x80 | ((code >> 6) & 0x3F);
        bytes[n++] = 0x80 | (code & 0x3F);
      }
    }
    return bytes.subarray(0, n);
  }

  // A strict decoder rejects exactly what WebKit's strict UTF-8 reading
  // rejects; it keeps a leading byte order mark as U+FEFF.
  var utf8 = new TextDecoder('utf-8', {fatal: true, ignoreBOM: true});
  var LATIN1_PIECE = 4096;  // bytes per String.fromCharCode call

  function fromBytes(bytes) {
    try {
      return utf8.decode(bytes);
    } catch (e) {
      var text = '';
      for (var i = 0; i < bytes.length; i += LATIN1_PIECE) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + LATIN1_PIECE));
      }
      return text;
    }
  }

  return {toBytes: toBytes, fromBytes: fromBytes};
}
