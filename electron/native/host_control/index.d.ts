// host_control: input injection, input tap, displays, cursor, pasteboard files, media keys and
// the frontmost application. Every function runs synchronously on the JavaScript thread and,
// unless stated, never throws: a missing or unreadable argument takes its default (0 for a
// number, false for a flag). Coordinates are global display points as doubles, origin at the
// top-left corner of the main display.
//
// How arguments are read: "double" any number (fractions kept); "32-bit integer" a number
// converted like `n | 0` (fraction dropped, NaN and infinities give 0); a flag is a boolean or a
// number (non-zero is true).

// ---- Pasteboard file lists ----

/**
 * The clipboard errors: an `Error` whose `code` is "CLIPBOARD_ERROR" and whose message is one of
 * these texts.
 */
export type ClipboardErrorMessage =
  | 'Invalid clipboard filenames'
  | 'Invalid clipboard file URL'
  | 'Too many clipboard files (maximum 256)'
  | 'Invalid clipboard file path'
  | 'Invalid clipboard files count'
  | 'Clipboard allocation failed'
  | 'Invalid or missing clipboard file path'
  | 'Cannot encode clipboard file URL'
  | 'File clipboard write failed'
  | 'Clipboard cleanup requires main thread';
export interface ClipboardError extends Error {
  code: 'CLIPBOARD_ERROR';
  message: ClipboardErrorMessage;
}

/** The general pasteboard's change count: it moves on whenever any application copies. */
export function clipboardChangeCount(): number;
/**
 * The files on the general pasteboard as absolute paths (its file-names list, else its file
 * URLs), in order; empty when it holds none.
 * @throws {ClipboardError} the list is malformed, holds a bad path or URL, or more than 256 files.
 */
export function readClipboardFiles(): string[];
/**
 * Puts 1–256 existing files or folders on the general pasteboard as file URLs. Every path is
 * checked (absolute, at most 32767 UTF-16 units, no NUL, exists) before the pasteboard is touched.
 * @throws {ClipboardError} a bad argument or path (pasteboard unchanged), or the pasteboard refused.
 */
export function writeClipboardFiles(paths: readonly string[]): true;
/**
 * Empties the general pasteboard only while it still holds exactly `paths` in this order and no
 * application copied since; answers whether it did. Main thread only.
 * @throws {ClipboardError} on a worker thread (before anything else), for a bad argument, or when
 * the pasteboard cannot be read.
 */
export function clearClipboardFiles(paths: readonly string[]): boolean;

// ---- Media keys, frontmost application, windows ----

/**
 * Presses and releases a media or system key: the platform's auxiliary key code 0–31 (16
 * play/pause, 0 volume up, 1 volume down, 7 mute ...), default 0; read as a 32-bit integer.
 * @throws {RangeError} "mediaKey: keyType out of range" for a value below 0 or above 31.
 */
export function mediaKey(keyType?: number): void;

/** The frontmost application; texts empty when it has none, cut to 1023 bytes of whole characters. */
export interface FrontmostApp {
  bundleId: string;
  name: string;
  /** Path of the application bundle. */
  path: string;
  /** How it was found: accessibility's focused application, the front window, or the workspace. */
  source: 'ax' | 'window' | 'workspace';
}
/** The frontmost application, or null when none can be found. */
export function frontmostApp(): FrontmostApp | null;

/**
 * Brings the window under (x, y) forward: its process (the owner of the top window there that is
 * not this process's, or `pid` when given and > 0) becomes frontmost, and after 20 ms the first of
 * its windows containing the point is raised, made main and focused. False when no window is
 * there, an argument is not a number, or the process cannot come forward.
 * @param pid 32-bit integer.
 */
export function focusWindowAt(x: number, y: number, pid?: number): boolean;

/** An on-screen window's rectangle in global display points and its owner. */
export interface WindowBounds {
  x: number;
  y: number;
  width: number;
  height: number;
  targetPid: number;
  physical: false;
}
/**
 * The bounds of an on-screen window by id (a number > 0, or a string of 1–31 decimal digits);
 * null for any other form, an id outside 1–4294967295, or a window that is off screen, gone, or
 * has no size or owner.
 */
export function getWindowBounds(windowId: number | string): WindowBounds | null;

// ---- Left-button helpers (no injection marker: the input tap reports them) ----

/**
 * Posts a left-button press and release at (x, y), without a source and with no fields set.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function click(x: number, y: number): void;
/** Posts a left-button press and release at the cursor's position. */
export function clickCurrent(): void;
/**
 * Posts the second click of a double click (press and release with click state 2) at (x, y);
 * the caller sends the first click with `click` or `mouseDown`/`mouseUp`. With fewer than two
 * arguments at (0, 0), not at the cursor.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function doubleClickSecond(x?: number, y?: number): void;
/** Posts the second click of a double click at the cursor's position. */
export function doubleClickSecondCurrent(): void;
/**
 * Posts one mouse-moved event at the cursor's position plus (dx, dy).
 * @param dx Horizontal distance in points (double).
 * @param dy Vertical distance in points (double).
 */
export function moveBy(dx: number, dy: number): void;
/**
 * Posts a left-button press (click state 1, pressure 1) at (x, y); (0, 0) with fewer than two arguments.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function mouseDown(x?: number, y?: number): void;
/** Posts a left-button press (click state 1, pressure 1) at the cursor's position. */
export function mouseDownCurrent(): void;
/**
 * Posts a mouse-moved event at (x, y); (0, 0) with fewer than two arguments.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function moveTo(x?: number, y?: number): void;
/**
 * Posts a left-button drag event (pressure 1) at (x, y); (0, 0) with fewer than two arguments.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function mouseDrag(x?: number, y?: number): void;
/**
 * Posts a left-button drag event at the cursor's position plus (dx, dy); with fewer than two
 * arguments at the cursor's position.
 * @param dx Horizontal distance in points (double).
 * @param dy Vertical distance in points (double).
 */
export function mouseDragBy(dx?: number, dy?: number): void;
/**
 * Posts a left-button release (click state 1) at (x, y); (0, 0) with fewer than two arguments.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function mouseUp(x?: number, y?: number): void;
/** Posts a left-button release (click state 1) at the cursor's position. */
export function mouseUpCurrent(): void;

// ---- Scroll ----

/**
 * Posts one pixel-unit scroll event with one wheel at (x, y).
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 * @param amount Vertical scroll in pixels (32-bit integer).
 */
export function scroll(x: number, y: number, amount: number): void;
/**
 * Posts one pixel-unit scroll event at the cursor's position; wheel 2 carries -dx (the opposite
 * sign of `wheel`).
 * @param dx Horizontal scroll in pixels (32-bit integer).
 * @param dy Vertical scroll in pixels (32-bit integer).
 */
export function scrollCurrent(dx: number, dy: number): void;
/**
 * Posts one pixel-unit scroll event at (x, y) from the shared event source; wheel 2 carries -dx.
 * With fewer than four arguments all four are 0.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 * @param dx Horizontal scroll in pixels (32-bit integer).
 * @param dy Vertical scroll in pixels (32-bit integer).
 */
export function scrollAt(x: number, y: number, dx: number, dy: number): void;

// ---- Pinch: a trackpad magnify gesture, posted at the session event tap ----

/**
 * Posts a magnify change of delta / 500 at the gesture's location, first beginning a gesture at
 * the cursor's position when none is active.
 * @param x Read but not used (double).
 * @param y Read but not used (double).
 * @param delta Zoom amount (double); 500 is a magnification of 1.
 */
export function pinch(x: number, y: number, delta: number): void;
/** Begins a magnify gesture at the cursor's position (ending an active one first). */
export function pinchStart(): void;
/**
 * Posts a magnify change of delta / 500, first beginning a gesture at (x, y) when none is
 * active; an active gesture keeps its own location. With fewer than three arguments all are 0.
 * @param x Horizontal position of a new gesture (double).
 * @param y Vertical position of a new gesture (double).
 * @param delta Zoom amount (double); 500 is a magnification of 1.
 */
export function pinchAt(x: number, y: number, delta: number): void;
/**
 * Begins a magnify gesture at (x, y), (0, 0) with fewer than two arguments (ending an active one first).
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function pinchStartAt(x?: number, y?: number): void;
/**
 * Ends the active magnify gesture at its own location; nothing when none is active.
 * @param x Read but not used (double).
 * @param y Read but not used (double).
 */
export function pinchEnd(x?: number, y?: number): void;

// ---- Pen: a graphics-tablet pen ----

/**
 * Reports the pen entering or leaving proximity. With fewer than four arguments it does nothing
 * and returns undefined.
 * @param x Horizontal position (double); when x or y is not a number (null, for example) the
 *   cursor's position is used.
 * @param y Vertical position (double), or not a number for the cursor's position.
 * @param entering true when the pen comes into proximity; anything but true counts as false.
 * @param eraser true for the eraser end; anything but true counts as false.
 * @param pid Process to make frontmost before entering (32-bit integer); 0 or less: none.
 * @returns true; false only when pid could not be made frontmost (nothing is posted then).
 */
export function penProximity(x: number | null, y: number | null, entering: boolean, eraser: boolean,
  pid?: number): boolean;
/**
 * Reports one pen sample: tip contact, hover or the barrel button as a right-button press.
 * With fewer than ten arguments it does nothing.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 * @param phase 1 contact begins, 2 continues, 3 ends; any other value hovers (32-bit integer).
 * @param pressure Tip pressure 0.0-1.0 (double, clamped).
 * @param tiltX Tilt in degrees, -90 to 90 (double, clamped).
 * @param tiltY Tilt in degrees, -90 to 90 (double, clamped).
 * @param rotation Rotation in degrees, passed through (double).
 * @param tabletX Tablet-space horizontal coordinate (32-bit integer).
 * @param tabletY Tablet-space vertical coordinate (32-bit integer).
 * @param buttons Tablet button mask (32-bit integer); bit value 2 is the barrel button.
 */
export function penPoint(x: number, y: number, phase: number, pressure: number, tiltX: number, tiltY: number,
  rotation: number, tabletX: number, tabletY: number, buttons: number): void;
/** Ends whatever pen state is active (barrel button, contact, proximity) at the cursor's position. */
export function penReset(): void;

// ---- Tracked pointer and keyboard (carry the injection marker: the input tap lets them pass unreported) ----

/**
 * Posts a key press. Modifier keys (key codes 54-63) held this way apply to every later key
 * until their keyUp. Without arguments it does nothing.
 * @param keyCode Virtual key code (32-bit integer; its low 16 bits are used).
 * @param modifiers Bits 1 shift, 2 control, 4 option, 8 command (32-bit integer; only the low 4 bits count).
 */
export function keyDown(keyCode: number, modifiers?: number): void;
/**
 * Posts a key release. Without arguments it does nothing.
 * @param keyCode Virtual key code (32-bit integer; its low 16 bits are used).
 * @param modifiers Bits 1 shift, 2 control, 4 option, 8 command (32-bit integer; only the low 4 bits count).
 */
export function keyUp(keyCode: number, modifiers?: number): void;
/**
 * Types the text as Unicode key events, at most 20 UTF-16 units per event, never splitting a
 * surrogate pair. An empty string or a value that is not a string types nothing.
 * @param text What to type.
 */
export function typeText(text: string): void;
/**
 * Moves the pointer to (x, y), as a drag while a button is held through mouseButton, and
 * reports the motion (dx, dy); fractions of motion carry over to later moves. With fewer than
 * two arguments it does nothing.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 * @param dx Reported horizontal motion (double); when dx or dy is missing or not finite, the
 *   distance from the last point (0 when there is none, as after resetMouseDelta).
 * @param dy Reported vertical motion (double).
 */
export function mouseMoveAbs(x: number, y: number, dx?: number, dy?: number): void;
/**
 * Moves the pointer by (dx, dy) from the cursor's position, clamped to the bounds when all four
 * are given and finite (an axis whose minimum exceeds its maximum is not clamped); reports the
 * requested motion. With fewer than two arguments it does nothing.
 * @param dx Horizontal distance (double; not finite counts as 0 for the move).
 * @param dy Vertical distance (double; not finite counts as 0 for the move).
 * @param minX Left bound (double).
 * @param minY Top bound (double).
 * @param maxX Right bound (double).
 * @param maxY Bottom bound (double).
 */
export function mouseMoveRel(dx: number, dy: number, minX?: number, minY?: number, maxX?: number, maxY?: number): void;
/** Forgets the carried fraction of motion and the last point. */
export function resetMouseDelta(): void;
/**
 * Presses or releases a button. Presses within 0.5 s and 5 points of the previous press of the
 * same button count as a double click; while a button is held, moves are drags. With fewer than
 * two arguments it does nothing.
 * @param button 0 left, 1 right, 2 middle, 3 and 4 the side buttons (32-bit integer); any other value acts on 0.
 * @param down true (or non-zero) to press, false (or 0) to release.
 * @param x Horizontal position (double); without x and y the last point is used.
 * @param y Vertical position (double).
 */
export function mouseButton(button: number, down: boolean | number, x?: number, y?: number): void;
/**
 * Posts one scroll event at the last point, the amounts rounded to whole units (halves away
 * from zero); nothing when both round to 0. With fewer than two arguments it does nothing.
 * @param dx Horizontal amount (double); wheel 2 carries +dx.
 * @param dy Vertical amount (double).
 * @param pixels true (or non-zero) for pixel units; lines otherwise.
 */
export function wheel(dx: number, dy: number, pixels?: boolean | number): void;
/**
 * Moves the cursor to (x, y) without posting an event; it becomes the last point. With fewer
 * than two arguments it does nothing.
 * @param x Horizontal position (double).
 * @param y Vertical position (double).
 */
export function warpCursor(x: number, y: number): void;

// ---- Input tap ----

/** Kinds of TapRecord. md/mu: mouse down/up; mm: moved or dragged; kd/ku: key down/up; flags: a
 *  modifier key changed; wh: scroll; tapreset: the system disabled the tap and it re-armed
 *  itself; inputsource: the keyboard input source changed. */
export type TapRecordType = 'md' | 'mu' | 'mm' | 'kd' | 'ku' | 'flags' | 'wh' | 'tapreset' | 'inputsource';
/** One local input event (or tap notice) as the input tap reports it. Every record has every
 *  field; those its kind does not set are 0 or false. */
export interface TapRecord {
  type: TapRecordType;
  /** Event location (md, mu, mm, kd, ku, flags, wh). */
  x: number;
  y: number;
  /** Mouse button number (md, mu, mm). */
  button: number;
  /** Pointer motion (mm), or scroll amounts (wh: lines, or points when pixel is true). */
  dx: number;
  dy: number;
  /** The scroll amounts are in points (a trackpad), not lines (a wheel notch). */
  pixel: boolean;
  /** dx, dy carry pointer motion (mm). */
  hasDelta: boolean;
  /** Virtual key code (kd, ku, flags); for tapreset 1 (disabled by time-out) or 2 (by user input). */
  keycode: number;
  /** Modifier bits of the event: 1 shift, 2 control, 4 option, 8 command. */
  mods: number;
  /** The key press is an auto-repeat (kd). */
  repeat: boolean;
}
/**
 * Starts the input tap on a thread of its own and answers true, or false when it cannot start.
 * One tap per process: while this JavaScript thread's tap runs, answers true at once and the
 * first callback stays; while another JavaScript thread's (a worker's) tap runs, answers false.
 * The tap never keeps the host alive; at most 512 records wait for the callback, further ones
 * are not reported.
 * @param callback Called on the JavaScript thread with one record per reported event; its
 *   result is ignored.
 * @throws TypeError "startInputTap(callback) requires a function" when callback is not a function.
 */
export function startInputTap(callback: (record: TapRecord) => void): boolean;
/** Stops this thread's tap, clears the three switches and shows a cursor hidden by
 *  setCursorVisible; does nothing while another JavaScript thread's tap runs. */
export function stopInputTap(): void;
/**
 * Drops all reported local input (the chord control+option+shift+escape still passes).
 * @param flag true (or non-zero) to drop, false (or 0, or missing) to let it through.
 */
export function setInputSuppressed(flag: boolean | number): void;
/**
 * Reports local keyboard input without dropping it.
 * @param flag true (or non-zero) to report, false (or 0, or missing) not to.
 */
export function setKeyboardCapture(flag: boolean | number): void;
/**
 * Reports and drops local keyboard input.
 * @param flag true (or non-zero) to drop, false (or 0, or missing) to let it through.
 */
export function setKeyboardSuppressed(flag: boolean | number): void;

// ---- Cursor ----

/** Shape names of cursorShape. */
export type CursorShapeName = 'default' | 'text' | 'pointer' | 'grab' | 'grabbing' | 'ew-resize' | 'ns-resize'
  | 'w-resize' | 'e-resize' | 'n-resize' | 's-resize' | 'nwse-resize' | 'nesw-resize' | 'crosshair' | 'not-allowed'
  | 'copy' | 'alias' | 'context-menu' | 'no-drop' | 'vertical-text';
/** What cursorInfo's JSON text holds; the text is "{}" when no picture can be made. */
export interface CursorInfo {
  /** The picture as PNG in standard Base64. */
  png: string;
  /** The shape is "default" but the cursor is not the standard arrow. */
  custom: boolean;
  /** Picture size in points. */
  width: number;
  height: number;
  /** Hot spot in points from the picture's top-left corner. */
  hotspotX: number;
  hotspotY: number;
}
/**
 * Hides the cursor on every active display (false), or shows a cursor it hid.
 * @param visible false (or 0) hides; true, any other value or none shows.
 */
export function setCursorVisible(visible?: boolean | number): void;
/** The current cursor's shape, answered from a cache while cursorSeed is unchanged. */
export function cursorShape(): CursorShapeName;
/** The current cursor's picture: the JSON text of a CursorInfo, or "{}". */
export function cursorInfo(): string;
/** A signed 32-bit number that changes whenever the cursor changes. */
export function cursorSeed(): number;

// ---- Displays ----

/**
 * Result of the fallible display operations. `error` is a CoreGraphics error number: 0 success,
 * 1000 general failure, 1001 illegal argument, 1007 no matching mode; any other number is the
 * platform's error from a configuration call, passed through.
 */
export interface DisplayResult {
  ok: boolean;
  error: number;
}
/** A display's identity as the platform reports it. */
export interface DisplayIdentity {
  vendor: number;
  model: number;
  serial: number;
  builtin: boolean;
}
/** A rectangle in global points (origin at the main display's top-left corner). */
export interface DisplayRect {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Point {
  x: number;
  y: number;
}
/** One entry of configureDisplayLayout's layout. Missing or unreadable fields read as 0 or false. */
export interface DisplayLayoutEntry {
  id: number;
  /** New origin (32-bit integers). */
  x?: number;
  y?: number;
  /** Forces the origin to (0, 0), which makes the display the main display. */
  primary?: boolean;
  /** Takes the display out of its mirror set first. */
  unmirror?: boolean;
}
/** One mode of displayModes: each usable size once, with its highest refresh rate. */
export interface DisplayMode {
  /** Points. */
  width: number;
  height: number;
  pixelWidth: number;
  pixelHeight: number;
  /** width < pixelWidth. */
  hiDPI: boolean;
  /** Hz. */
  refresh: number;
  /** Same size as the display's current mode. */
  current: boolean;
}
/** A display of displayInventorySnapshot; `uuid` only when the display's UUID could be read. */
export interface InventoryDisplay {
  id: number;
  vendor: number;
  model: number;
  serial: number;
  uuid?: string;
}
/** The displays as one consistent reading; on any error both lists are empty. */
export interface DisplayInventorySnapshot extends DisplayResult {
  displays: InventoryDisplay[];
  activeIds: number[];
  mainId: number;
}
/**
 * A recovery snapshot of a physical display. Keep it (it is plain data: JSON keeps it whole) and
 * hand it back to restorePhysicalDisplayOutput to bring the display's output back.
 */
export interface DisplayRecoverySnapshot {
  /** The display may be brought back from this snapshot (a physical, non-exclusive display). */
  ok: boolean;
  physical: boolean;
  exclusive: boolean;
  /** The platform can switch the display's output back on. */
  supported: boolean;
  builtin: boolean;
  online: boolean;
  active: boolean;
  id: number;
  vendor: number;
  model: number;
  serial: number;
  uuid: string;
  deviceName: string;
}
/** What restorePhysicalDisplayOutput reads back from a snapshot. */
export type DisplayRecoveryTarget = Pick<DisplayRecoverySnapshot, 'id' | 'vendor' | 'model' | 'serial' | 'uuid' | 'deviceName' | 'builtin'>;
export interface RestorePhysicalDisplayResult {
  ok: boolean;
  /** The output was switched on by this call (false when the display was already shown). */
  applied: boolean;
  error: number;
}
export interface PhysicalDisplaysResult {
  /** No error and every listed display switched (an empty list is not ok). */
  ok: boolean;
  /** Displays switched without error. */
  count: number;
  error: number;
}

/** Vendor, model, serial and built-in flag; undefined without a number. Id 0 is accepted. */
export function displayIdentity(displayId: number): DisplayIdentity | undefined;
/** Takes a recovery snapshot; with anything but exactly one number, all fields are empty (id 0). */
export function displayRecoverySnapshot(displayId: number): DisplayRecoverySnapshot;
/** Switches the display's output back on for the session if it is still the same physical display. */
export function restorePhysicalDisplayOutput(target: DisplayRecoveryTarget): RestorePhysicalDisplayResult;
/**
 * Switches the listed displays' outputs on or off for the login session, in one configuration.
 * Undefined unless `enabled` is a boolean and `displayIds` an array.
 */
export function setPhysicalDisplaysEnabled(enabled: boolean, displayIds: number[]): PhysicalDisplaysResult | undefined;
/** Up to 32 drawable displays; empty when the list cannot be read. */
export function activeDisplayIds(): number[];
/** The cursor location; undefined when it cannot be read. */
export function cursorLocation(): Point | undefined;
/** Tells the system that the user is active (keeps the displays awake); false on failure. */
export function declareUserActivity(): boolean;
/** True when there are online displays and none is both active and awake. */
export function displaysAsleep(): boolean;
/**
 * Moves (and unmirrors) displays in one configuration: permanently, or for this process only when
 * appOnly is true. Answers whether the configuration was completed.
 * @throws TypeError "layout must be an array"
 */
export function configureDisplayLayout(layout: DisplayLayoutEntry[], appOnly?: boolean): boolean;
/** The display's usable modes; empty for a bad id or when the modes cannot be read. */
export function displayModes(displayId: number): DisplayMode[];
/** Up to 32 connected displays; empty when the list cannot be read. */
export function onlineDisplayIds(): number[];
export function displayInventorySnapshot(): DisplayInventorySnapshot;
/** Whether the session's screen is locked; null when the session cannot be read. */
export function sessionScreenLocked(): boolean | null;
/** The display's rectangle; undefined for a bad id or a display that is not active. */
export function displayBounds(displayId: number): DisplayRect | undefined;
/**
 * Changes the display's mode for this process only (the system brings the old mode back when the
 * process ends); the mode before the first change is kept for restoreDisplayMode (16 displays).
 * @param pixelWidth a pixel width to match, or 0 / missing for any.
 */
export function setDisplayMode(displayId: number, width: number, height: number, hiDPI: boolean, pixelWidth?: number): DisplayResult;
/** Brings back the mode kept by setDisplayMode; ok with error 0 when nothing is kept. */
export function restoreDisplayMode(displayId: number): DisplayResult;

/** The add-on accepts the side buttons 3 and 4 in mouseButton. */
export const mouseSideButtons: true;
