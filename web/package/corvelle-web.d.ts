// Type declarations of corvelle-web for a page's own TypeScript project:
// the plug-in element (types/corvelle.d.ts) and what the web host adds to
// the page, window.Corvelle.
//
//   /// <reference types="corvelle-web"/>
//   const corvelle = document.getElementById('corvelle') as CorvellePlugin;
//   Corvelle.onRecord((record) => console.log(record.kind));

/// <reference path="./types/corvelle.d.ts" />

/** A record of the simulated service's journal, as the desktop writes it. */
interface CorvelleWebRecord {
  /** The record's number in the journal, from 1. */
  seq: number;
  /** Milliseconds since the service started. */
  ms: number;
  /** "execute", "event", "service", "open", "close", ... */
  kind: string;
  [field: string]: unknown;
}

/** The callbacks registered on one instance, by callback property. */
type CorvelleWebCallbacks = { element: string } & { [property in CorvelleEventProperty]?: unknown };

/** window.Corvelle: the web host's service, its journal and its panel. */
interface CorvelleWeb {
  /** The service's records so far (a copy), oldest first. */
  journal(): CorvelleWebRecord[];
  /** Calls listener(record) for every new record, from a microtask after the call that made it. */
  onRecord(listener: (record: CorvelleWebRecord) => void): void;
  /**
   * Raises an event with two texts on every open channel, as the service
   * would: the number of channels; -1 for a type other than 0 to 3 or a
   * callback property's name.
   */
  raise(type: number | CorvelleEventProperty, text1: string, text2: string): number;
  /** The service's state (the desktop kit's simulator describes it). */
  state(): { event_types: CorvelleEventProperty[]; [field: string]: unknown };
  /** Writes a note into the journal. */
  note(text: string): void;
  /** The callback properties of each instance and what is registered there. */
  callbacks(): CorvelleWebCallbacks[];
  /** Opens (true), closes (false) or toggles (no argument) the service panel: whether it is open. */
  panel(open?: boolean): boolean;
  /** Destroys every instance (their channels close), as leaving the page does. */
  unload(): void;
  /** The scenario's problems, one line each; empty when it has none. */
  readonly scenarioErrors: string[];
}

interface Window {
  Corvelle: CorvelleWeb;
}
declare var Corvelle: CorvelleWeb;
