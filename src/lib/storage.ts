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
