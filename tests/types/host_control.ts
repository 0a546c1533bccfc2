import * as hc from '../../electron/native/host_control';

hc.mouseButton(0, true, 10, 20);
hc.mouseButton(1, 0);
hc.mouseMoveAbs(1, 2);
hc.mouseMoveRel(0.5, -0.5, 0, 0, 100, 100);
hc.keyDown(56);
hc.keyUp(0, 9);
hc.typeText('hello');
hc.wheel(0, -3, true);
hc.pinchAt(10, 10, 50);
const entered: boolean | undefined = hc.penProximity(1, 2, true, false, 42);
hc.penPoint(1, 2, 1, 0.5, 10, -10, 0, 100, 200, 0);
const side: true = hc.mouseSideButtons;
void entered;
void side;

const started: boolean = hc.startInputTap((record: hc.TapRecord) => {
  const kind: string = record.type;
  const moved: number = record.dx + record.dy + record.x + record.y + record.keycode + record.mods + record.button;
  const flags: boolean = record.pixel || record.hasDelta || record.repeat;
  void kind; void moved; void flags;
});
hc.setInputSuppressed(true);
hc.setKeyboardCapture(1);
hc.setKeyboardSuppressed(false);
hc.stopInputTap();
hc.setCursorVisible(false);
hc.setCursorVisible();
const shape: hc.CursorShapeName = hc.cursorShape();
const info: Partial<hc.CursorInfo> = JSON.parse(hc.cursorInfo());
const seed: number = hc.cursorSeed();
void started; void shape; void info; void seed;
