// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeHost, withSecrets, type FakeHost } from './fake-host';
import type { WebFocusBridge } from './focus';
import { createShell, type ShellDeps } from './gateway';

const EDGE_WIN =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0';
const SAFARI_MAC =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function brokenStorage(): Storage {
  throw new Error('SecurityError');
}

function deps(over: Partial<ShellDeps> = {}): ShellDeps {
  return {
    host: undefined,
    dev: false,
    settings: {},
    localStorage: () => window.localStorage,
    sessionStorage: () => window.sessionStorage,
    userAgent: EDGE_WIN,
    maxTouchPoints: 0,
    pageHref: 'https://hoa-mai.veltra.vn/student/',
    pageHostname: 'hoa-mai.veltra.vn',
    setDocumentTitle: (title) => {
      document.title = title;
    },
    webFocus: () => null,
    randomBytes: (n) => new Uint8Array(n),
    ...over,
  };
}

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  document.title = '';
});

describe('endpoints from build settings', () => {
  it.each([
    [
      {},
      'http://127.0.0.1:58081/edu/graphql',
      'ws://127.0.0.1:58081/edu/ws',
      'ws://127.0.0.1:58081/edu/collab',
      'http://127.0.0.1:58081/edu/collab',
    ],
    [
      { apiUrl: '', wsUrl: '' },
      'http://127.0.0.1:58081/edu/graphql',
      'ws://127.0.0.1:58081/edu/ws',
      'ws://127.0.0.1:58081/edu/collab',
      'http://127.0.0.1:58081/edu/collab',
    ],
    [
      {
        apiUrl: 'https://api.x.vn/orvane-conf-bff-school/graphql',
        wsUrl: 'wss://api.x.vn/orvane-conf-bff-school/ws',
      },
      'https://api.x.vn/orvane-conf-bff-school/graphql',
      'wss://api.x.vn/orvane-conf-bff-school/ws',
      'wss://api.x.vn/orvane-conf-bff-school/collab',
      'https://api.x.vn/orvane-conf-bff-school/collab',
    ],
  ])('settings %j', (settings, graphql, rt, collab, collabHttp) => {
    const shell = createShell(deps({ settings }));
    expect([shell.GRAPHQL_URL, shell.RT_URL, shell.COLLAB_URL, shell.COLLAB_HTTP]).toEqual([
      graphql,
      rt,
      collab,
      collabHttp,
    ]);
  });

  it.each([
    [{}, 'hoa-mai.veltra.vn'],
    [{ publicDomain: 'lop.vn' }, 'hoa-mai.lop.vn'],
    [{ classroomWebUrl: 'https://{org}.day.vn/', publicDomain: 'lop.vn' }, 'hoa-mai.day.vn'],
  ])('school address with %j is %s', (settings, address) => {
    expect(createShell(deps({ settings })).schoolWebAddress('hoa-mai')).toBe(address);
  });
});

describe('web flavour', () => {
  it.each([
    [false, () => window.localStorage, () => window.sessionStorage],
    [true, () => window.sessionStorage, () => window.localStorage],
  ])('development build %s keeps secrets in the right store', async (dev, used, unused) => {
    const shell = createShell(deps({ dev }));
    await shell.setToken('tok');
    expect(used().getItem('secret:session-token')).toBe('tok');
    expect(unused().getItem('secret:session-token')).toBeNull();
    expect(await shell.rtProtocols()).toEqual(['bearer.tok', 'veltra.rt.v1']);
    expect(await shell.collabProtocols()).toEqual(['bearer.tok', 'veltra.collab.v1']);
    shell.rememberSignedOut('USER_CHOICE', 1000);
    expect(used().getItem('veltra.edu.signedOut')).toBe('USER_CHOICE|1000');
  });

  it('authorisation headers are read synchronously from the browser store', async () => {
    const shell = createShell(deps());
    expect(shell.browserAuthHeadersNow()).toBeNull();
    window.localStorage.setItem('secret:session-token', 'tok');
    expect(shell.browserAuthHeadersNow()).toEqual({ Authorization: 'Bearer tok' });
    window.localStorage.setItem('secret:device-key', 'stored-key');
    expect(shell.browserAuthHeadersNow()).toEqual({
      Authorization: 'Bearer tok',
      'X-Veltra-Device': 'stored-key',
    });
    expect(await shell.getDeviceKey()).toBe('stored-key');
    window.localStorage.removeItem('secret:device-key');
    expect(shell.browserAuthHeadersNow()?.['X-Veltra-Device']).toBe('stored-key');
  });

  it('signed-out note outlives a reload for ten minutes only', () => {
    const shell = createShell(deps());
    shell.rememberSignedOut('USER_CHOICE', 5000);
    expect(createShell(deps()).rememberedSignedOut(5000 + 599_999)).toBe('USER_CHOICE');
    expect(shell.rememberedSignedOut(5000 + 600_000)).toBeNull();
    expect(window.localStorage.getItem('veltra.edu.signedOut')).toBeNull();
    window.localStorage.setItem('veltra.edu.signedOut', 'USER_CHOICE');
    expect(shell.rememberedSignedOut(0)).toBeNull();
    expect(window.localStorage.getItem('veltra.edu.signedOut')).toBeNull();
    shell.rememberSignedOut('X', 1);
    shell.rememberSignedOut(null, 2);
    expect(shell.rememberedSignedOut(3)).toBeNull();
  });

  it('local notes survive in local storage and failures are swallowed', () => {
    const shell = createShell(deps());
    expect(shell.rememberedSchoolCode()).toBe('');
    shell.rememberSchoolCode('hoa-mai');
    expect(createShell(deps()).rememberedSchoolCode()).toBe('hoa-mai');
    expect(shell.watermarkSeen('acc-1')).toBe(false);
    shell.markWatermarkSeen('acc-1');
    expect(window.localStorage.getItem('veltra.edu.watermarkSeen.acc-1')).toBe('1');
    expect(shell.watermarkSeen('acc-1')).toBe(true);
    expect(shell.watermarkSeen('acc-2')).toBe(false);

    const broken = createShell(
      deps({ localStorage: brokenStorage, sessionStorage: brokenStorage }),
    );
    expect(() => {
      broken.rememberSchoolCode('x');
      broken.markWatermarkSeen('acc-1');
      broken.rememberSignedOut('USER_CHOICE', 1);
    }).not.toThrow();
    expect(broken.rememberedSchoolCode()).toBe('');
    expect(broken.watermarkSeen('acc-1')).toBe(false);
    expect(broken.rememberedSignedOut(1)).toBeNull();
    expect(broken.browserAuthHeadersNow()).toBeNull();
  });

  it('uses browser features and offers no host-only actions', async () => {
    const shell = createShell(deps({ dev: true }));
    expect(shell.IN_DESKTOP_HOST).toBe(false);
    expect(await shell.deviceInfo()).toEqual({
      platform: 'WEB',
      label: 'Edge trên Windows (chạy thử)',
    });
    expect(shell.webHostSchoolCode()).toBe('hoa-mai');
    expect(shell.hostSchoolCode()).toBeNull();
    expect(shell.roomShell()).toBe('browser');
    expect(createShell(deps({ userAgent: SAFARI_MAC })).roomShell()).toBe('safari');
    expect([shell.openPrivacySettings, shell.openExternalLink, shell.shareSurfacePicker]).toEqual([
      null,
      null,
      null,
    ]);
    await shell.setWindowTitle('Veltra Student — Toán');
    expect(document.title).toBe('Veltra Student — Toán');
    expect(await shell.updateCheck()).toEqual({ status: 'DISABLED' });
    await shell.updateSetInRoom(true);
    expect(() => shell.onUpdateProgress(() => undefined)()).not.toThrow();
    expect(() => shell.onWindowCloseRequested(() => true)()).not.toThrow();
    expect(shell.bffAssetUrl('/files/logo.png')).toBe('http://127.0.0.1:58081/files/logo.png');
  });

  it('hands the web focus bridge out, and an inert one without a document', async () => {
    const web = { capabilities: () => Promise.resolve(['FOCUS_LOCK']) } as WebFocusBridge;
    expect(createShell(deps({ webFocus: () => web })).focusBridge).toBe(web);
    const inert = createShell(deps()).focusBridge;
    expect(await inert.capabilities()).toEqual([]);
    await expect(inert.lock()).rejects.toThrow();
  });
});

describe('host flavour', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = fakeHost();
    withSecrets(host);
  });

  it('keeps secrets in the credential store, not in the page', async () => {
    const shell = createShell(deps({ host }));
    await shell.setToken('tok');
    expect(await shell.getToken()).toBe('tok');
    expect(window.localStorage.length).toBe(0);
    expect(shell.browserAuthHeadersNow()).toBeNull();
    expect(await shell.rtProtocols()).toEqual(['bearer.tok', 'veltra.rt.v1']);
    await shell.setToken(null);
    expect(await shell.collabProtocols()).toEqual(['veltra.collab.v1']);
  });

  it('keeps the signed-out note in local storage even in a development build', () => {
    const shell = createShell(deps({ host, dev: true }));
    shell.rememberSignedOut('SESSION_LOST', 10);
    expect(window.localStorage.getItem('veltra.edu.signedOut')).toBe('SESSION_LOST|10');
    expect(shell.rememberedSignedOut(20)).toBe('SESSION_LOST');
  });

  it.each([
    [
      { platform: 'windows', name: 'M'.repeat(80) },
      { platform: 'WINDOWS', label: 'M'.repeat(60) },
    ],
    [
      { platform: 'macos', name: 'MacBook' },
      { platform: 'MACOS', label: 'MacBook' },
    ],
  ])('device %j is reported as %j', async (answer, info) => {
    host.handlers.set('device_info', () => answer);
    expect(await createShell(deps({ host, dev: true })).deviceInfo()).toEqual(info);
  });

  it.each([
    [EDGE_WIN, 'windows', false],
    [SAFARI_MAC, 'macos', true],
  ])('agent %s → room shell %s, surface picker offered: %s', async (ua, shell, picker) => {
    const s = createShell(deps({ host, userAgent: ua }));
    expect(s.roomShell()).toBe(shell);
    expect(s.webHostSchoolCode()).toBe('');
    expect(s.shareSurfacePicker !== null).toBe(picker);
    if (s.shareSurfacePicker) {
      host.handlers.set('share_surface', () => {
        throw new Error('no picker');
      });
      await s.shareSurfacePicker('window');
      expect(host.calls.at(-1)).toEqual({ command: 'share_surface', args: { surface: 'window' } });
    }
  });

  it('ignores failures of links and titles but not of privacy settings', async () => {
    for (const c of ['open_link', 'plugin:window|set_title', 'open_privacy_settings']) {
      host.handlers.set(c, () => {
        throw new Error(`${c} failed`);
      });
    }
    const shell = createShell(deps({ host }));
    await shell.openExternalLink?.('https://veltra.vn/help');
    await shell.setWindowTitle('Veltra Student');
    await expect(shell.openPrivacySettings?.('mic')).rejects.toThrow('open_privacy_settings');
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['open_link', { url: 'https://veltra.vn/help' }],
      ['plugin:window|set_title', { title: 'Veltra Student' }],
      ['open_privacy_settings', { which: 'mic' }],
    ]);
    expect(document.title).toBe('');
  });

  it('passes the update contract through', async () => {
    const answer = {
      status: 'UPDATE_AVAILABLE',
      currentVersion: '1.0.0',
      version: '1.1.0',
      notes: null,
      forceUpdate: true,
    };
    host.handlers.set('update_check', () => answer);
    host.handlers.set('update_install', () => ({ status: 'UPDATE_BLOCKED_IN_ROOM' }));
    const shell = createShell(deps({ host }));
    expect(await shell.updateCheck()).toEqual(answer);
    expect(await shell.updateInstall()).toEqual({ status: 'UPDATE_BLOCKED_IN_ROOM' });
    await shell.updateSetInRoom(true);
    expect(host.calls.at(-1)).toEqual({ command: 'update_set_in_room', args: { inRoom: true } });

    const seen: unknown[] = [];
    const cancel = shell.onUpdateProgress((p) => seen.push(p));
    await flush();
    const progress = {
      phase: 'downloading',
      version: '1.1.0',
      downloaded: 10,
      total: 100,
      code: null,
    };
    host.emit('veltra://cap-nhat', progress);
    cancel();
    host.emit('veltra://cap-nhat', progress);
    expect(seen).toEqual([progress]);
  });

  it('closes the window unless the handler keeps it', async () => {
    const shell = createShell(deps({ host }));
    let keep = true;
    shell.onWindowCloseRequested(() => keep);
    await flush();
    host.emit('window://close-requested', null);
    await flush();
    keep = false;
    host.emit('window://close-requested', null);
    await flush();
    expect(host.calls.filter((c) => c.command === 'plugin:window|destroy')).toHaveLength(1);
  });
});
