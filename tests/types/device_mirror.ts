// The device_mirror declarations as a host uses them.
import * as mirror from 'panevo-native/device_mirror';
import type { MirrorEvent, DevicesEvent, FrameInfo } from 'panevo-native/device_mirror';

const ok: boolean = mirror.setAllowScreenCaptureDevices();
for (const d of mirror.listDevices()) {
  const id: string = d.uniqueID;
  const c: boolean = d.connected;
  void id, c;
}
mirror.onDevicesChanged((text) => {
  const e = JSON.parse(text) as DevicesEvent;
  const change: 'connected' | 'disconnected' = e.change;
  void change;
});
mirror.onEvent((text) => {
  const e = JSON.parse(text) as MirrorEvent;
  switch (e.event) {
    case 'stats': {
      const fps: number = e.captureFps;
      const encoder: 'VideoToolbox' = e.encoder;
      void fps, encoder;
      break;
    }
    case 'diagnostics': {
      const formats: string[] = e.formats;
      const available: boolean = e.audio.available;
      void formats, available;
      break;
    }
    case 'error':
    case 'runtime-error': {
      const why: string = e.error;
      void why;
      break;
    }
    default:
      break;
  }
});
mirror.onFrame((frame: Uint8Array, info: FrameInfo) => {
  const key: boolean = info.isKeyFrame;
  void frame.length, key;
});
mirror.onEvent(null);
const r = mirror.start('00008110-000A', { maxFps: 30, bitrate: 4_000_000 });
if (!r.ok) {
  const why: string = r.error;
  void why;
}
mirror.start('id');
const settings = mirror.setAudioOutput({ volume: 0.5 });
const v: number = settings.volume;
const active: boolean = mirror.isActive();
mirror.stop();
void ok, v, active;
// @ts-expect-error start needs a device id
mirror.start();
// @ts-expect-error options are numbers
mirror.start('id', { maxFps: '30' });
