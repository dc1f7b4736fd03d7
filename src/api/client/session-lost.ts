// The one path every channel takes when the server says the session is gone: the GraphQL error
// stage and the realtime channel both report here, and the handler installed at start-up acts.

import type { SignedOut } from '../../app/signed-out';

export type SessionLostHandler = (reason: SignedOut | null) => void;

let handler: SessionLostHandler | null = null;

export function setSessionLostHandler(fn: SessionLostHandler | null): void {
  handler = fn;
}

export function reportSessionLost(reason: SignedOut | null): void {
  handler?.(reason);
}
