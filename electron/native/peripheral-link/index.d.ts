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

/** Pairing, inside connect or answered with confirmPairing. */
export type PairingEvent =
  /** Compare `code` with the number the host device shows, then call confirmPairing. */
  | { type: 'pairing'; phase: 'numeric-comparison'; confirmationRequired: true; code: number }
  /** Type `code` on the host device. */
  | { type: 'pairing'; phase: 'passkey'; code: number }
  | { type: 'pairing'; phase: 'confirmation-error'; message: string }
  | { type: 'pairing'; phase: 'confirmation-reply'; sent: boolean; accepted: boolean }
  | { type: 'pairing'; phase: 'start'; paired: false }
  | { type: 'pairing'; phase: 'finished'; status: number; paired: boolean };
/** Authentication of an attempt ("pairing" instead of "authentication" when the device is not paired). */
export type AuthenticationEvent =
  | { type: 'authentication' | 'pairing'; address: string; phase: 'start'; attempt: number; paired: boolean }
  | { type: 'authentication' | 'pairing'; address: string; phase: 'finished'; status: number; timedOut: boolean; paired: boolean };
/** The connect procedure, phase by phase. */
export type ConnectEvent =
  | { type: 'connect'; ok: false; error: 'already-connecting' }
  | { type: 'connect'; ok: false; error: 'bad-address'; address: string }
  | { type: 'connect'; ok: true; phase: 'start'; address: string; paired: boolean; name: string }
  | { type: 'connect'; ok: false; error: 'pairing-failed' }
  | { type: 'connect'; phase: 'acl-request' | 'acl' | 'control-request'; status: number }
  /** Attempt `attempt` (1 or 2) failed before or at the control channel, or at the interrupt channel. */
  | { type: 'connect'; ok: false; phase: 'control' | 'interrupt'; attempt: number; status: number }
  /** Both attempts failed (or the procedure was cancelled at the start of an attempt). */
  | { type: 'connect'; ok: false; error: 'timeout'; address: string };
export interface ConnectedEvent {
  type: 'connected';
  address: string;
  outbound: true;
  attempt: number;
  controlMtu: number;
  interruptMtu: number;
}
export type InquiryEvent =
  | { type: 'inquiry'; phase: 'start'; status: number }
  | { type: 'inquiry'; phase: 'complete'; status: number; aborted: boolean; found: number };
/** A device found by the inquiry, or its name arriving later (reported again). */
export interface InquiryDeviceEvent { type: 'inquiryDevice'; address: string; name: string; cod: number; major: number; paired: boolean }
export interface ForgetEvent {
  type: 'forget';
  address: string;
  ok: boolean;
  status: number;
  wasPaired: boolean;
  stillPaired: boolean;
  found: boolean;
}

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
  | MouseButtonsEvent
  | PairingEvent
  | AuthenticationEvent
  | ConnectEvent
  | ConnectedEvent
  | InquiryEvent
  | InquiryDeviceEvent
  | ForgetEvent;

/** One entry of listDevices: paired devices first, then recent ones, then those only the current inquiry saw. */
export interface DeviceEntry {
  address: string;
  name: string;
  paired: boolean;
  /** Baseband link up (always false for inquiry-only entries). */
  connected: boolean;
  classOfDevice: number;
  major: number;
  /** From the recent-devices list. */
  recent: boolean;
  /** Seen by the current (or last) inquiry. */
  inquiry: boolean;
}

export interface Diagnostics {
  classOfDevice: number;
  name: string;
  address: string;
  /** null when the platform's preference function is missing. */
  discoverable: boolean | null;
  /** Only while the service record is published. */
  handle?: number;
  serviceName?: string;
  /** "0xIIII type=T size=S" per attribute of the published record, ascending by ID; empty while not published. */
  attributes: string[];
}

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

/**
 * Connects out to a host device by address: pairs first when needed, then up to two attempts of
 * baseband link, authentication, control and interrupt channel, reported as events; a second
 * request while one runs is refused with a "connect" "already-connecting" event.
 * @throws Error "connect(address) needs a Bluetooth address" for 10 bytes or fewer
 */
export function connect(address: string): true;
/** Cancels the connect procedure and tears the connection down ("unsubscribed" when connected, then "disconnected"). */
export function disconnect(): true;
/** The user's answer to a numeric comparison (anything but a boolean counts as false). */
export function confirmPairing(accept: boolean): true;
/**
 * Removes the pairing with a device; the outcome arrives as a "forget" event.
 * @throws Error "forget(address) needs a Bluetooth address" for 10 bytes or fewer
 */
export function forget(address: string): { ok: true; pending: true };
/** Whether the connect procedure runs. */
export function isConnecting(): boolean;
/** Runs an inquiry for `seconds` (truncated; 10 when not a number; 15 when not above 0; low 8 bits). */
export function startInquiry(seconds?: number): true;
/** Stops the running inquiry without a complete event. */
export function stopInquiry(): true;
export function listDevices(): DeviceEntry[];
/** Whether the Mac has a Bluetooth controller. */
export function isSupported(): boolean;
/** The controller's class of device; 0 without a controller. */
export function classOfDevice(): number;
export function diagnostics(): Diagnostics;
/** The system's discoverable setting; null when the platform function is missing. */
export function getDiscoverable(): boolean | null;
/** false when the platform function is missing (anything but a boolean counts as false). */
export function setDiscoverable(on: boolean): boolean;
/** The system's connectable setting; null when the platform function is missing. */
export function getConnectable(): boolean | null;
/** false when the platform function is missing (anything but a boolean counts as false). */
export function setConnectable(on: boolean): boolean;
