// The package's main entry hands out every add-on with its declarations.
import { camera_feed, device_mirror, host_control, lan_consent, peripheral_link } from 'panevo-native';

host_control.warpCursor(1, 2);
lan_consent.request(({ allowed }) => { const a: boolean = allowed; void a; });
const feedStats: { pushed: number } = camera_feed.getStats();
const phones: device_mirror.DeviceRecord[] = device_mirror.listDevices();
const advertising: boolean = peripheral_link.isAdvertising();
void feedStats; void phones; void advertising;
// @ts-expect-error the entry has no other add-on
import { camera_extension } from 'panevo-native';
void camera_extension;
