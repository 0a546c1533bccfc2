// camera_feed: shows the host's pictures in the virtual camera "Panevo Camera". It finds the
// camera among the system's video devices, opens and starts the camera's sink stream
// (`connect`), and turns every pushed planar Y'CbCr 4:2:0 frame into one 1920 x 1080 camera
// frame: rotated, mirrored, scaled to fit and centred on black. Every function runs
// synchronously and never throws; failures show in the result, some also as one line on
// standard error beginning with "[camera-feed] ".

/** Where one plane of a frame starts in its bytes and how many bytes one of its rows takes. */
export interface PlaneLayout {
  /** Byte offset of the plane's first row; default 0. A negative value refuses the frame. */
  offset?: number;
  /** Bytes from one row to the next; default 0. A negative value refuses the frame. */
  stride?: number;
}

/** How pushFrame reads a frame. Missing fields, or fields of another type, take the default. */
export interface FrameOptions {
  /** Width in pixels, 1 ... 4096 (read as a 32-bit integer; default 0, which refuses the frame). */
  width?: number;
  /** Height in pixels, 1 ... 4096 (read as a 32-bit integer; default 0, which refuses the frame). */
  height?: number;
  /**
   * Clockwise rotation in degrees, applied first: -90 acts as 270, 450 as 90; a value that is
   * not a multiple of 90 acts as 0. Default 0.
   */
  rotation?: number;
  /** Mirror left to right after rotating. Default false. */
  mirror?: boolean;
  /**
   * A string starting with "NV12" (upper case) selects NV12: a luma plane and one plane of
   * Cb/Cr pairs. Anything else, or nothing, selects I420: luma, Cb and Cr planes.
   */
  format?: string;
  /**
   * Where each plane lies: 3 entries for I420, 2 for NV12 (at most the first 4 are read). Any
   * other number of entries, or none, means tightly packed planes. Chroma planes have
   * ceil(width / 2) x ceil(height / 2) samples.
   */
  layout?: PlaneLayout[];
}

/** Counters since the last successful connect(). */
export interface FeedStats {
  /** Frames enqueued on the camera. */
  pushed: number;
  /** Frames refused because the camera's queue was full or refused them. */
  dropped: number;
  /** Mean milliseconds from the start of loading a frame to its enqueueing; 0 before any. */
  avgConvertMs: number;
}

/** true when the camera "Panevo Camera" is present (its extension runs). */
export function isExtensionActive(): boolean;

/**
 * Opens and starts the camera's sink stream; resets the statistics. true when connected, also
 * when already connected (which changes nothing); false when the camera or its sink is missing
 * or cannot be started.
 */
export function connect(): boolean;

/** Stops the sink stream and forgets it. Always true; the statistics stay. */
export function disconnect(): boolean;

/**
 * Converts one frame and enqueues it on the camera, stamped with the host clock. false when not
 * connected, when `data` is not a typed array or ArrayBuffer or is empty (a typed array's
 * element count is taken as its byte length), when the size is out of range, the layout has a
 * negative value or does not fit the bytes, or when the camera's queue is full (counted as
 * dropped: one slot always stays free).
 */
export function pushFrame(data: ArrayBufferView | ArrayBuffer, options: FrameOptions): boolean;

/** The counters; avgConvertMs is 0 while nothing was pushed. */
export function getStats(): FeedStats;

/**
 * A compact JSON text of { deviceFound: boolean, deviceID: number, streams: string }, streams
 * being "<name> dir=<direction> id=<id>" per stream of the camera joined by " | " (empty when
 * the camera is missing).
 */
export function debugInfo(): string;
