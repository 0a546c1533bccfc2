// The package's main entry: each add-on as a property, loaded on first use.

/** The host control add-on (host_control.node); the same object as `panevo-native/host_control`. */
export * as host_control from './host_control';
/** The local network consent add-on (lan_consent.node); the same object as `panevo-native/lan_consent`. */
export * as lan_consent from './lan-consent';
/** The peripheral link add-on (peripheral_link.node); the same object as `panevo-native/peripheral_link`. */
export * as peripheral_link from './peripheral-link';
