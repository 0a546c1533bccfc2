'use strict';
// Values a careless or hostile caller may pass to any export.
const throwingGetter = {};
Object.defineProperty(throwingGetter, 'length', { get() { throw new Error('getter'); } });
Object.defineProperty(throwingGetter, 'x', { get() { throw new Error('getter'); } });

const proxy = new Proxy({}, { get() { throw new Error('trap'); }, has() { throw new Error('trap'); },
  ownKeys() { throw new Error('trap'); }, getOwnPropertyDescriptor() { throw new Error('trap'); } });

const hostileValues = [
  undefined, null, true, false, 0, -0, 1, -1, 0.5, NaN, Infinity, -Infinity, 2 ** 31, -(2 ** 31) - 1,
  2 ** 53, Number.MAX_VALUE, -Number.MAX_VALUE, Number.MIN_VALUE, 1e308, 123n, -(2n ** 70n),
  '', '0', '12', 'a\0b', '\uD800', '😀'.repeat(40), 'x'.repeat(100000), Symbol('s'), {}, [], [1, 2],
  () => 1, new Date(0), /re/, throwingGetter, proxy, Object.freeze({ x: 1 }), new Uint8Array(4),
  { valueOf() { throw new Error('valueOf'); }, toString() { throw new Error('toString'); } },
];

// Argument lists of length 0..maxArgs drawn from the hostile values, deterministic.
function* hostileArgLists(maxArgs) {
  for (let n = 0; n <= maxArgs; n++) {
    for (let i = 0; i < hostileValues.length; i++) {
      yield Array.from({ length: n }, (_, k) => hostileValues[(i + k * 7) % hostileValues.length]);
    }
  }
}

// A printable label for an argument list, safe for values whose conversion throws.
function label(args) {
  return args.map((v) => {
    try {
      if (typeof v === 'symbol' || typeof v === 'function') return String(v.description ?? v.name ?? typeof v);
      if (typeof v === 'bigint') return `${v}n`;
      if (typeof v === 'string' && v.length > 20) return `'${v.slice(0, 8)}…'(${v.length})`;
      return JSON.stringify(v) ?? String(v);
    } catch {
      return '<throws>';
    }
  }).join(', ');
}

module.exports = { hostileValues, hostileArgLists, label };
