// host_control: input injection, input tap, displays, cursor, pasteboard files, media keys and
// the frontmost application. Every function runs synchronously and, unless stated, never throws:
// a missing or unreadable argument takes its default. Coordinates are global display points,
// origin at the top-left corner of the main display.

/** Button index: 0 left, 1 right, 2 middle, 3 and 4 the side buttons. */
export type ButtonIndex = 0 | 1 | 2 | 3 | 4;
/** Modifier bits of keyDown/keyUp: 1 shift, 2 control, 4 option, 8 command. */
export type ModifierBits = number;

// ---- Left-button helpers (no injection marker) ----
export function click(x: number, y: number): void;
export function clickCurrent(): void;
export function doubleClickSecond(x?: number, y?: number): void;
export function doubleClickSecondCurrent(): void;
export function moveBy(dx: number, dy: number): void;
export function mouseDown(x?: number, y?: number): void;
export function mouseDownCurrent(): void;
export function moveTo(x?: number, y?: number): void;
export function mouseDrag(x?: number, y?: number): void;
export function mouseDragBy(dx?: number, dy?: number): void;
export function mouseUp(x?: number, y?: number): void;
export function mouseUpCurrent(): void;

// ---- Scroll, pinch and pen ----
/** One pixel-unit wheel event at (x, y). */
export function scroll(x: number, y: number, amount: number): void;
/** Pixel scroll at the cursor; wheel 2 carries -dx. */
export function scrollCurrent(dx: number, dy: number): void;
/** Pixel scroll at (x, y); wheel 2 carries -dx. */
export function scrollAt(x: number, y: number, dx: number, dy: number): void;
/** Magnify change of delta / 500 (begins a gesture at the cursor when none is active). */
export function pinch(x: number, y: number, delta: number): void;
export function pinchStart(): void;
export function pinchAt(x: number, y: number, delta: number): void;
export function pinchStartAt(x?: number, y?: number): void;
export function pinchEnd(x?: number, y?: number): void;
/** With fewer than 4 arguments returns undefined; false only when pid could not be made frontmost. */
export function penProximity(x: number | unknown, y: number | unknown, entering: boolean, eraser: boolean, pid?: number): boolean | undefined;
/** phase: 1 contact begins, 2 continues, 3 ends, other values hover; buttons bit 2 is the barrel button. */
export function penPoint(x: number, y: number, phase: number, pressure: number, tiltX: number, tiltY: number,
  rotation: number, tabletX: number, tabletY: number, buttons: number): void;
export function penReset(): void;

// ---- Tracked pointer and keyboard (carry the injection marker) ----
export function keyDown(keyCode: number, modifiers?: ModifierBits): void;
export function keyUp(keyCode: number, modifiers?: ModifierBits): void;
export function typeText(text: string): void;
export function mouseMoveAbs(x: number, y: number, dx?: number, dy?: number): void;
export function mouseMoveRel(dx: number, dy: number, minX?: number, minY?: number, maxX?: number, maxY?: number): void;
export function resetMouseDelta(): void;
export function mouseButton(button: ButtonIndex | number, down: boolean | number, x?: number, y?: number): void;
/** Rounded wheel amounts; line units unless pixels is true. */
export function wheel(dx: number, dy: number, pixels?: boolean | number): void;
export function warpCursor(x: number, y: number): void;

// ---- Input tap ----
/** One local input event (or tap notice) as the input tap reports it. Fields a kind does not set are 0 or false. */
export interface TapRecord {
  /** md/mu: mouse down/up; mm: moved or dragged; kd/ku: key down/up; flags: modifier change; wh: scroll;
   *  tapreset: the system disabled the tap and it re-armed itself; inputsource: the keyboard input source changed. */
  type: 'md' | 'mu' | 'mm' | 'kd' | 'ku' | 'flags' | 'wh' | 'tapreset' | 'inputsource';
  x: number;
  y: number;
  /** Mouse button number. */
  button: number;
  /** Pointer motion (mm) or scroll amounts (wh: lines, or points when pixel is true). */
  dx: number;
  dy: number;
  pixel: boolean;
  hasDelta: boolean;
  /** Virtual key code; for tapreset 1 (disabled by time-out) or 2 (by user input). */
  keycode: number;
  /** 1 shift, 2 control, 4 option, 8 command. */
  mods: number;
  repeat: boolean;
}
/** Starts the tap (true), or answers false when it cannot; true at once while this thread's tap runs (the first
 *  callback stays), false while another JavaScript thread's (worker's) tap runs: one tap per process.
 *  Throws TypeError "startInputTap(callback) requires a function". */
export function startInputTap(callback: (record: TapRecord) => void): boolean;
/** Stops this thread's tap, clears the three switches and shows a hidden cursor again; does nothing while another
 *  JavaScript thread's tap runs. */
export function stopInputTap(): void;
/** Drop all reported local input (the escape chord control+option+shift+escape still passes). */
export function setInputSuppressed(flag: boolean | number): void;
/** Report local keyboard input without dropping it. */
export function setKeyboardCapture(flag: boolean | number): void;
/** Report and drop local keyboard input. */
export function setKeyboardSuppressed(flag: boolean | number): void;

// ---- Cursor ----
/** Shape names of cursorShape. */
export type CursorShapeName = 'default' | 'text' | 'pointer' | 'grab' | 'grabbing' | 'ew-resize' | 'ns-resize'
  | 'w-resize' | 'e-resize' | 'n-resize' | 's-resize' | 'nwse-resize' | 'nesw-resize' | 'crosshair' | 'not-allowed'
  | 'copy' | 'alias' | 'context-menu' | 'no-drop' | 'vertical-text';
/** What cursorInfo's JSON text holds (or {} when no picture can be made). */
export interface CursorInfo {
  /** The picture as PNG in standard Base64. */
  png: string;
  /** The shape is "default" but the cursor is not the standard arrow. */
  custom: boolean;
  width: number;
  height: number;
  /** Hot spot in points from the picture's top-left corner. */
  hotspotX: number;
  hotspotY: number;
}
/** Hides (false) or shows the cursor on every active display; no argument or any non-false value shows it. */
export function setCursorVisible(visible?: boolean | number): void;
export function cursorShape(): CursorShapeName;
/** JSON text of CursorInfo, or "{}". */
export function cursorInfo(): string;
/** Changes whenever the cursor changes. */
export function cursorSeed(): number;

/** The add-on accepts side buttons 3 and 4 in mouseButton. */
export const mouseSideButtons: true;
