// What the device check decides from what the microphone, camera and speaker did: pure functions
// of the opening errors and level samples, so the screen only draws their results.

export type MediaProblem = 'blocked' | 'none' | 'busy';
export type MicStatus = 'checking' | 'ok' | 'silent' | 'pending' | MediaProblem;
export type CamStatus = 'opening' | 'ok' | 'off' | 'pending' | MediaProblem;
export type DeviceOutcome = 'PASSED' | 'FAILED';

/** What the join operations send as `deviceCheck`; the server applies the school's rule again. */
export interface DeviceReport {
  mic: DeviceOutcome;
  camera: DeviceOutcome;
}

/** A device still opening after this long shows "pending". */
export const MEDIA_OPEN_HINT_MS = 15_000;
/** RMS level (0..1) that counts as voice. */
export const MIC_VOICE_LEVEL = 0.06;
export const MIC_SILENT_AFTER_MS = 6_000;
/** The join button stays disarmed this long after the screen became ready. */
export const JOIN_ARM_MS = 500;
export const JOIN_WAIT_MS = 30_000;

const METER_BARS = 5;
const METER_FULL_LEVEL = 0.35;

const BLOCKED_ERRORS = new Set(['NotAllowedError', 'SecurityError', 'PermissionDeniedError']);
const MISSING_ERRORS = new Set(['NotFoundError', 'OverconstrainedError', 'DevicesNotFoundError']);

/** The name of an opening error, whatever was thrown. */
export function errorName(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'name' in error) {
    const { name } = error;
    if (typeof name === 'string') return name;
  }
  return '';
}

export function mediaProblemOf(error: unknown): MediaProblem {
  const name = errorName(error);
  if (BLOCKED_ERRORS.has(name)) return 'blocked';
  if (MISSING_ERRORS.has(name)) return 'none';
  return 'busy';
}

function isProblem(status: MicStatus | CamStatus): status is MediaProblem {
  return status === 'blocked' || status === 'none' || status === 'busy';
}

/** The microphone status after one level sample, taken ten times a second while it is open. */
export function nextMicStatus(prev: MicStatus, level: number, listenedMs: number): MicStatus {
  if (isProblem(prev) || prev === 'ok') return prev;
  if (level >= MIC_VOICE_LEVEL) return 'ok';
  if (prev === 'checking' && listenedMs >= MIC_SILENT_AFTER_MS) return 'silent';
  return prev;
}

/** Lit bars of the five-bar meter. */
export function meterBars(level: number): number {
  return Math.min(METER_BARS, Math.max(0, Math.round((level * METER_BARS) / METER_FULL_LEVEL)));
}

/** A student who enters with such a microphone enters with it muted. */
export function micNeedsFix(mic: MicStatus): boolean {
  return mic !== 'ok' && mic !== 'checking';
}

/** A device switched off, still opening, or a silent microphone is not a failure. */
export function deviceFailed(status: MicStatus | CamStatus): boolean {
  return isProblem(status) || status === 'pending';
}

export function deviceReport(mic: MicStatus, cam: CamStatus): DeviceReport {
  return {
    mic: deviceFailed(mic) ? 'FAILED' : 'PASSED',
    camera: deviceFailed(cam) ? 'FAILED' : 'PASSED',
  };
}

export type FailedDevices = 'mic' | 'cam' | 'both' | null;

export function failedDevices(report: DeviceReport): FailedDevices {
  const mic = report.mic === 'FAILED';
  const cam = report.camera === 'FAILED';
  if (mic && cam) return 'both';
  if (mic) return 'mic';
  return cam ? 'cam' : null;
}

/** Every device has given its result (a microphone that opened counts while still listening). */
export function deviceSettled(mic: MicStatus, micOpened: boolean, cam: CamStatus): boolean {
  return (mic !== 'checking' || micOpened) && cam !== 'opening';
}

export function blockedDevices(mic: MicStatus, cam: CamStatus): FailedDevices {
  return failedDevices({
    mic: mic === 'blocked' ? 'FAILED' : 'PASSED',
    camera: cam === 'blocked' ? 'FAILED' : 'PASSED',
  });
}

export type Shell = 'browser' | 'safari' | 'macos' | 'windows' | 'tablet';

export interface PermissionKeys {
  title: string;
  text: string;
}

const WHICH_SUFFIX = { mic: 'Mic', cam: 'Cam', both: 'Both' } as const;

/** The permission banner's title and step text for the blocked devices on this shell. */
export function permissionKeys(which: 'mic' | 'cam' | 'both', shell: Shell): PermissionKeys {
  const suffix = WHICH_SUFFIX[which];
  if (shell === 'browser' || shell === 'safari') {
    return { title: `permTitleWeb${suffix}`, text: shell === 'safari' ? 'permSafari' : 'permWeb' };
  }
  const text = shell === 'macos' ? 'permMac' : shell === 'windows' ? 'permWindows' : 'permApp';
  return { title: `permTitleApp${suffix}`, text };
}
