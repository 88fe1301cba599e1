// GetLocalTime with a format of every conversion, at 2100-02-28 18:30 in a
// zone 5:30 east of Greenwich (scenarios/clock.json): the text glibc's
// strftime gives in the C locale, in every engine.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const plugin = T.plugin();
  // Conversion by conversion, as the format lists them.
  const EXPECTED = [
    'Sun', 'Sunday', 'Feb', 'February', 'Sun Feb 28 18:30:00 2100', '21', '28', '02/28/00',
    '28', '2100-02-28', '00', '2100', 'Feb', '18', '06', '059', '18', ' 6', '02', '30', '\n',
    'PM', 'pm', '06:30:00 PM', '18:30', '4107502800', '00', '\t', '18:30:00', '7', '09', '08',
    '0', '08', '02/28/00', '18:30:00', '00', '2100', '+0530', '+0530', '%'
  ].join('');
  T.equal('GetEpochTime()', plugin.GetEpochTime(), '4107502800');
  T.equal('GetLocalTime(1)', plugin.GetLocalTime(1), EXPECTED);
  T.finish();
});
