// The outbound connection, pairing, inquiry, device list, forget, diagnostics and controller
// settings of peripheral_link used as the declarations allow, through the package entry; a call
// marked as an expected error is one the declarations must refuse.
import * as pl from 'panevo-native/peripheral_link';

pl.onEvent((json: string) => {
  const e = JSON.parse(json) as pl.PeripheralLinkEvent;
  switch (e.type) {
    case 'connect':
      if ('error' in e && e.error === 'timeout') {
        const address: string = e.address;
        void address;
      }
      if ('attempt' in e) {
        const failed: { attempt: number; status: number } = e;
        void failed;
      }
      break;
    case 'connected': {
      const mtus: number[] = [e.controlMtu, e.interruptMtu, e.attempt];
      const outbound: true = e.outbound;
      void mtus;
      void outbound;
      break;
    }
    case 'pairing':
      if (e.phase === 'numeric-comparison') {
        const code: number = e.code;
        pl.confirmPairing(code === 42);
      }
      break;
    case 'inquiryDevice': {
      const found: [string, string, number, number, boolean] = [e.address, e.name, e.cod, e.major, e.paired];
      void found;
      break;
    }
    case 'forget': {
      const outcome: boolean[] = [e.ok, e.wasPaired, e.stillPaired, e.found];
      void outcome;
      break;
    }
    case 'inquiry':
      if (e.phase === 'complete') {
        const n: number = e.found;
        void n;
      }
      break;
  }
});

const accepted: true = pl.connect('a1-b2-c3-d4-e5-f6');
const connecting: boolean = pl.isConnecting();
pl.disconnect();
const pending: { ok: true; pending: true } = pl.forget('a1-b2-c3-d4-e5-f6');
pl.startInquiry();
pl.startInquiry(8);
pl.stopInquiry();
const devices: pl.DeviceEntry[] = pl.listDevices();
const first: pl.DeviceEntry | undefined = devices[0];
if (first) {
  const flags: boolean[] = [first.paired, first.connected, first.recent, first.inquiry];
  const numbers: number[] = [first.classOfDevice, first.major];
  void flags;
  void numbers;
}
const supported: boolean = pl.isSupported();
const cod: number = pl.classOfDevice();
const d: pl.Diagnostics = pl.diagnostics();
const lines: string[] = d.attributes;
const handle: number | undefined = d.handle;
const discoverable: boolean | null = pl.getDiscoverable();
const connectable: boolean | null = pl.getConnectable();
const set: boolean = pl.setDiscoverable(true) && pl.setConnectable(false);
void [accepted, connecting, pending, supported, cod, lines, handle, discoverable, connectable, set];

// @ts-expect-error connect needs an address
pl.connect();
// @ts-expect-error forget answers an object, not a boolean
const wrong: boolean = pl.forget('a1-b2-c3-d4-e5-f6');
// @ts-expect-error getDiscoverable may answer null
const notNull: boolean = pl.getDiscoverable();
void [wrong, notNull];
