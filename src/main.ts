import './start-page.css';

interface DeviceInfo {
  platform: string;
  name: string;
}

function isDeviceInfo(value: unknown): value is DeviceInfo {
  if (typeof value !== 'object' || value === null) return false;
  const { platform, name } = value as Record<string, unknown>;
  return typeof platform === 'string' && typeof name === 'string';
}

async function showDeviceName(): Promise<void> {
  const host = window.__VELTRA_HOST__;
  const line = document.getElementById('device-name');
  if (!host || !line) return;
  try {
    const info = await host.invoke('device_info');
    if (!isDeviceInfo(info) || info.name === '') return;
    line.textContent = `Máy: ${info.name}`;
    line.hidden = false;
  } catch {
    // The device line is optional; the start page stays as it is.
  }
}

void showDeviceName();
