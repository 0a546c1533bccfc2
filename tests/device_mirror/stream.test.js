'use strict';
// The delivered stream from outside: ffmpeg decodes it into exactly the frames delivered, key
// frames come on time, and back-pressure keeps the encoder and the JavaScript queue bounded.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { sim, mirror, plug, record, waitFor, settle, fresh } = require('./fixture');

test.beforeEach(fresh);
test.afterEach(() => sim.setEncoderFrameDelay(0));

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'mirror-stream-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

// The frames ffmpeg finds in a raw H.264 stream: [{width, height, key, counter}] in order.
function decode(stream) {
  const file = path.join(tmp, `s${Date.now()}.h264`);
  fs.writeFileSync(file, stream);
  const probe = spawnSync('ffprobe', ['-v', 'error', '-f', 'h264', '-select_streams', 'v:0', '-show_entries',
    'frame=width,height,key_frame', '-of', 'csv=p=0', file], { encoding: 'utf8', timeout: 60000 });
  assert.equal(probe.status, 0, probe.stderr);
  const frames = probe.stdout.trim().split('\n').filter(Boolean).map((line) => {
    const f = Object.fromEntries(line.split(',').map((v, i) => [['key', 'width', 'height'][i], Number(v)]));
    return f;
  });
  // Each frame's luma at its own size, to read the counter the phone drew into it.
  const raw = spawnSync('ffmpeg', ['-v', 'error', '-f', 'h264', '-i', file, '-autoscale', '0', '-f', 'rawvideo',
    '-pix_fmt', 'gray', '-'], { maxBuffer: 1 << 28, timeout: 60000 });
  assert.equal(raw.status, 0, String(raw.stderr));
  let offset = 0;
  for (const f of frames) {
    const size = f.width * f.height;
    f.counter = sim.readFrameCounter(raw.stdout.subarray(offset, offset + size), f.width, f.height);
    offset += size;
  }
  assert.equal(offset, raw.stdout.length, 'ffmpeg wrote exactly the probed frames');
  return frames;
}

test('the concatenated frames decode into exactly the frames delivered, across a size change', async () => {
  plug('A', { width: 320, height: 240, fps: 30 });
  const r = record();
  mirror.start('A', { maxFps: 30, bitrate: 2000000 });
  await waitFor(() => r.frames.length >= 15, 'frames before turning');
  sim.setPhoneSize('A', 240, 320);
  await waitFor(() => r.frames.filter((f) => f.info.width === 240).length >= 15, 'frames after turning');
  mirror.stop();
  await waitFor(() => r.of('stopped').length, 'stopped');
  const decoded = decode(Buffer.concat(r.frames.map((f) => f.buffer)));
  assert.equal(decoded.length, r.frames.length);
  decoded.forEach((f, i) => {
    const info = r.frames[i].info;
    assert.deepEqual([f.width, f.height, f.key === 1], [info.width, info.height, info.isKeyFrame], `frame ${i}`);
    if (i > 0) assert.ok(f.counter > decoded[i - 1].counter, `frame ${i}: counter ${f.counter} after ${decoded[i - 1].counter}`);
  });
  assert.ok(decoded.at(-1).counter < sim.phones()[0].frameCounter);
  // The delivered time stamps follow the capture order.
  for (let i = 1; i < r.frames.length; i++) assert.ok(r.frames[i].info.pts > r.frames[i - 1].info.pts);
});

test('a key frame at least every fps frames and every second', async () => {
  // [expected rate option, phone fps]: the frame count binds at 8, the second at 90.
  for (const [maxFps, phoneFps] of [[8, 30], [90, 30]]) {
    await fresh();
    plug('A', { fps: phoneFps });
    const r = record();
    mirror.start('A', { maxFps });
    await waitFor(() => r.frames.length >= 75, '75 frames');
    mirror.stop();
    const keys = r.frames.map((f, i) => (f.info.isKeyFrame ? i : -1)).filter((i) => i >= 0);
    assert.equal(keys[0], 0);
    for (let k = 1; k <= keys.length; k++) {
      const from = keys[k - 1];
      const to = k < keys.length ? keys[k] : r.frames.length;
      assert.ok(to - from <= maxFps, `maxFps ${maxFps}: ${to - from} frames between key frames`);
      // The first frame a second or more after a key frame is a key frame again, however
      // sparse the frames are on a loaded machine.
      const seconds = (r.frames[to - 1].info.pts - r.frames[from].info.pts) / 1e6;
      assert.ok(seconds < 1.0, `maxFps ${maxFps}: a frame ${seconds} s after a key frame is not one`);
    }
  }
});

test('slow encoder and busy JavaScript: two frames in flight, four queued, drops counted, capture never blocked', async () => {
  plug('A', { fps: 60 });
  const r = record();
  sim.setEncoderFrameDelay(50);  // an encoder three frames slow
  mirror.start('A', { maxFps: 60 });
  await waitFor(() => r.frames.length >= 2, 'frames');
  const produced0 = sim.phones()[0].produced;
  // Hold the JavaScript thread: encoded frames pile up at the 4-slot queue meanwhile.
  const until = Date.now() + 1500;
  while (Date.now() < until) { /* busy */ }
  const freeAt = sim.monotonicNanos() / 1000;
  const heldBack = r.frames.length;
  await waitFor(() => r.frames.some((f) => f.info.pts > freeAt), 'a frame captured after the busy spell');
  // Captured while JavaScript was busy and delivered afterwards: the four queued, plus at most
  // the two that were in the encoder and the one on the capture queue when it became free.
  const late = r.frames.slice(heldBack).filter((f) => f.info.pts < freeAt).length;
  assert.ok(late >= 1 && late <= 7, `${late} frames held back`);
  await waitFor(() => r.of('stats').length >= 2, 'statistics');
  mirror.stop();
  await waitFor(() => r.of('stopped').length, 'stopped');
  const phone = sim.phones()[0];
  const enc = sim.encoderSessions().at(-1);
  assert.ok(enc.maxInFlight <= 2, `${enc.maxInFlight} frames in the encoder`);
  const dropped = r.of('stats').reduce((a, s) => a + s.dropped, 0);
  assert.ok(dropped > 0, 'drops are counted');
  // The phone kept its pace while the encoder and JavaScript lagged (about 60 a second).
  assert.ok(phone.produced - produced0 >= 60, `${phone.produced - produced0} frames produced`);
  // Every drop forces the next frame to be a key frame.
  assert.ok(enc.forcedKeyFrames >= 2, `${enc.forcedKeyFrames} forced key frames`);
  // The stream with its gaps still decodes, frame for frame.
  assert.equal(decode(Buffer.concat(r.frames.map((f) => f.buffer))).length, r.frames.length);
});
