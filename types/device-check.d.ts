// Globals of the device check page (browser/device/pages/): its harness,
// check-harness.js, as device-check.js uses it.  Used to type-check this
// repository's pages; not part of the plug-in's API.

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
