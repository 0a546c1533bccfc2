// device_mirror: lists iOS devices attached by USB whose screen the system offers as a muxed
// (audio and video) capture device, captures one, encodes it to H.264 and delivers each encoded
// frame as an Annex-B byte stream. No function throws; failures come back as results or events.
// Callbacks are called on the JavaScript thread with `undefined` as `this`, and never keep the
// host's event loop alive.

/** One attached device offered as a muxed capture device. Missing texts are "". */
export interface DeviceRecord {
  uniqueID: string;
  name: string;
  modelID: string;
  connected: boolean;
}

/** A device came or went ("devices" channel). Sent for capture devices of every kind. */
export interface DevicesEvent {
  event: 'devices';
  change: 'connected' | 'disconnected';
  uniqueID: string;
  name: string;
  /** Whether the device offers a muxed stream (only those can be captured). */
  muxed: boolean;
}

/** Snapshot of the configured session, emitted before "started" on every successful start. */
export interface DiagnosticsEvent {
  event: 'diagnostics';
  /** "muxed 1170x2532", "video WxH", "audio WxH" or "other WxH", one per device format. */
  formats: string[];
  connections: { active: boolean; enabled: boolean; ports: number }[];
  /** "<media type> enabled=1|0", one per input port. */
  inputPorts: string[];
  activeFormat: string;
  preset: string;
  audio: AudioSettings;
}

export interface StartedEvent { event: 'started'; uniqueID: string; name: string }
/** The capture system reports the session running (not ordered against "started"). */
export interface RunningEvent { event: 'running' }
export interface StoppedEvent { event: 'stopped' }
/** The capture session reported an error; the capture state is unchanged. */
export interface RuntimeErrorEvent { event: 'runtime-error'; error: string }
/**
 * "device-disconnected" (followed by "stopped"), or an encoder failure
 * ("VideoToolbox H.264 encoder creation failed (N)", "VideoToolbox encoder preparation failed (N)"),
 * after which capture halts until the next stop/start.
 */
export interface ErrorEvent { event: 'error'; error: string }
/** The first frame of a capture: its size and four-character pixel format (875704438 = '420v'). */
export interface FirstFrameEvent { event: 'first-frame'; width: number; height: number; pixelFormat: number }
/** The encoder was (re)built for this size; the next frame is a key frame. */
export interface FormatEvent { event: 'format'; width: number; height: number }
/** Once a second while frames arrive. */
export interface StatsEvent {
  event: 'stats';
  captureFps: number;
  /** Frames actually queued to the frame callback, per second. */
  encodeFps: number;
  /** Frames dropped at intake (two already in the encoder, or a failed submission). */
  dropped: number;
  /** Encoding time in milliseconds per second of interval (a load figure). */
  encodeMs: number;
  width: number;
  height: number;
  fps: number;
  bitrate: number;
  encoder: 'VideoToolbox';
}

/** Every event of the event channel (the JSON text parsed). */
export type MirrorEvent =
  | DiagnosticsEvent
  | StartedEvent
  | RunningEvent
  | StoppedEvent
  | RuntimeErrorEvent
  | ErrorEvent
  | FirstFrameEvent
  | FormatEvent
  | StatsEvent;

export interface FrameInfo {
  /** A sync frame: the buffer begins with the SPS and PPS. */
  isKeyFrame: boolean;
  /** Capture time stamp in microseconds (the host's monotonic clock). */
  pts: number;
  width: number;
  height: number;
}

export interface StartOptions {
  /** Expected frame rate and key-frame interval; default 60 (also for 0 and negative values). */
  maxFps?: number;
  /** Average bit rate in bits per second; default 12,000,000 (also for 0 and negative values). */
  bitrate?: number;
}

export type StartResult = { ok: true } | { ok: false; error: string };

export interface AudioSettings {
  enabled: boolean;
  /** 0.0-1.0 */
  volume: number;
  /** A capture is set up and its session accepted the audio preview. */
  available: boolean;
}

/** Writes the system setting that makes attached iOS devices appear; true when accepted. */
export function setAllowScreenCaptureDevices(): boolean;
/** The devices offered as muxed capture devices, in discovery order. */
export function listDevices(): DeviceRecord[];
/** Registers (or, with anything but a function, unregisters) the device-change callback. */
export function onDevicesChanged(callback?: ((eventJson: string) => void) | null): true;
/**
 * Registers (or unregisters) the frame callback. The frame (a Node Buffer) holds one frame as Annex-B
 * (00 00 00 01 before every NAL unit and parameter set); concatenated, the frames are a raw
 * H.264 stream. At most four frames wait for the JavaScript thread; beyond that frames are
 * dropped and the next one is a key frame.
 */
export function onFrame(callback?: ((frame: Uint8Array, info: FrameInfo) => void) | null): true;
/** Registers (or unregisters) the event callback; each event is one compact JSON text. */
export function onEvent(callback?: ((eventJson: string) => void) | null): true;
/** Stops any running capture, then captures the device. */
export function start(uniqueID: string, options?: StartOptions): StartResult;
export function stop(): true;
export function isActive(): boolean;
export function isSupported(): true;
/** Switches the audio preview on or off and sets its volume (defaults: enabled, 1.0). */
export function setAudioOutput(options?: { enabled?: boolean; volume?: number }): AudioSettings;
