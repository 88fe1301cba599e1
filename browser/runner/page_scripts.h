// The scripts every page runner evaluates in the page, whatever its engine:
// plain text, so that a web-process extension without Qt uses them too.
#ifndef CORVELLE_BROWSER_PAGE_SCRIPTS_H
#define CORVELLE_BROWSER_PAGE_SCRIPTS_H

#include <string>
#include <string_view>

namespace corvelle_runner {

// The page's wait condition, evaluated so that it never throws: answers
// [done, error text].
inline std::string WaitScript(std::string_view condition) {
  std::string script =
      "(function () {\n"
      "  try { return [!!(\n";
  script += condition;
  script +=
      "\n), ''];\n"
      "  } catch (e) { return [false, String(e)]; }\n"
      "})()";
  return script;
}

// Answers window.corvelleTestResults as JSON text, "" when the page left it
// undefined.
inline constexpr char kResultsScript[] =
    "(function () {\n"
    "  var r = window.corvelleTestResults;\n"
    "  if (r === undefined) return '';\n"
    "  try {\n"
    "    var text = JSON.stringify(r, null, 2);\n"
    "    return text === undefined ? '' : text;\n"
    "  } catch (e) {\n"
    "    return JSON.stringify({ok: false, error: 'results cannot be written as JSON: ' + e});\n"
    "  }\n"
    "})()";

// Console calls go to the runner whole (window.corvelleRunner.console),
// named by their caller's place (the second line of a stack trace such as
// "handler@file:///x/page.html:12:9"), before the engine's own console gets
// them.  Arguments are written as browsers' consoles write them in one line:
// texts as they are, other values as JSON where they can be.
inline constexpr char kWholeConsoleScript[] = R"JS((function (bridge, console) {
  if (!bridge || !console) return;
  function text(value) {
    if (typeof value === 'string') return value;
    if (value === undefined || typeof value === 'function' || typeof value === 'symbol' ||
        value instanceof Error) return String(value);
    try {
      var json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch (e) {
      return String(value);
    }
  }
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = console[level];
    if (typeof original !== 'function') return;
    console[level] = function () {
      var parts = [];
      for (var i = 0; i < arguments.length; ++i) parts.push(text(arguments[i]));
      var caller = String(new Error().stack || '').split('\n')[1] || '';
      var place = /^(?:[^@]*@)?(.*):(\d+):\d+$/.exec(caller);
      bridge.console(level, parts.join(' '), place ? place[1] : '', place ? +place[2] : 0);
      return original.apply(console, arguments);
    };
  });
})(window.corvelleRunner, window.console))JS";

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_PAGE_SCRIPTS_H
