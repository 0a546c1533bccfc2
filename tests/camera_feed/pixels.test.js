'use strict';
// What a video application sees after pushFrame: a frame pushed here crosses to the camera
// extension (another process) and comes back on "Panevo Camera.Video" to a reader in this
// process. Rotation, mirror, the direct copy and the black bars must be exact; the scaled
// picture within 40 dB PSNR of the double-precision reference; every frame tagged BT.709 and
// stamped with the host clock at the push.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { startExtension, testPattern, expectedFrame, psnr } = require('./fixture');

const feed = sim.loadAddon('camera_feed');
const kMinPSNR = 40;
let extension, reader;

test.before(async () => {
  extension = await startExtension(sim, () => feed.isExtensionActive());
  reader = sim.cameraOpenReader({});
  assert.equal(feed.connect(), true);
});
test.after(async () => {
  feed.disconnect();
  if (reader) sim.cameraCloseReader(reader);
  if (extension) await extension.stop();
});

// Pushes a frame and resolves with it as the reader took it, with its record and the host time
// around the push. The frame is recognised by its presentation time, which lies within the push.
// Should a later frame (a placeholder, on a machine so loaded that the camera idled for a second)
// have replaced it as the reader's last before it could be read, it is pushed again.
async function pushAndRead(data, options) {
  const deadline = Date.now() + 60000;
  const sleep = () => new Promise((r) => setTimeout(r, 5));
  for (;;) {
    let before, after;
    for (;;) {
      before = sim.hostTimeNanos();
      const taken = feed.pushFrame(data, options);
      after = sim.hostTimeNanos();
      if (taken) break;
      assert.ok(Date.now() < deadline, 'the camera never took the frame');
      await sleep();
    }
    const retry = Date.now() + 5000;
    while (Date.now() < retry) {
      const record = sim.cameraReaderStats(reader).records
        .findLast((r) => !r.placeholder && r.presentationNs >= before && r.presentationNs <= after);
      if (record) {
        const frame = sim.cameraReaderFrame(reader);
        if (frame && Math.abs(frame.presentationNs - record.presentationNs) < 1000) return { frame, record, before, after };
        break;
      }
      await sleep();
    }
    assert.ok(Date.now() < deadline, 'the frame never reached the reader');
  }
}

function assertFrameMatches(got, expected, what, exact) {
  assert.equal(got.width, 1920, what);
  assert.equal(got.height, 1080, what);
  assert.equal(got.pixelFormat, 0x34323076, `${what}: '420v'`);
  assert.deepEqual(got.attachments, {
    CVImageBufferColorPrimaries: 'ITU_R_709_2', CVImageBufferTransferFunction: 'ITU_R_709_2',
    CVImageBufferYCbCrMatrix: 'ITU_R_709_2',
  }, what);
  const p = expected.place;
  if (exact) {
    assert.ok(Buffer.compare(got.luma, Buffer.from(expected.y)) === 0, `${what}: luma is exact`);
    assert.ok(Buffer.compare(got.chroma, Buffer.from(expected.uv)) === 0, `${what}: chroma is exact`);
    return;
  }
  // Bars: every byte outside the picture's rectangle is exact.
  for (let r = 0; r < 1080; r++) {
    const inRows = r >= p.y0 && r < p.y0 + p.dh;
    for (let c = 0; c < 1920; c++) {
      if (inRows && c >= p.x0 && c < p.x0 + p.dw) continue;
      if (got.luma[r * 1920 + c] !== expected.y[r * 1920 + c]) assert.fail(`${what}: luma bar differs at ${c},${r}`);
    }
  }
  for (let r = 0; r < 540; r++) {
    const inRows = r >= p.cy0 && r < p.cy0 + (p.dh >> 1);
    for (let c = 0; c < 1920; c++) {
      if (inRows && c >= p.x0 && c < p.x0 + p.dw) continue;
      if (got.chroma[r * 1920 + c] !== expected.uv[r * 1920 + c]) assert.fail(`${what}: chroma bar differs at ${c},${r}`);
    }
  }
  const lumaDb = psnr(got.luma, 1920, expected.y, 1920, p.dw, p.dh, p.x0, p.y0);
  const chromaDb = psnr(got.chroma, 1920, expected.uv, 1920, p.dw, p.dh >> 1, p.x0, p.cy0);
  assert.ok(lumaDb >= kMinPSNR, `${what}: luma ${lumaDb.toFixed(1)} dB`);
  assert.ok(chromaDb >= kMinPSNR, `${what}: chroma ${chromaDb.toFixed(1)} dB`);
}

test('the direct 1920 x 1080 path: turned and mirrored exactly, tagged, stamped at the push', async () => {
  const frame = testPattern(1920, 1080, 7);
  const { frame: got, record, before, after } = await pushAndRead(frame, { width: 1920, height: 1080, rotation: 180, mirror: true });
  assertFrameMatches(got, expectedFrame(frame, 1920, 1080, { rotation: 180, mirror: true }), '1920x1080 by 180, mirrored', true);
  assert.ok(record.presentationNs >= before && record.presentationNs <= after,
    `presentation ${record.presentationNs} not within the push ${before}..${after}`);
});

test('a portrait frame turned by 90 fills the frame exactly', async () => {
  const frame = testPattern(1080, 1920);
  const { frame: got } = await pushAndRead(frame, { width: 1080, height: 1920, rotation: 90 });
  assertFrameMatches(got, expectedFrame(frame, 1080, 1920, { rotation: 90 }), '1080x1920 by 90', true);
});

test('the test pattern survives rotation, mirror and scaling (bars exact, picture by PSNR)', async () => {
  const cases = [
    [640, 480, 0, false], [640, 480, 270, true], [320, 240, 90, true], [3840, 2160, 0, false], [4096, 1, 0, false],
    [1, 1, 0, false], [333, 777, 180, true],
  ];
  for (const [w, h, rotation, mirror] of cases) {
    const frame = testPattern(w, h);
    const { frame: got } = await pushAndRead(frame, { width: w, height: h, rotation, mirror });
    assertFrameMatches(got, expectedFrame(frame, w, h, { rotation, mirror }), `${w}x${h} by ${rotation}${mirror ? ', mirrored' : ''}`, false);
  }
});

test('rotations are normalised: -90 as 270, 450 as 90, 45 and 720 as 0', async () => {
  const frame = testPattern(96, 54);
  for (const [given, applied] of [[-90, 270], [450, 90], [45, 0], [720, 0], [-630, 90]]) {
    const { frame: got } = await pushAndRead(frame, { width: 96, height: 54, rotation: given });
    assertFrameMatches(got, expectedFrame(frame, 96, 54, { rotation: applied }), `rotation ${given}`, false);
  }
});

test('NV12 with strides shows the same picture as packed I420; lower-case "nv12" is I420', async () => {
  const w = 120, h = 68, cw = w / 2, ch = h / 2;
  const i420 = testPattern(w, h);
  // NV12 with 8 spare bytes per luma row and 4 per chroma row, the chroma plane after a gap.
  const ys = w + 8, cs = 2 * cw + 4, coff = ys * h + 16;
  const nv12 = new Uint8Array(coff + cs * ch);
  for (let r = 0; r < h; r++) nv12.set(i420.subarray(r * w, (r + 1) * w), r * ys);
  for (let r = 0; r < ch; r++) {
    for (let k = 0; k < cw; k++) {
      nv12[coff + r * cs + 2 * k] = i420[w * h + r * cw + k];
      nv12[coff + r * cs + 2 * k + 1] = i420[w * h + cw * ch + r * cw + k];
    }
  }
  const layout = [{ offset: 0, stride: ys }, { offset: coff, stride: cs }];
  const a = (await pushAndRead(i420, { width: w, height: h })).frame;
  const b = (await pushAndRead(nv12, { width: w, height: h, format: 'NV12 please', layout })).frame;
  assert.ok(Buffer.compare(a.luma, b.luma) === 0 && Buffer.compare(a.chroma, b.chroma) === 0, 'same picture');
  // Read as I420, the same bytes with the packed layout show something else.
  const packed = new Uint8Array(w * h * 3 / 2).fill(90);
  const c = (await pushAndRead(packed, { width: w, height: h, format: 'nv12' })).frame;
  const d = (await pushAndRead(packed.fill(90, w * h + cw * ch).fill(200, w * h, w * h + cw * ch), { width: w, height: h, format: 'nv12' })).frame;
  assert.notDeepEqual(c.chroma, d.chroma);
  assert.equal(d.chroma[1920 * 270 + 960], 200, 'Cb from the second plane');
  assert.equal(d.chroma[1920 * 270 + 961], 90, 'Cr from the third plane');
});
