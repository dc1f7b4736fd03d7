// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHost, withSecrets } from './shell/fake-host';

afterEach(() => {
  delete window.__VELTRA_HOST__;
  window.localStorage.clear();
  window.sessionStorage.clear();
  vi.resetModules();
});

describe('runtime flavour fixed at load', () => {
  it('inside the host the gateway uses the bridge object present at load', async () => {
    const host = fakeHost();
    const secrets = withSecrets(host);
    window.__VELTRA_HOST__ = host;
    const shell = await import('./shell');
    delete window.__VELTRA_HOST__;
    expect(shell.IN_DESKTOP_HOST).toBe(true);
    await shell.setToken('tok');
    expect(secrets.get('session-token')).toBe('tok');
    expect(shell.openExternalLink).not.toBeNull();
  });

  it('without the bridge object it is a web page, even if the object appears later', async () => {
    const shell = await import('./shell');
    window.__VELTRA_HOST__ = fakeHost();
    expect(shell.IN_DESKTOP_HOST).toBe(false);
    await shell.setToken('tok');
    // Tests run as a development build: the token lives per tab.
    expect(window.sessionStorage.getItem('secret:session-token')).toBe('tok');
    expect(shell.openExternalLink).toBeNull();
    expect(await shell.focusBridge.capabilities()).toEqual([]);
  });
});
