// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import {
  browserSecretStore,
  createCredentials,
  hostSecretStore,
  type RandomBytes,
  type SecretStore,
} from './credentials';
import { fakeHost, withSecrets, type FakeHost } from './fake-host';

const scope = { subjectId: 's1', sessionId: 'c1', lesson: 'Toán · 9N' };
const fixedRandom: RandomBytes = (n) => Uint8Array.from({ length: n }, (_, i) => i);

interface Flavour {
  name: string;
  make: () => { store: SecretStore; read: (name: string) => string | null; breakAll: () => void };
}

const flavours: Flavour[] = [
  {
    name: 'host',
    make: () => {
      const host = fakeHost();
      const secrets = withSecrets(host);
      return {
        store: hostSecretStore(host),
        read: (name) => secrets.get(name) ?? null,
        breakAll: () => {
          for (const c of ['secret_get', 'secret_set', 'secret_delete']) {
            host.handlers.set(c, () => {
              throw new Error('credential store locked');
            });
          }
        },
      };
    },
  },
  {
    name: 'web',
    make: () => {
      let broken = false;
      const storage = (): Storage => {
        if (broken) throw new Error('SecurityError');
        return window.localStorage;
      };
      return {
        store: browserSecretStore(storage),
        read: (name) => window.localStorage.getItem(`secret:${name}`),
        breakAll: () => {
          broken = true;
        },
      };
    },
  },
];

beforeEach(() => {
  window.localStorage.clear();
});

describe.each(flavours)('credentials on the $name store', ({ make }) => {
  it('clearing the token also deletes the link scope; storing a new one leaves it', async () => {
    const { store, read } = make();
    const creds = createCredentials(store, fixedRandom);
    await creds.setToken('t1');
    await creds.setLinkScope(scope);
    await creds.setToken('t2');
    expect(await creds.getLinkScope()).toEqual(scope);
    expect(await creds.getToken()).toBe('t2');
    await creds.setToken(null);
    expect(await creds.getToken()).toBeNull();
    expect(read('link-scope')).toBeNull();
    expect(await creds.getLinkScope()).toBeNull();
  });

  it.each([[null], ['']])('writing %j removes the entry', async (value) => {
    const { store, read } = make();
    await store.set('session-token', 'tok');
    await store.set('session-token', value);
    expect(read('session-token')).toBeNull();
  });

  it('cuts a long lesson to 120 characters when writing', async () => {
    const { store } = make();
    const creds = createCredentials(store, fixedRandom);
    await creds.setLinkScope({ ...scope, lesson: 'ữ'.repeat(300) });
    expect((await creds.getLinkScope())?.lesson).toBe('ữ'.repeat(120));
  });

  it('creates the device key once, even for concurrent first calls, and stores it', async () => {
    const { store, read } = make();
    let draws = 0;
    const creds = createCredentials(store, (n) => {
      draws++;
      return fixedRandom(n);
    });
    const keys = await Promise.all([
      creds.getDeviceKey(),
      creds.getDeviceKey(),
      creds.getDeviceKey(),
    ]);
    expect(draws).toBe(1);
    expect(new Set(keys).size).toBe(1);
    expect(keys[0]).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(read('device-key')).toBe(keys[0]);
    expect(creds.cachedDeviceKey()).toBe(keys[0]);
  });

  it('keeps the stored device key of an earlier run', async () => {
    const { store } = make();
    await store.set('device-key', 'earlier-key');
    const creds = createCredentials(store, () => {
      throw new Error('must not draw a new key');
    });
    expect(await creds.getDeviceKey()).toBe('earlier-key');
  });

  it('store failures: token and key reads reject, link scope reads as null', async () => {
    const { store, breakAll } = make();
    const creds = createCredentials(store, fixedRandom);
    breakAll();
    await expect(creds.getToken()).rejects.toThrow();
    await expect(creds.getDeviceKey()).rejects.toThrow();
    await expect(creds.setToken(null)).rejects.toThrow();
    expect(await creds.getLinkScope()).toBeNull();
  });
});

describe('host credential store', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = fakeHost();
  });

  it('a failing link-scope deletion after the token deletion is ignored', async () => {
    withSecrets(host);
    host.handlers.set('secret_delete', (a) => {
      if (a?.name === 'link-scope') throw new Error('gone');
    });
    await createCredentials(hostSecretStore(host), fixedRandom).setToken(null);
    expect(host.calls.map((c) => [c.command, c.args?.name])).toEqual([
      ['secret_delete', 'session-token'],
      ['secret_delete', 'link-scope'],
    ]);
  });

  it('a failed key creation is retried by the next call rather than remembered', async () => {
    const secrets = withSecrets(host);
    let fail = true;
    host.handlers.set('secret_set', (a) => {
      if (fail) throw new Error('locked');
      secrets.set(String(a?.name), String(a?.value));
    });
    const creds = createCredentials(hostSecretStore(host), fixedRandom);
    await expect(creds.getDeviceKey()).rejects.toThrow('locked');
    fail = false;
    const key = await creds.getDeviceKey();
    expect(secrets.get('device-key')).toBe(key);
  });

  it.each([
    // 512 bytes are kept, 513 are not; a Vietnamese letter takes three.
    ['secret_set', { name: 'link-scope', value: 'ữ'.repeat(170) + 'ab' }, null],
    ['secret_set', { name: 'link-scope', value: 'ữ'.repeat(171) }, 'giá trị không hợp lệ'],
    ['secret_set', { name: 'session-token', value: '' }, 'giá trị không hợp lệ'],
    ['secret_set', { name: 'theme', value: 'x'.repeat(513) }, 'giá trị không hợp lệ'],
    ['secret_set', { name: 'theme', value: 'x' }, 'tên bí mật không hợp lệ'],
    ['secret_get', { name: 'theme' }, 'tên bí mật không hợp lệ'],
    ['secret_delete', { name: 'Session-Token' }, 'tên bí mật không hợp lệ'],
  ])('the stand-in refuses as the host does: %s %j', async (command, args, refusal) => {
    withSecrets(host);
    const call = host.invoke(command, args);
    if (refusal) await expect(call).rejects.toThrow(refusal);
    else await expect(call).resolves.toBeNull();
  });

  it('keeps the link scope of the longest lesson title a server can send', async () => {
    const secrets = withSecrets(host);
    const creds = createCredentials(hostSecretStore(host), fixedRandom);
    const lesson = '\u0001"'.repeat(100);
    await creds.setLinkScope({ subjectId: 'sub-toan-4a', sessionId: 'ses-toan-4a-open', lesson });
    expect(secrets.has('link-scope')).toBe(true);
    expect(await creds.getLinkScope()).toMatchObject({ sessionId: 'ses-toan-4a-open' });
  });

  it('a non-text answer reads as absent', async () => {
    host.handlers.set('secret_get', () => 42);
    expect(await hostSecretStore(host).get('session-token')).toBeNull();
  });
});
