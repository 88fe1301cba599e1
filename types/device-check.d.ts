// Globals of the device check page (browser/device/pages/): its harness
// (check-harness.js), its table of the plug-in's script face (contract.js),
// its event plan (event-plan.js), what the parts of the check share
// (check-common.js) and the parts (method-checks.js, callback-checks.js,
// lifecycle-checks.js), as the page's scripts use them.  Used to type-check
// this repository's pages; not part of the plug-in's API.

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

/** What the parts of the device check share (check-common.js). */
interface DeviceCheckShared {
  /** How long a new embed may take to get its plug-in instance, in ms. */
  INSTANCE_MS: number;
  /** Why a check that needs the event plan is skipped without one. */
  NO_PLAN: string;
  /** A short description of a script value. */
  show(value: unknown): string;
  /** A call as text: `Name(arg, ...)`. */
  callText(method: string, args: unknown[]): string;
  /** Calls plugin[name](...args): {threw: exception} or {value: result}. */
  call(plugin: any, name: string, args: unknown[]): { threw?: any; value?: any };
  /** Calls then(true) once condition() is true, or then(false) after ms. */
  waitFor(condition: () => unknown, ms: number, then: (met: boolean) => void): void;
  /** A new embed with its plug-in instance and the plan's set-up calls made; then(null, problem) without. */
  newInstance(then: (plugin: any, problem?: string) => void): void;
  /** Removes an embed, which destroys its instance. */
  removeEmbed(embed: any): void;
  /** Makes the calls of a plan entry; '' or what went wrong. */
  runCalls(plugin: any, calls: any[][]): string;
  callsText(calls: any[][]): string;
  /** A callback that logs the arguments of each call in log. */
  recorder(log: unknown[][]): (...args: unknown[]) => void;
  /** What is wrong with the calls a callback received; '' when nothing. */
  argumentsProblem(log: unknown[][]): string;
  /** The event plan in use; null without one. */
  plan(): DeviceCheckEventPlan | null;
  usePlan(plan: DeviceCheckEventPlan | null): void;
  /** The first plan entry of an event; null when the plan names none. */
  anyEvent(): { property: string; entry: DeviceCheckPlanEntry } | null;
  /** Declares a check and queues its body, which calls done(). */
  check(group: string, name: string, body: (id: number, done: () => void) => void): void;
  /** Queues a step of no check of its own; it calls next() when done. */
  step(step: (next: () => void) => void): void;
  /** Runs the queued steps in turn, then then(). */
  runSteps(then: () => void): void;
}

declare var DeviceCheckCommon: DeviceCheckShared;

/** A part of the device check: declare() declares its checks and queues them. */
interface DeviceCheckPart {
  declare(): void;
}

declare var DeviceCheckMethods: DeviceCheckPart;
declare var DeviceCheckCallbacks: DeviceCheckPart;
/** The lifecycle part queues the page's reload last; afterReload runs on the reloaded page. */
declare var DeviceCheckLifecycle: DeviceCheckPart & { afterReload(state: any): void };
