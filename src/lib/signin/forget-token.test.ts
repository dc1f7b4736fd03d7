import { describe, expect, it } from 'vitest';
import { FORGET_MAX_DELAY_MS, forgetDelayMs, forgetToken } from './forget-token';

/** A credential store whose deletions fail a given number of times, or "succeed" without effect. */
function flakyStore(failures: number, mode: 'throw' | 'silent' = 'throw') {
  let token: string | null = 'tok';
  let attempts = 0;
  return {
    get attempts() {
      return attempts;
    },
    getToken: () => Promise.resolve(token),
    setToken: (value: null) => {
      attempts += 1;
      if (attempts <= failures) {
        return mode === 'throw' ? Promise.reject(new Error('keyring locked')) : Promise.resolve();
      }
      token = value;
      return Promise.resolve();
    },
  };
}

describe('forgetting the session token', () => {
  it.each([
    [1, 500],
    [2, 1000],
    [3, 2000],
    [5, 8000],
    [6, FORGET_MAX_DELAY_MS],
    [40, FORGET_MAX_DELAY_MS],
  ])('waits %i → %i ms before trying again', (attempt, ms) => {
    expect(forgetDelayMs(attempt)).toBe(ms);
  });

  it.each([
    ['a deletion that fails', 'throw'],
    ['a deletion that reports success but leaves the token', 'silent'],
  ] as const)(
    'keeps trying after %s, and resolves only once the token is gone',
    async (_, mode) => {
      const store = flakyStore(4, mode);
      const waits: number[] = [];
      const retries: number[] = [];
      await forgetToken({
        ...store,
        sleep: (ms) => {
          waits.push(ms);
          return Promise.resolve();
        },
        onRetry: (attempt) => retries.push(attempt),
      });
      expect(await store.getToken()).toBeNull();
      expect(store.attempts).toBe(5);
      expect(retries).toEqual([1, 2, 3, 4]);
      expect(waits).toEqual([500, 1000, 2000, 4000]);
    },
  );

  it('treats an unreadable store as not yet cleared', async () => {
    const store = flakyStore(0);
    let reads = 0;
    await forgetToken({
      setToken: store.setToken,
      getToken: () => (++reads < 3 ? Promise.reject(new Error('no keyring')) : store.getToken()),
      sleep: () => Promise.resolve(),
    });
    expect(reads).toBe(3);
  });

  it('does not resolve while the token stays', async () => {
    const store = flakyStore(Infinity);
    let done = false;
    let waited = 0;
    // After ten waits the clock stops: the attempt in progress never ends, as on a dead keyring.
    const sleep = () => (++waited < 10 ? Promise.resolve() : new Promise<void>(() => undefined));
    void forgetToken({ ...store, sleep }).then(() => (done = true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(done).toBe(false);
    expect(store.attempts).toBe(10);
    expect(await store.getToken()).toBe('tok');
  });
});
