// Globals of the device check page (browser/device/pages/): its harness
// (check-harness.js), its table of the plug-in's script face (contract.js)
// and its event plan (event-plan.js), as device-check.js uses them.  Used to
// type-check this repository's pages; not part of the plug-in's API.

/** The device check's bookkeeping (browser/device/pages/check-harness.js). */
interface DeviceCheckHarness {
  /** Adds a check to the list; returns its id. */
  declare(group: string, name: string): number;
  /** Reports the list of declared checks. */
  announce(): void;
  start(id: number): void;
  pass(id: number, detail?: unknown): void;
  fail(id: number, detail: unknown): void;
  skip(id: number, reason: string): void;
  /** True once the check passed, failed or was skipped. */
  settled(id: number): boolean;
  /** The page cannot run its checks: reported instead of them; the page is done. */
  cannotRun(what: string): void;
  finish(): void;
  /** Keeps the outcomes and `state` in window.name for the page after a reload. */
  save(state: unknown): void;
  /** After a reload: takes back the outcomes; the state saved, null on a first load. */
  restore(): { state: any } | null;
  /** A detail as one line of text. */
  text(detail: unknown): string;
}

declare var DeviceCheck: DeviceCheckHarness;

/** One method in the device check's table (contract.js). */
interface DeviceCheckMethod {
  name: string;
  /** Argument kinds: text, textOrNumber, failing, integer, digits, selector. */
  args: string[];
  /** "code" (the Number 0 or 1) or "text" (a String). */
  result: string;
  /** A text result's limit in bytes of UTF-8. */
  max?: number;
  /** The arguments the result check sends. */
  valid?: unknown[];
}

interface DeviceCheckContractTable {
  PROPERTIES: string[];
  /** Per argument kind, values of a wrong type. */
  WRONG_VALUES: { [kind: string]: unknown[] };
  METHODS: DeviceCheckMethod[];
  BY_NAME: { [name: string]: DeviceCheckMethod };
}

declare var DeviceCheckContract: DeviceCheckContractTable;

/** An entry of the event plan: calls, and how long to wait for the event. */
interface DeviceCheckPlanEntry {
  calls: any[][];
  waitMs: number;
  note: string;
}

/** The event plan as event-plan.js reads it (docs/device-check.md). */
interface DeviceCheckEventPlan {
  setup: any[][];
  events: { [property: string]: DeviceCheckPlanEntry };
  stream: DeviceCheckPlanEntry | null;
  arguments: { [method: string]: any[] };
  neverSend: string[];
}

interface DeviceCheckPlanReader {
  /** The plan the page's query (location.search) names; null without one; throws when unusable. */
  read(search: string): DeviceCheckEventPlan | null;
  /** The path or URL the page's query names for the plan; null without one. */
  named(search: string): string | null;
}

declare var DeviceCheckPlan: DeviceCheckPlanReader;
