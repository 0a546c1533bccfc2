// Every export of camera_feed used as the declarations allow, through the package entry; a call
// marked as an expected error is one the declarations must refuse.
import * as feed from 'panevo-native/camera_feed';

const active: boolean = feed.isExtensionActive();
const connected: boolean = feed.connect();
const frame = new Uint8Array(640 * 480 * 3 / 2);
const pushed: boolean = feed.pushFrame(frame, { width: 640, height: 480 });
feed.pushFrame(frame.buffer, {
  width: 640, height: 480, rotation: -90, mirror: true, format: 'NV12',
  layout: [{ offset: 0, stride: 640 }, { offset: 640 * 480, stride: 640 }],
});
feed.pushFrame(new Uint8ClampedArray(6), { width: 2, height: 2, layout: [{}, { stride: 1 }, { offset: 5 }] });
const stats: feed.FeedStats = feed.getStats();
const figures: number[] = [stats.pushed, stats.dropped, stats.avgConvertMs];
const info: { deviceFound: boolean; deviceID: number; streams: string } = JSON.parse(feed.debugInfo());
const done: true | boolean = feed.disconnect();
void [active, connected, pushed, figures, info, done];
// @ts-expect-error pushFrame needs the frame's options
feed.pushFrame(frame);
// @ts-expect-error the frame is bytes, not an array of numbers
feed.pushFrame([1, 2, 3], { width: 1, height: 1 });
// @ts-expect-error mirror is a boolean
feed.pushFrame(frame, { width: 640, height: 480, mirror: 1 });
// @ts-expect-error debugInfo answers a JSON text
const parsed: object = feed.debugInfo();
void parsed;
