// peripheral_link: the Mac as a Bluetooth Classic HID peripheral (keyboard, relative mouse with
// wheel, consumer control, absolute pointer) towards a host device (a computer, tablet or phone).
//
// Every function runs its Bluetooth work before it returns; what happens later arrives as events:
// one compact JSON text per event, passed to the `onEvent` callback as its single string argument.
// `JSON.parse` it and switch on `type`: the parsed object is a `PeripheralLinkEvent`.
// Statuses are the platform's signed 32-bit I/O return codes in decimal (0 success).

/** Controller state word. */
export type ControllerState = 'unsupported' | 'poweredOn' | 'poweredOff';

export interface StateEvent { type: 'state'; state: ControllerState }
export interface ClassOfDeviceEvent { type: 'classOfDevice'; status: number; cod: '0x002540' }
export type SdpEvent =
  | { type: 'sdp'; ok: true; already: true }
  | { type: 'sdp'; ok: true; handle: number; name: string }
  /** Publishing failed: the exception's reason ("NSException" without one), or "publishedServiceRecordWithDictionary returned nil". */
  | { type: 'sdp'; ok: false; error: string };
export interface ListeningEvent { type: 'listening'; control: boolean; interrupt: boolean }
export type AdvertisingEvent =
  | { type: 'advertising'; ok: true; transport: 'classic'; name: string }
  | { type: 'advertising'; ok: false; stopped: true };
export type ErrorEvent =
  | { type: 'error'; code: 'no-controller' | 'sdp-publish-failed' }
  | { type: 'error'; code: 'class-of-device-exception' | 'stop-exception'; message: string };
/** A host device opened a channel to the Mac (psm 17 control, 19 interrupt). */
export interface ChannelOpenEvent { type: 'channelOpen'; psm: number; device: string; name: string }
export type SubscribedEvent =
  | { type: 'subscribed'; psm: 19; subscribers: 1; device: string }
  | { type: 'subscribed'; psm: 19; subscribers: 1; device: string; outbound: true };
export interface ChannelOpenCompleteEvent { type: 'channelOpenComplete'; psm: number; status: number }
export interface ChannelClosedEvent { type: 'channelClosed'; psm: number }
export interface UnsubscribedEvent { type: 'unsubscribed'; psm: 19; subscribers: 0 }
export type DisconnectedEvent = { type: 'disconnected'; reason: 'interrupt-closed' } | { type: 'disconnected' };
export interface WriteErrorEvent { type: 'writeError'; psm: number; status: number }
/** Bytes a host device sent on any channel, as lowercase hexadecimal. */
export interface ControlEvent { type: 'control'; psm: number; data: string }
export interface VirtualCableUnplugEvent { type: 'virtualCableUnplug' }
/** A pointer report changed the button byte (report 3 absolute, 4 relative); timeMs: uptime in ms. */
export interface MouseButtonsEvent { type: 'mouseButtons'; report: 3 | 4; buttons: number; timeMs: number }

/** Every event of the add-on, discriminated by `type`. */
export type PeripheralLinkEvent =
  | StateEvent
  | ClassOfDeviceEvent
  | SdpEvent
  | ListeningEvent
  | AdvertisingEvent
  | ErrorEvent
  | ChannelOpenEvent
  | SubscribedEvent
  | ChannelOpenCompleteEvent
  | ChannelClosedEvent
  | UnsubscribedEvent
  | DisconnectedEvent
  | WriteErrorEvent
  | ControlEvent
  | VirtualCableUnplugEvent
  | MouseButtonsEvent;

/** Relative mouse report: movements truncated and clamped to -127..127, buttons bits 0-2. */
export interface MouseReport { dx?: number; dy?: number; buttons?: number; wheel?: number }
/** Keyboard report: modifier bit mask (low 8 bits) and up to six key usage codes (low 8 bits each). */
export interface KeyReport { modifiers?: number; keycodes?: number[] }
/** Absolute pointer report: x and y truncated and clamped to 0..32767, buttons bits 0-2. */
export interface MouseAbsReport { x?: number; y?: number; buttons?: number }

/** Runs the main run loop once (one pending source at most), for hosts that do not service it. */
export function pumpEvents(): true;
/** Publishes the HID service (ServiceDescription `name`, up to 127 bytes; "Panevo" when missing or empty) and listens on PSM 17 and 19. */
export function start(name?: string): true;
/** Withdraws the service, closes every channel and drops queued reports; always ends with "advertising" stopped. */
export function stop(): true;
export function isAdvertising(): boolean;
/** Whether an interrupt channel is open. */
export function isConnected(): boolean;
export function state(): ControllerState;
/**
 * Sets the event callback (a function), or detaches it (anything else). Events queue at most 64
 * deep; beyond that they are dropped.
 * @throws Error "failed to create event callback"
 */
export function onEvent(callback: (json: string) => void): true;
/** Detaches the callback; later events are dropped. */
export function onEvent(detach?: null): true;
/** Queues a relative mouse report (ID 4); false, nothing sent, without an argument. */
export function sendMouse(report: MouseReport): true;
export function sendMouse(): false;
/** Queues a keyboard report (ID 1); false, nothing sent, without an argument. */
export function sendKey(report: KeyReport): true;
export function sendKey(): false;
/** Queues a consumer control report (ID 2) with a 10-bit usage; usage 0 without a number. */
export function sendConsumer(usage?: number): true;
/** Queues an absolute pointer report (ID 3); false, nothing sent, without an argument. */
export function sendMouseAbs(report: MouseAbsReport): true;
export function sendMouseAbs(): false;
