// Type declarations for the Corvelle plug-in object, as page script sees it:
// the element of `<embed type="application/corvelle">` once the browser has
// created the plug-in instance behind it.
//
//   // In a JavaScript file checked with these declarations (checkJs):
//   var corvelle = /** @type {CorvellePlugin} */ (document.getElementById('corvelle'));
//   // In TypeScript:
//   const corvelle = document.getElementById('corvelle') as CorvellePlugin;
//   if (corvelle.Initialize('myApp', '1.0') !== 1) { ... }
//
// How calls behave, in brief (docs/script-api.md and docs/callbacks.md have
// the details):
//
// * Each method (except GetPluginInfo) sends one command to the Corvelle
//   service and waits for its answer.
// * Code methods return a number: 1 success, 0 the service reported a
//   failure.  Text methods return a string: the service's answer, "" on any
//   failure.
// * The argument count is exact (GetPluginInfo alone takes any number).  A
//   call with too many or too few arguments fails: the plug-in sends nothing
//   and the browser raises an exception (QtWebKit: `Error: Error calling
//   method on NPObject.`).  The same happens for a wrong type in the
//   positions marked "fails the call".  Other wrong types are not errors
//   (a Boolean, null, undefined or an object is sent as "" or 0), so these
//   declarations accept only the types that carry a value.
// * Numbers given for a text are sent as decimal integers: fractions cut
//   toward zero, clamped to the signed 32-bit range, NaN as 0.

/**
 * A text argument that may also be given as a number; a number is sent as
 * its decimal integer text (`2.9` as "2", `3e10` as "2147483647").
 */
type CorvelleTextOrNumber = string | number;

/**
 * A service event callback.  Called on the page's script thread, one event at
 * a time and in the order the service raised them, with the event's two texts
 * (either may be ""); what they mean is the service's.  Its return value is
 * ignored.
 */
type CorvelleEventCallback = (param1: string, param2: string) => void;

/**
 * What a callback property accepts: a function object, or the name of a
 * global function (called as `name("param1", "param2")` with both texts as
 * escaped string literals).  Both forms can be registered on one property at
 * once; an event then calls the function object.  Assigning again replaces
 * the registration of the same form.  Assigning null, undefined, a number or
 * a Boolean is accepted but changes nothing: there is no way to unregister.
 */
type CorvelleCallbackRegistration = CorvelleEventCallback | string;

/** The names of the four callback properties, one per kind of service event. */
type CorvelleEventProperty =
  | 'OnNotifyNamedEntity'
  | 'OnNotifyInvalidNamedEntity'
  | 'OnNotifyClosecaption'
  | 'OnNotifySyncComplete';

/** The names of the 23 methods of the plug-in object. */
type CorvelleMethodName =
  | 'GetPluginInfo'
  | 'Initialize'
  | 'Finalize'
  | 'SetOption'
  | 'SetUserPreference'
  | 'GetCategory'
  | 'StartCorvelle'
  | 'StopCorvelle'
  | 'SyncDB'
  | 'RemoveDB'
  | 'AddBookmark'
  | 'DeleteBookmark'
  | 'UpdateBookmark'
  | 'GetBookmarkNum'
  | 'GetBookmarkInfo'
  | 'SearchBookmarkInfo'
  | 'GetEntityInfo'
  | 'GetEpochTime'
  | 'GetLocalTime'
  | 'GetUPnPDeviceInfo'
  | 'GetProgramInfo'
  | 'StartUPnP'
  | 'StopUPnP';

/**
 * The plug-in object: the `<embed type="application/corvelle">` element with
 * the plug-in's methods and callback properties.
 *
 * Every method throws when called with the wrong number of arguments (and
 * where noted, with an argument of the wrong type): the plug-in refuses the
 * call without sending anything and the browser reports the refusal as an
 * exception (QtWebKit: `Error: Error calling method on NPObject.`).  A call
 * made while the instance is being destroyed fails the same way, except
 * GetPluginInfo, which then returns "".
 */
interface CorvellePlugin extends HTMLEmbedElement {
  // ------------------------------------------------------------ plug-in

  /**
   * Information about the plug-in itself; sends nothing to the service.
   * @param selector 0 answers "CORVELLE-0001"; any other number answers "".
   *   Without an argument, or with a non-number, the selector is 1000 ("").
   *   Further arguments are ignored.
   * @returns the plug-in's identification text for selector 0, otherwise "".
   */
  GetPluginInfo(selector?: number, ...ignored: unknown[]): string;

  // ------------------------------------------------- lifecycle and options

  /**
   * Sends "Initialize" with the two texts.
   * @param first a text; a non-string is sent as "".
   * @param second a text; a non-string is sent as "".
   * @returns 1 when the service accepted it, 0 when it answered an error or a
   *   negative code.
   */
  Initialize(first: string, second: string): number;

  /**
   * Sends "Finalize".
   * @returns 1 success, 0 the service reported a failure.
   */
  Finalize(): number;

  /**
   * Sends "SetOption" with three values; their meaning is the service's.
   * @returns 1 success, 0 the service reported a failure.
   */
  SetOption(first: CorvelleTextOrNumber, second: CorvelleTextOrNumber,
            third: CorvelleTextOrNumber): number;

  /**
   * Sends "SetUserPreference" with one value; its meaning is the service's.
   * @returns 1 success, 0 the service reported a failure.
   */
  SetUserPreference(preference: CorvelleTextOrNumber): number;

  /**
   * Sends "StartCorvelle".  With the built-in simulated service, closed
   * captions and named entities start arriving on the callback properties.
   * @param text a text; a non-string is sent as "".
   * @returns 1 success, 0 the service reported a failure.
   */
  StartCorvelle(text: string): number;

  /**
   * Sends "StopCorvelle".
   * @returns 1 success, 0 the service reported a failure.
   */
  StopCorvelle(): number;

  // --------------------------------------------------- catalogue and database

  /**
   * Sends "GetCategory" with four values.  A non-number, non-string first or
   * second argument fails the call (throws); in the third and fourth it is
   * sent as "".
   * @returns the service's answer text, at most 255 bytes; "" on failure.
   */
  GetCategory(first: CorvelleTextOrNumber, second: CorvelleTextOrNumber,
              third: CorvelleTextOrNumber, fourth: CorvelleTextOrNumber): string;

  /**
   * Sends "SyncDB" with five values.  The service reports the end of the
   * synchronisation later through {@link CorvellePlugin.OnNotifySyncComplete}.
   * A non-number, non-string second or third argument fails the call
   * (throws); elsewhere it is sent as "".
   * @returns 1 when the synchronisation was accepted, 0 on failure.
   */
  SyncDB(first: CorvelleTextOrNumber, second: CorvelleTextOrNumber,
         third: CorvelleTextOrNumber, fourth: CorvelleTextOrNumber,
         fifth: CorvelleTextOrNumber): number;

  /**
   * Sends "RemoveDB" with an integer (fractions cut toward zero).
   * @param database a number; any other value, a string included, is sent as 0.
   * @returns 1 success, 0 the service reported a failure.
   */
  RemoveDB(database: number): number;

  /**
   * Sends "GetEntityInfo".
   * @returns the service's answer text (no size limit); "" on failure.
   */
  GetEntityInfo(): string;

  // -------------------------------------------------------------- bookmarks

  /**
   * Sends "AddBookmark" with the bookmark's text.
   * @param text a text; a non-string is sent as "".
   * @returns the service's answer (with the simulated service: the new
   *   bookmark's id), at most 255 bytes; "" on failure.
   */
  AddBookmark(text: string): string;

  /**
   * Sends "DeleteBookmark" with four values (the first names the bookmark).
   * A non-number, non-string first argument fails the call (throws).
   * @returns 1 success, 0 failure (an error or a negative answer).
   */
  DeleteBookmark(bookmark: CorvelleTextOrNumber, second: CorvelleTextOrNumber,
                 third: CorvelleTextOrNumber, fourth: CorvelleTextOrNumber): number;

  /**
   * Sends "UpdateBookmark" with four values (with the simulated service: the
   * bookmark's id and its new text).
   * @returns 1 success, 0 failure (an error or a negative answer).
   */
  UpdateBookmark(bookmark: CorvelleTextOrNumber, second: CorvelleTextOrNumber,
                 third: CorvelleTextOrNumber, fourth: CorvelleTextOrNumber): number;

  /**
   * Sends "GetBookmarkNum".
   * @returns the number of bookmarks as the service's text (a string, not a
   *   number), at most 255 bytes; "" on failure.
   */
  GetBookmarkNum(): string;

  /**
   * Sends "GetBookmarkInfo".
   * @returns the service's answer text (no size limit); "" on failure.
   */
  GetBookmarkInfo(): string;

  /**
   * Sends "SearchBookmarkInfo" with the text to look for.
   * @param text a text; a non-string is sent as "".
   * @returns the service's answer text (no size limit); "" on failure.
   */
  SearchBookmarkInfo(text: string): string;

  // ------------------------------------------------ time, programme, UPnP

  /**
   * Sends "GetEpochTime".
   * @returns the service's time text, at most 255 bytes; "" on failure.
   */
  GetEpochTime(): string;

  /**
   * Sends "GetLocalTime".
   * @param value a number, or a string whose leading decimal digits are read
   *   (" 12ab" is 12).  Below 1 (and any other value, read as 0) nothing is
   *   sent and the result is "".
   * @returns the service's local time text, at most 299 bytes; "" on failure.
   */
  GetLocalTime(value: number | string): string;

  /**
   * Sends "GetUPnPDeviceInfo".
   * @returns the service's answer text, at most 1023 bytes; "" on failure.
   */
  GetUPnPDeviceInfo(): string;

  /**
   * Sends "GetProgramInfo".
   * @returns the service's answer text, at most 1023 bytes; "" on failure.
   */
  GetProgramInfo(): string;

  /**
   * Sends "StartUPnP".
   * @returns 1 success, 0 the service reported a failure.
   */
  StartUPnP(): number;

  /**
   * Sends "StopUPnP".
   * @returns 1 success, 0 the service reported a failure.
   */
  StopUPnP(): number;

  // ----------------------------------------------------- callback properties
  // Reading a property gives the registered function name if there is one,
  // otherwise the registered function object, otherwise undefined.

  /** Event type 0: a named entity was found.  See {@link CorvelleCallbackRegistration}. */
  get OnNotifyNamedEntity(): CorvelleCallbackRegistration | undefined;
  set OnNotifyNamedEntity(callback: CorvelleCallbackRegistration);

  /** Event type 1: a named entity became invalid.  See {@link CorvelleCallbackRegistration}. */
  get OnNotifyInvalidNamedEntity(): CorvelleCallbackRegistration | undefined;
  set OnNotifyInvalidNamedEntity(callback: CorvelleCallbackRegistration);

  /** Event type 2: a closed caption text.  See {@link CorvelleCallbackRegistration}. */
  get OnNotifyClosecaption(): CorvelleCallbackRegistration | undefined;
  set OnNotifyClosecaption(callback: CorvelleCallbackRegistration);

  /**
   * Event type 3: a database synchronisation (started with
   * {@link CorvellePlugin.SyncDB}) ended.  See {@link CorvelleCallbackRegistration}.
   */
  get OnNotifySyncComplete(): CorvelleCallbackRegistration | undefined;
  set OnNotifySyncComplete(callback: CorvelleCallbackRegistration);
}
