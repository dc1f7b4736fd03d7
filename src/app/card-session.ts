// The class chosen for a subject in this window (a My Day card, a join link, the link-session home),
// sent with the entry operations of the device check, the waiting room and the room.

import { createCardSessionStore } from '../lib/myday/card-session';

export const cardSession = createCardSessionStore(() =>
  typeof window === 'undefined' ? null : window.sessionStorage,
);
