// Every export of host_control used as the declarations allow, through the package entry; a call
// marked as an expected error is one the declarations must refuse.
import * as hc from 'panevo-native/host_control';

const changeCount: number = hc.clipboardChangeCount();
const files: string[] = hc.readClipboardFiles();
const wrote: true = hc.writeClipboardFiles(['/tmp/a', '/tmp/b']);
const cleared: boolean = hc.clearClipboardFiles(files);
// @ts-expect-error the paths are an array of strings
hc.writeClipboardFiles('/tmp/a');
try {
  hc.readClipboardFiles();
} catch (e) {
  const err = e as hc.ClipboardError;
  const code: 'CLIPBOARD_ERROR' = err.code;
  const message: hc.ClipboardErrorMessage = err.message;
  void code; void message;
}
hc.mediaKey();
hc.mediaKey(16);
// @ts-expect-error the key type is a number
hc.mediaKey('play');
const app: hc.FrontmostApp | null = hc.frontmostApp();
const source: 'ax' | 'window' | 'workspace' | undefined = app?.source;
const focused: boolean = hc.focusWindowAt(10, 20) || hc.focusWindowAt(10, 20, 430);
const bounds: hc.WindowBounds | null = hc.getWindowBounds(123) ?? hc.getWindowBounds('123');
const physical: false | undefined = bounds?.physical;
// @ts-expect-error a window id is a number or a string
hc.getWindowBounds({ id: 1 });
void changeCount; void wrote; void cleared; void source; void focused; void physical;

hc.click(10, 20);
hc.clickCurrent();
hc.doubleClickSecond();
hc.doubleClickSecond(10, 20);
hc.doubleClickSecondCurrent();
hc.moveBy(1.5, -2);
hc.mouseDown();
hc.mouseDown(1, 2);
hc.mouseDownCurrent();
hc.moveTo(3, 4);
hc.mouseDrag(5, 6);
hc.mouseDragBy(1, 1);
hc.mouseUp(5, 6);
hc.mouseUpCurrent();

hc.scroll(10, 10, -3);
hc.scrollCurrent(2, -2);
hc.scrollAt(10, 10, 2, -2);
hc.pinch(0, 0, 50);
hc.pinchStart();
hc.pinchAt(10, 10, 50);
hc.pinchStartAt(10, 10);
hc.pinchEnd();

const entered: boolean = hc.penProximity(1, 2, true, false, 42);
const atCursor: boolean = hc.penProximity(null, null, false, true);
hc.penPoint(1, 2, 1, 0.5, 10, -10, 0, 100, 200, 0);
hc.penReset();
// @ts-expect-error entering is read as a boolean only
hc.penProximity(1, 2, 1, false);
// @ts-expect-error penPoint needs all ten values
hc.penPoint(1, 2, 1, 0.5);

hc.keyDown(56);
hc.keyUp(0, 9);
hc.typeText('hello');
hc.mouseMoveAbs(1, 2);
hc.mouseMoveAbs(1, 2, 0.5, 0.5);
hc.mouseMoveRel(0.5, -0.5, 0, 0, 100, 100);
hc.resetMouseDelta();
hc.mouseButton(0, true, 10, 20);
hc.mouseButton(1, 0);
hc.wheel(0, -3, true);
hc.wheel(1, 0, 1);
hc.warpCursor(100, 100);
// @ts-expect-error a key code is a number
hc.keyDown('a');
// @ts-expect-error down is a flag: a boolean or a number
hc.mouseButton(0, 'down');
// @ts-expect-error typeText takes a string
hc.typeText(42);

const started: boolean = hc.startInputTap((record: hc.TapRecord) => {
  const kind: hc.TapRecordType = record.type;
  const moved: number = record.dx + record.dy + record.x + record.y + record.keycode + record.mods + record.button;
  const flags: boolean = record.pixel || record.hasDelta || record.repeat;
  void kind; void moved; void flags;
});
// @ts-expect-error the callback is required
hc.startInputTap();
hc.setInputSuppressed(true);
hc.setKeyboardCapture(1);
hc.setKeyboardSuppressed(false);
hc.stopInputTap();

hc.setCursorVisible(false);
hc.setCursorVisible();
const shape: hc.CursorShapeName = hc.cursorShape();
// @ts-expect-error cursorShape answers one of the shape names
const notAShape: 'hand' = hc.cursorShape();
const info: hc.CursorInfo | Record<string, never> = JSON.parse(hc.cursorInfo());
const seed: number = hc.cursorSeed();
const side: true = hc.mouseSideButtons;
void entered; void atCursor; void started; void shape; void notAShape; void info; void seed; void side;

const identity: hc.DisplayIdentity | undefined = hc.displayIdentity(1);
const snapshot: hc.DisplayRecoverySnapshot = hc.displayRecoverySnapshot(1);
const kept: hc.DisplayRecoverySnapshot = JSON.parse(JSON.stringify(snapshot));
const restored: hc.RestorePhysicalDisplayResult = hc.restorePhysicalDisplayOutput(kept);
const switched: hc.PhysicalDisplaysResult | undefined = hc.setPhysicalDisplaysEnabled(false, [1, 2]);
// @ts-expect-error the ids are an array
hc.setPhysicalDisplaysEnabled(false, 1);
const ids: number[] = hc.activeDisplayIds().concat(hc.onlineDisplayIds());
const at: hc.Point | undefined = hc.cursorLocation();
const awake: boolean = hc.declareUserActivity() && !hc.displaysAsleep();
const laidOut: boolean = hc.configureDisplayLayout([{ id: 1, primary: true }, { id: 2, x: 1440, y: 0, unmirror: true }], true);
// @ts-expect-error a layout entry needs an id
hc.configureDisplayLayout([{ x: 1 }]);
const modes: hc.DisplayMode[] = hc.displayModes(1);
const inventory: hc.DisplayInventorySnapshot = hc.displayInventorySnapshot();
const uuid: string | undefined = inventory.displays[0]?.uuid;
const locked: boolean | null = hc.sessionScreenLocked();
const displayRect: hc.DisplayRect | undefined = hc.displayBounds(1);
const changed: hc.DisplayResult = hc.setDisplayMode(1, 1920, 1080, false, 3840);
const back: hc.DisplayResult = hc.restoreDisplayMode(1);
void identity; void restored; void switched; void ids; void at; void awake; void laidOut; void modes; void uuid;
void locked; void displayRect; void changed; void back;
