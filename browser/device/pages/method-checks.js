// The device check's method checks, on one instance: every method of the
// contract table (contract.js) exists and refuses a wrong argument count,
// its result has the method's type, and wrong-type arguments behave as
// docs/script-api.md says.
(function (global) {
  'use strict';

  var H = DeviceCheck;
  var S = DeviceCheckCommon;
  var show = S.show;
  var callText = S.callText;
  var call = S.call;
  var check = S.check;

  var WRONG_VALUES = DeviceCheckContract.WRONG_VALUES;
  var METHODS = DeviceCheckContract.METHODS;

  function utf8Length(text) {
    return unescape(encodeURIComponent(text)).length;
  }

  // What is wrong with a method's result, '' when nothing.
  function resultProblem(method, value) {
    if (method.result === 'code') {
      if (typeof value !== 'number') return 'returned ' + show(value) + ' (' + typeof value + '), not a Number';
      if (value !== 0 && value !== 1) return 'returned ' + value + ', not 0 or 1';
      return '';
    }
    if (typeof value !== 'string') return 'returned ' + show(value) + ' (' + typeof value + '), not a String';
    if (value.indexOf('\u0000') >= 0) return 'returned a String with a NUL character';
    if (method.max !== undefined && utf8Length(value) > method.max) {
      return 'returned ' + utf8Length(value) + ' bytes, more than ' + method.max;
    }
    return '';
  }

  // The instance the method checks share, or why there is none.
  var methodsPlugin = null;
  var methodsProblem = '';

  function methodCheck(name, body) {
    check('methods', name, function (id, done) {
      if (!methodsPlugin) {
        H.fail(id, 'no instance: ' + methodsProblem);
      } else {
        var problems = [];
        var skipped = body(methodsPlugin, problems);
        if (skipped) H.skip(id, skipped);
        else if (problems.length) H.fail(id, problems.join('; '));
        else H.pass(id);
      }
      done();
    });
  }

  // The checks of one method of the table.
  function methodChecks(m) {
    var arity = m.args.length;
    if (m.name === 'GetPluginInfo') {
      methodCheck('GetPluginInfo exists and takes any argument count', function (plugin, problems) {
        if (typeof plugin.GetPluginInfo !== 'function') {
          problems.push('typeof GetPluginInfo is ' + typeof plugin.GetPluginInfo);
          return '';
        }
        /** @type {Array<[Array<unknown>, string]>} */
        var cases = [[[], ''], [[0], 'CORVELLE-0001'], [[0, 'more', 2], 'CORVELLE-0001'], [[1], '']];
        cases.forEach(function (c) {
          var outcome = call(plugin, 'GetPluginInfo', c[0]);
          if ('threw' in outcome) {
            problems.push(callText('GetPluginInfo', c[0]) + ' threw ' + String(outcome.threw));
          } else if (outcome.value !== c[1]) {
            problems.push(callText('GetPluginInfo', c[0]) + ' returned ' + show(outcome.value) +
                          ', expected ' + show(c[1]));
          }
        });
        return '';
      });
    } else {
      methodCheck(m.name + ' exists and refuses a wrong argument count', function (plugin, problems) {
        if (typeof plugin[m.name] !== 'function') {
          problems.push('typeof ' + m.name + ' is ' + typeof plugin[m.name]);
          return '';
        }
        var wrong = [arity + 1, arity + 3];
        if (arity > 0) wrong.push(arity - 1);
        if (arity > 1) wrong.push(0);
        wrong.forEach(function (n) {
          var args = [];
          for (var i = 0; i < n; ++i) args.push(String(i + 1));
          var outcome = call(plugin, m.name, args);
          if (!('threw' in outcome)) {
            problems.push('with ' + n + ' argument(s) it returned ' + show(outcome.value));
          }
        });
        return '';
      });
    }

    var neverSend = function () {
      var plan = S.plan();
      return plan && plan.neverSend.indexOf(m.name) >= 0 ? 'listed in the plan\'s never_send' : '';
    };

    // The arguments sent with valid types: the plan's, or the table's.
    var validArguments = function () {
      var plan = S.plan();
      return (plan && plan.arguments[m.name] ? plan.arguments[m.name] : (m.valid || [])).slice();
    };

    methodCheck(m.name + ' result has the method\'s type', function (plugin, problems) {
      if (neverSend()) return neverSend();
      var args = validArguments();
      var outcome = call(plugin, m.name, args);
      if ('threw' in outcome) {
        problems.push(callText(m.name, args) + ' threw ' + String(outcome.threw));
      } else {
        var problem = resultProblem(m, outcome.value);
        if (problem) problems.push(callText(m.name, args) + ' ' + problem);
        if (m.name === 'GetPluginInfo' && outcome.value !== 'CORVELLE-0001' && args[0] === 0) {
          problems.push('GetPluginInfo(0) returned ' + show(outcome.value));
        }
      }
      if (m.name === 'GetLocalTime') {
        [0, -1].forEach(function (n) {
          var low = call(plugin, 'GetLocalTime', [n]);
          if ('threw' in low || low.value !== '') {
            problems.push('GetLocalTime(' + n + ') gave ' +
                          ('threw' in low ? 'an exception' : show(low.value)) + ', expected ""');
          }
        });
      }
      return '';
    });

    if (arity > 0) {
      methodCheck(m.name + ' wrong-type arguments behave as documented', function (plugin, problems) {
        if (neverSend()) return neverSend();
        m.args.forEach(function (kind, position) {
          WRONG_VALUES[kind].forEach(function (wrongValue) {
            var args = validArguments();
            args[position] = wrongValue;
            var label = m.name + ' argument ' + (position + 1) + ' = ' + show(wrongValue);
            var outcome = call(plugin, m.name, args);
            if (kind === 'failing') {
              if (!('threw' in outcome)) problems.push(label + ' returned ' + show(outcome.value) + ', expected it to fail');
            } else if ('threw' in outcome) {
              problems.push(label + ' threw ' + String(outcome.threw));
            } else if (kind === 'digits' || kind === 'selector') {
              if (outcome.value !== '') problems.push(label + ' returned ' + show(outcome.value) + ', expected ""');
            } else {
              var problem = resultProblem(m, outcome.value);
              if (problem) problems.push(label + ' ' + problem);
            }
          });
        });
        return '';
      });
    }
  }

  // Declares the method checks and queues them, the instance removed after them.
  function declare() {
    check('methods', 'an embed gets a plug-in instance (and the plan\'s set-up calls succeed)',
          function (id, done) {
      S.newInstance(function (plugin, problem) {
        methodsPlugin = plugin;
        methodsProblem = problem || '';
        if (plugin) H.pass(id); else H.fail(id, problem);
        done();
      });
    });
    METHODS.forEach(methodChecks);
    S.step(function (next) {
      if (methodsPlugin) S.removeEmbed(methodsPlugin);
      methodsPlugin = null;
      next();
    });
  }

  global.DeviceCheckMethods = {declare: declare};
})(window);
