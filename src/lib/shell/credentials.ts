// The three stored secrets (session token, device key, link scope) over whichever store holds
// them: the OS credential store through the host, or the browser store in the web edition.

import type { VeltraHostBridge } from '../../host-bridge';
import { base64UrlOf, parseLinkScope, serializeLinkScope, type LinkScope } from './rules';

export type SecretName = 'session-token' | 'device-key' | 'link-scope';

export interface SecretStore {
  get(name: SecretName): Promise<string | null>;
  /** An empty or null value deletes the entry. */
  set(name: SecretName, value: string | null): Promise<void>;
}

export function hostSecretStore(host: VeltraHostBridge): SecretStore {
  return {
    async get(name) {
      const value = await host.invoke('secret_get', { name });
      return typeof value === 'string' ? value : null;
    },
    async set(name, value) {
      if (value === null || value === '') await host.invoke('secret_delete', { name });
      else await host.invoke('secret_set', { name, value });
    },
  };
}

/** The key under which the web edition keeps a secret; the teacher web classroom reads the token. */
export function browserSecretKey(name: SecretName): string {
  return `secret:${name}`;
}

export function browserSecretStore(storage: () => Storage): SecretStore {
  return {
    get(name) {
      try {
        return Promise.resolve(storage().getItem(browserSecretKey(name)));
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },
    set(name, value) {
      try {
        if (value === null || value === '') storage().removeItem(browserSecretKey(name));
        else storage().setItem(browserSecretKey(name), value);
        return Promise.resolve();
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },
  };
}

export type RandomBytes = (count: number) => Uint8Array;

export const cryptoRandomBytes: RandomBytes = (count) =>
  crypto.getRandomValues(new Uint8Array(count));

export interface Credentials {
  getToken: () => Promise<string | null>;
  setToken: (token: string | null) => Promise<void>;
  getLinkScope: () => Promise<LinkScope | null>;
  setLinkScope: (scope: LinkScope | null) => Promise<void>;
  getDeviceKey: () => Promise<string>;
  /** The device key already held in memory, for callers that cannot wait. */
  cachedDeviceKey: () => string | null;
}

export function createCredentials(
  store: SecretStore,
  randomBytes: RandomBytes = cryptoRandomBytes,
): Credentials {
  let deviceKey: string | null = null;
  // Concurrent first calls share one read-or-create so the machine gets exactly one key.
  let pendingKey: Promise<string> | null = null;

  async function loadOrCreateKey(): Promise<string> {
    const stored = await store.get('device-key');
    if (stored) return stored;
    const created = base64UrlOf(randomBytes(32));
    await store.set('device-key', created);
    return created;
  }

  return {
    getToken: () => store.get('session-token'),
    async setToken(token) {
      await store.set('session-token', token);
      if (token === null || token === '') {
        // A link session ends with its token; a leftover scope is harmless, so its failure is not.
        await store.set('link-scope', null).catch(() => undefined);
      }
    },
    async getLinkScope() {
      try {
        return parseLinkScope(await store.get('link-scope'));
      } catch {
        return null;
      }
    },
    setLinkScope: (scope) =>
      store.set('link-scope', scope === null ? null : serializeLinkScope(scope)),
    getDeviceKey() {
      if (deviceKey !== null) return Promise.resolve(deviceKey);
      if (pendingKey === null) {
        pendingKey = loadOrCreateKey().then(
          (key) => {
            deviceKey = key;
            pendingKey = null;
            return key;
          },
          (error: unknown) => {
            // A failed store must not poison later attempts.
            pendingKey = null;
            throw error;
          },
        );
      }
      return pendingKey;
    },
    cachedDeviceKey: () => deviceKey,
  };
}
