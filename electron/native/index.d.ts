// The package's main entry: each add-on as a property, loaded on first use.

/** The host control add-on (host_control.node); the same object as `panevo-native/host_control`. */
export * as host_control from './host_control';
/** The local network consent add-on (lan_consent.node); the same object as `panevo-native/lan_consent`. */
export * as lan_consent from './lan-consent';
/** The device mirror add-on (device_mirror.node); the same object as `panevo-native/device_mirror`. */
export * as device_mirror from './device-mirror';
/** The camera feed add-on (camera_feed.node); the same object as `panevo-native/camera_feed`. */
export * as camera_feed from './camera-feed';
/** The peripheral link add-on (peripheral_link.node); the same object as `panevo-native/peripheral_link`. */
export * as peripheral_link from './peripheral-link';
