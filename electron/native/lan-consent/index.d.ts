// lan_consent: triggers the system's local-network permission prompt and probes TCP endpoints.
// Both functions return undefined at once and later call their callback exactly once, with
// `undefined` as `this` and one result object. The host's event loop stays alive until that
// call has been made.

/** Outcome of a permission request. */
export interface RequestResult {
  /** true when the system allowed local networking (the Bonjour browser became ready). */
  allowed: boolean;
  /**
   * 0 when allowed; the browser's error code when it failed or waited (for a denial the DNS
   * error -65570, policy denied); -1 when it reported that without an error; -2 when nothing
   * was reported within 8 seconds (for example while the prompt stays unanswered).
   */
  code: number;
}

/** Outcome of a TCP probe. */
export interface ProbeResult {
  /** true when the connection became ready. */
  connected: boolean;
  /** Code of the last error the connection reported; 0 when none. */
  code: number;
  /** Domain of that error: 1 POSIX (code is an errno), 2 DNS, 3 TLS; 0 when none. */
  domain: 0 | 1 | 2 | 3;
  /** Last connection state: 0 invalid, 1 waiting, 2 preparing, 3 ready, 4 failed, 5 cancelled. */
  state: 0 | 1 | 2 | 3 | 4 | 5;
  /** Status of the connection's path: 0 invalid, 1 satisfied, 2 unsatisfied, 3 satisfiable; -1 when no path was seen. */
  pathStatus: -1 | 0 | 1 | 2 | 3;
  /** Why the path is unusable: 0 no reason given, 3 local network denied (other values: other
   *  reasons the system gives); -1 when no path was seen. */
  pathReason: number;
}

/**
 * Browses for "_panevo._tcp" in "local.", which makes the system show its local-network
 * prompt (or apply the stored answer); answers within 8 seconds.
 * @param callback Called once, on the JavaScript thread, with the outcome.
 * @throws TypeError "callback is required" unless called with exactly one function.
 */
export function request(callback: (result: RequestResult) => void): void;

/**
 * Opens a plain TCP connection to host:port and reports how far it got; answers within 3
 * seconds.
 * @param host Name or address to connect to (not empty, no NUL character).
 * @param port TCP port 1-65535, read as a 32-bit integer (80.9 probes port 80).
 * @param callback Called once, on the JavaScript thread, with the outcome.
 * @throws TypeError "host, port, and callback are required" unless called with exactly a
 *   string, a number and a function.
 * @throws RangeError "host and port must identify a TCP endpoint" for an empty host (or one
 *   containing a NUL character) or a port outside 1-65535.
 */
export function probe(host: string, port: number, callback: (result: ProbeResult) => void): void;
