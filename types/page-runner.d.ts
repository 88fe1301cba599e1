// Globals of pages run by corvelle-page-runner (browser/README.md): what the
// runner reads, and the page test harness browser/pages/lib/corvelle-test.js.
// Used to type-check this repository's pages; not part of the plug-in's API.
// The harness assigns its object to window.CorvelleTest, so the type below is
// checked against the harness itself.

/** One recorded check of a page test. */
interface CorvelleTestCheck {
  name: string;
  ok: boolean;
  /** Why it failed (or what it saw), any JSON value. */
  detail?: unknown;
}

/** What the harness publishes in window.corvelleTestResults. */
interface CorvelleTestResults {
  ok: boolean;
  finished: boolean;
  checks: CorvelleTestCheck[];
  failures: CorvelleTestCheck[];
  notes: { [key: string]: unknown };
}

/** A record of the simulated service's journal (simulator/README.md). */
interface CorvelleJournalRecord {
  seq: number;
  ms: number;
  kind: string;
  [field: string]: unknown;
}

/** The page test harness, browser/pages/lib/corvelle-test.js. */
interface CorvelleTestHarness {
  /** Records a check that passes when condition is truthy. */
  check(name: string, condition: unknown, detail?: unknown): boolean;
  /** Records a check that actual === expected (same type and value). */
  equal(name: string, actual: unknown, expected: unknown): boolean;
  /** Records a failure. */
  fail(name: string, detail?: unknown): boolean;
  /** Runs body(); an exception it throws is a failure named name. */
  run<T>(name: string, body: () => T): T | undefined;
  /** Keeps a value in the results' "notes". */
  note(key: string, value: unknown): void;
  /**
   * Calls then() once condition() turns truthy; after timeoutMs records a
   * failure named name and calls then() anyway.
   */
  waitFor(name: string, condition: () => unknown, timeoutMs: number, then: () => void): void;
  /** The value of the page URL's query parameter, null when absent. */
  param(name: string): string | null;
  /**
   * The simulated service's journal so far, from the file the "journal"
   * query parameter names, else the one the runner was given (--journal or
   * CORVELLE_JOURNAL); null when there is none.
   */
  readJournal(): CorvelleJournalRecord[] | null;
  /**
   * The plug-in element with the given id ("plugin" by default).  The page
   * must have it: a missing element is null at run time.
   */
  plugin(id?: string): CorvellePlugin;
  /** Ends the page: the runner reads the results and judges them. */
  finish(): void;
}

/** The page test harness (set by corvelle-test.js). */
declare var CorvelleTest: CorvelleTestHarness;
/** Set to true by a page when it is done; the runner waits for it. */
declare var corvelleTestDone: boolean | undefined;
/** The page's results, any JSON value; printed and judged by the runner. */
declare var corvelleTestResults: unknown;

/**
 * Set by corvelle-page-runner (and the workbench) before the page's scripts
 * run; absent in other browsers.
 */
interface CorvelleRunner {
  /** The simulated service's journal file ("" when it keeps none). */
  readonly journal: string;
  /**
   * Writes `text` as one record to the runner's progress channel
   * (--progress-fd), which the program running the runner reads; false when
   * the runner has none.  The device check's harness
   * (browser/device/pages/check-harness.js) is what calls it.
   */
  progress(text: string): boolean;
}
declare var corvelleRunner: CorvelleRunner | undefined;
