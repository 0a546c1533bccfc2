// peripheral_link used as its declarations allow, through the package entry: the events parsed
// into the typed union and narrowed by `type`; a line marked as an expected error is one the
// declarations must refuse.
import * as pl from 'panevo-native/peripheral_link';
import { peripheral_link } from 'panevo-native';

const started: true = pl.start('Keyboard');
pl.start();
pl.stop();
const advertising: boolean = pl.isAdvertising() && pl.isConnected();
const state: pl.ControllerState = pl.state();
const pumped: true = pl.pumpEvents();
void [started, advertising, state, pumped];

pl.onEvent((json: string) => {
  const e = JSON.parse(json) as pl.PeripheralLinkEvent;
  switch (e.type) {
    case 'channelOpen': {
      const psm: number = e.psm;
      const who: string = `${e.name} ${e.device}`;
      void [psm, who];
      break;
    }
    case 'sdp':
      if (e.ok && 'handle' in e) {
        const handle: number = e.handle;
        void handle;
      } else if (!e.ok) {
        const why: string = e.error;
        void why;
      }
      break;
    case 'control': {
      const hex: string = e.data;
      void hex;
      break;
    }
    case 'mouseButtons': {
      const report: 3 | 4 = e.report;
      void report;
      break;
    }
    case 'error':
      if (e.code === 'stop-exception') {
        const message: string = e.message;
        void message;
      }
      break;
    default:
      break;
  }
});
pl.onEvent();
pl.onEvent(null);

const sent: true = pl.sendMouse({ dx: 3, dy: -2, buttons: 1, wheel: 0 });
const nothing: false = pl.sendMouse();
pl.sendKey({ modifiers: 2, keycodes: [4, 5] });
pl.sendMouseAbs({ x: 100, y: 200 });
pl.sendConsumer(0xe9);
pl.sendConsumer();
peripheral_link.sendConsumer(0xcd);
void [sent, nothing];

// @ts-expect-error keycodes is an array of numbers
pl.sendKey({ keycodes: 'abc' });
// @ts-expect-error the usage is a number
pl.sendConsumer('0xe9');
pl.onEvent((json) => {
  const e = JSON.parse(json) as pl.PeripheralLinkEvent;
  // @ts-expect-error there is no such event type
  if (e.type === 'keyboard') return;
});
