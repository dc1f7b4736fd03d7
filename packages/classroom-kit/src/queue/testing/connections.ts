// Database connections as the browser hands them out, so that a test can close one under the
// queue the way a browser does.

import { forceCloseDatabase } from 'fake-indexeddb';
import { vi } from 'vitest';

/** Every connection opened through `factory` from now on, in order. */
export function watchConnections(factory: IDBFactory): IDBDatabase[] {
  const opened: IDBDatabase[] = [];
  const open = factory.open.bind(factory);
  vi.spyOn(factory, 'open').mockImplementation((name, version) => {
    const request = open(name, version);
    request.addEventListener('success', () => opened.push(request.result));
    return request;
  });
  return opened;
}

// The library's typing asks for the class where it takes a connection.
type Connection = Parameters<typeof forceCloseDatabase>[0];

/** The browser closes the connection on its own (storage cleared in the developer tools). */
export function closedByBrowser(db: IDBDatabase): void {
  forceCloseDatabase(db as unknown as Connection);
}
