// The package's main entry hands out both add-ons with their declarations.
import { host_control, lan_consent } from 'panevo-native';

host_control.warpCursor(1, 2);
lan_consent.request(({ allowed }) => { const a: boolean = allowed; void a; });
import { camera_feed } from 'panevo-native';
const feedStats: { pushed: number } = camera_feed.getStats();
void feedStats;
// @ts-expect-error the entry has no other add-on
import { peripheral_link } from 'panevo-native';
void peripheral_link;
