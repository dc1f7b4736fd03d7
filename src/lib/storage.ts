// A small JSON mirror over session or local storage for the per-window stores. Storage can throw
// (quota, privacy mode, a sandboxed frame); such failures are ignored so the store keeps working for
// the current page.

export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface JsonMirror {
  /** The stored value parsed as JSON, or undefined when missing, unreadable or broken. */
  read(): unknown;
  write(value: unknown): void;
  remove(): void;
}

export function jsonMirror(storage: () => KeyValueStorage | null, key: string): JsonMirror {
  const attempt = (action: (store: KeyValueStorage) => void): void => {
    try {
      const store = storage();
      if (store) action(store);
    } catch {
      // The in-memory state stays authoritative for this page.
    }
  };
  return {
    read() {
      let value: unknown;
      attempt((store) => {
        const raw = store.getItem(key);
        value = raw === null ? undefined : JSON.parse(raw);
      });
      return value;
    },
    write(value) {
      attempt((store) => store.setItem(key, JSON.stringify(value)));
    },
    remove() {
      attempt((store) => store.removeItem(key));
    },
  };
}

/** A value kept in memory, mirrored to storage and observable; null means nothing is stored. */
export interface MirroredValue<T> {
  get: () => T | null;
  set: (value: T | null) => void;
  subscribe: (listener: (value: T | null) => void) => () => void;
}

/** Loads through `parse`, which turns anything unusable into null. */
export function mirroredValue<T>(
  storage: () => KeyValueStorage | null,
  key: string,
  parse: (raw: unknown) => T | null,
): MirroredValue<T> {
  const mirror = jsonMirror(storage, key);
  const listeners = new Set<(value: T | null) => void>();
  let current = parse(mirror.read());
  return {
    get: () => current,
    set(value) {
      current = value;
      if (value === null) mirror.remove();
      else mirror.write(value);
      for (const listener of [...listeners]) listener(value);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
