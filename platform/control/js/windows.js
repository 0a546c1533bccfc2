'use strict';
// Conveniences over the windows of the declarative toolkit: waiting for a window to show
// something, pressing and waiting for the press to be handled, the items as a list.
module.exports = (native) => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // Every item of a window's tree, parents before children, siblings in order.
  function windowItems(tree) {
    const out = [];
    const walk = (node) => {
      if (!node) return;
      out.push(node);
      for (const c of node.children) walk(c);
    };
    walk(tree && tree.root);
    return out;
  }

  // Resolves with the window of `pid` once `predicate(tree)` holds; rejects after `timeoutMs`,
  // or at once when the process has ended without it holding.
  async function waitForWindow(pid, predicate = () => true, { timeoutMs = 10000 } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const tree = native.windowTree(pid);
      if (tree && predicate(tree)) return tree;
      const gone = tree ? !tree.running : false;
      if (gone || Date.now() > end) {
        const shown = tree ? windowItems(tree).filter((i) => i.text !== undefined).map((i) => i.text) : null;
        throw new Error(`window of ${pid} ${gone ? 'ended' : 'timed out'} without the awaited content: ${JSON.stringify(shown)}`);
      }
      await sleep(10);
    }
  }

  // Presses (a button by its text, or Return with `'\r'`) and resolves with the window once the
  // program has handled the press: `{tree, outcome}`, outcome "pressed:<text>" or "none"; a
  // program that ended on the press resolves with the last tree it recorded.
  async function press(pid, what, { timeoutMs = 10000 } = {}) {
    const seq = what === '\r' ? native.pressReturn(pid) : native.pressButton(pid, what);
    const tree = await waitForWindow(pid, (t) => t.input.seq === seq, { timeoutMs });
    return { tree, outcome: tree.input.outcome };
  }

  return { windowItems, waitForWindow, press };
};
