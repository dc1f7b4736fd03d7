// The rows of the device-limit choice: the other devices of the account, each named so the user
// can tell two devices of the same label apart, with when each was last used and first signed in.

import { i18n } from '../../i18n';
import { deviceCreatedAt, lastUsed } from '../school-time';

export interface OtherDevice {
  id: string;
  label: string;
  platform: string;
  lastSeenAt: string;
}

export interface DeviceRow {
  id: string;
  /** The label, or "<label> · máy <n>" when several devices share it. */
  title: string;
  icon: 'tablet' | 'desktop';
  /** "HH:MM hôm nay" and the like; with seconds where two rows would otherwise read the same. */
  lastUsed: string;
  /** When a shared label needs it and the id carries it: the first sign-in, with seconds. */
  createdAt: string | null;
}

const TABLETS = new Set(['IPADOS', 'ANDROID']);

/**
 * Rows in the server's order. Devices of one label are numbered by ascending id: ids are
 * time-ordered, so the numbers follow creation and do not jump when the server reorders by use.
 */
export function deviceRows(devices: readonly OtherDevice[], now: number): DeviceRow[] {
  const sameLabel = (device: OtherDevice) => devices.filter((d) => d.label === device.label);
  return devices.map((device) => {
    const group = sameLabel(device);
    const shared = group.length > 1;
    const number = [...group].sort((a, b) => (a.id < b.id ? -1 : 1)).indexOf(device) + 1;
    const plain = (d: OtherDevice) => lastUsed(d.lastSeenAt, now, false);
    const clash = group.some((d) => d !== device && plain(d) === plain(device));
    const created = shared ? deviceCreatedAt(device.id) : null;
    return {
      id: device.id,
      title: shared ? i18n.t('s17.sameLabel', { label: device.label, n: number }) : device.label,
      icon: TABLETS.has(device.platform) ? 'tablet' : 'desktop',
      lastUsed: lastUsed(device.lastSeenAt, now, clash),
      createdAt: created === null ? null : lastUsed(new Date(created).toISOString(), now, true),
    };
  });
}
