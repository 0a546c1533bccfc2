// Both exports of lan_consent used as the declarations allow, through the package entry; a call
// marked as an expected error is one the declarations must refuse.
import * as lc from 'panevo-native/lan_consent';

lc.request((r: lc.RequestResult) => {
  const allowed: boolean = r.allowed;
  const code: number = r.code;
  void allowed;
  void code;
});
lc.probe('127.0.0.1', 8080, (r: lc.ProbeResult) => {
  if (r.connected) return;
  const denied: boolean = r.state === 1 && r.pathReason === 3;
  const fields: number[] = [r.code, r.domain, r.state, r.pathStatus];
  void denied;
  void fields;
});
const nothing: void = lc.probe('localhost', 80.9, () => {});
void nothing;
// @ts-expect-error request takes exactly one callback
lc.request();
// @ts-expect-error the port is a number
lc.probe('localhost', '80', () => {});
lc.probe('localhost', 80, (r) => {
  // @ts-expect-error state is one of the six connection states
  const unknownState: 6 = r.state;
  void unknownState;
});
