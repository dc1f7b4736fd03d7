import { describe, expect, it } from 'vitest';
import {
  blockedDevices,
  deviceFailed,
  deviceReport,
  deviceSettled,
  failedDevices,
  mediaProblemOf,
  meterBars,
  micNeedsFix,
  nextMicStatus,
  permissionKeys,
  type CamStatus,
  type MicStatus,
} from './devices';

describe('mediaProblemOf', () => {
  it.each([
    ['NotAllowedError', 'blocked'],
    ['SecurityError', 'blocked'],
    ['PermissionDeniedError', 'blocked'],
    ['NotFoundError', 'none'],
    ['OverconstrainedError', 'none'],
    ['DevicesNotFoundError', 'none'],
    ['NotReadableError', 'busy'],
    ['AbortError', 'busy'],
  ])('%s → %s', (name, problem) => {
    expect(mediaProblemOf(new DOMException('x', name))).toBe(problem);
  });

  it.each([[null], ['NotAllowedError'], [{ name: 42 }], [new Error('boom')]])(
    'reads anything else thrown (%j) as a busy device',
    (thrown) => {
      expect(mediaProblemOf(thrown)).toBe('busy');
    },
  );
});

describe('nextMicStatus', () => {
  it.each<[MicStatus, number, number, MicStatus]>([
    ['checking', 0.06, 100, 'ok'],
    ['checking', 0.05, 5_999, 'checking'],
    ['checking', 0.05, 6_000, 'silent'],
    ['ok', 0, 60_000, 'ok'], // a quiet period after voice does not undo it
    ['silent', 0.2, 7_000, 'ok'],
    ['pending', 0.2, 100, 'ok'],
    ['pending', 0, 20_000, 'pending'],
    ['blocked', 0.5, 100, 'blocked'],
    ['none', 0.5, 100, 'none'],
    ['busy', 0.5, 100, 'busy'],
  ])('%s with level %d after %d ms → %s', (prev, level, listened, next) => {
    expect(nextMicStatus(prev, level, listened)).toBe(next);
  });

  it('stays ok once a single voice sample came before the silent mark', () => {
    const samples = [0.01, 0.06, 0.01, 0.01];
    let status: MicStatus = 'checking';
    samples.forEach((level, i) => (status = nextMicStatus(status, level, 2_000 * (i + 1))));
    expect(status).toBe('ok');
  });
});

describe('meterBars', () => {
  it.each([
    [0, 0],
    [0.03, 0],
    [0.04, 1],
    [0.07, 1],
    [0.175, 3],
    [0.35, 5],
    [0.9, 5],
    [-0.1, 0],
  ])('level %d lights %d bars', (level, bars) => {
    expect(meterBars(level)).toBe(bars);
  });
});

describe('device failures', () => {
  it.each<[MicStatus | CamStatus, boolean]>([
    ['blocked', true],
    ['none', true],
    ['busy', true],
    ['pending', true],
    ['off', false],
    ['opening', false],
    ['checking', false],
    ['silent', false],
    ['ok', false],
  ])('deviceFailed(%s) = %s', (status, failed) => {
    expect(deviceFailed(status)).toBe(failed);
  });

  it.each<[MicStatus, CamStatus, ReturnType<typeof failedDevices>]>([
    ['ok', 'ok', null],
    ['silent', 'off', null], // a silent microphone enters muted but has not failed
    ['busy', 'ok', 'mic'],
    ['ok', 'blocked', 'cam'],
    ['pending', 'none', 'both'],
  ])('mic %s and camera %s fail %s', (mic, cam, failed) => {
    expect(failedDevices(deviceReport(mic, cam))).toBe(failed);
  });

  it('reports a silent microphone as passed while it still needs a fix', () => {
    expect(deviceReport('silent', 'ok')).toEqual({ mic: 'PASSED', camera: 'PASSED' });
    expect(micNeedsFix('silent')).toBe(true);
    expect(micNeedsFix('checking')).toBe(false);
    expect(micNeedsFix('ok')).toBe(false);
  });

  it.each<[MicStatus, boolean, CamStatus, boolean]>([
    ['checking', false, 'ok', false],
    ['checking', true, 'ok', true],
    ['ok', false, 'opening', false],
    ['blocked', false, 'off', true],
  ])('settled(mic %s, opened %s, cam %s) = %s', (mic, opened, cam, settled) => {
    expect(deviceSettled(mic, opened, cam)).toBe(settled);
  });

  it('names only the blocked devices', () => {
    expect(blockedDevices('blocked', 'busy')).toBe('mic');
    expect(blockedDevices('blocked', 'blocked')).toBe('both');
    expect(blockedDevices('none', 'ok')).toBeNull();
  });
});

describe('permissionKeys', () => {
  it.each([
    ['mic', 'browser', 'permTitleWebMic', 'permWeb'],
    ['both', 'safari', 'permTitleWebBoth', 'permSafari'],
    ['cam', 'windows', 'permTitleAppCam', 'permWindows'],
    ['mic', 'macos', 'permTitleAppMic', 'permMac'],
    ['both', 'tablet', 'permTitleAppBoth', 'permApp'],
  ] as const)('%s on %s → %s / %s', (which, shell, title, text) => {
    expect(permissionKeys(which, shell)).toEqual({ title, text });
  });
});
