import * as lc from '../../electron/native/lan-consent';

lc.request((r: lc.RequestResult) => {
  const allowed: boolean = r.allowed;
  const code: number = r.code;
  void allowed;
  void code;
});
lc.probe('127.0.0.1', 8080, (r) => {
  if (r.connected) return;
  const why: number = r.pathReason;
  const fields: number[] = [r.code, r.domain, r.state, r.pathStatus];
  void why;
  void fields;
});
const nothing: void = lc.probe('localhost', 80.9, () => {});
void nothing;
