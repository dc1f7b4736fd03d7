import { describe, expect, it } from 'vitest';
import { CARD_SESSION_KEY, createCardSessionStore } from './card-session';
import { memoryStorage } from '../testing/memory-storage';

describe('createCardSessionStore', () => {
  it('keeps a channel class for its subject and clears it for a timetable class', () => {
    const storage = memoryStorage();
    const store = createCardSessionStore(() => storage);
    store.pick('math', 'cs1');
    expect(store.entryVars('math')).toEqual({ sessionId: 'cs1' });
    expect(store.entryVars('art')).toEqual({});
    expect(createCardSessionStore(() => storage).entryVars('math')).toEqual({ sessionId: 'cs1' });
    store.pick('math', '');
    expect(store.entryVars('math')).toEqual({});
    expect(storage.items.has(CARD_SESSION_KEY)).toBe(false);
  });

  it.each([['{broken'], ['{"subjectId":"math","sessionId":7}'], ['null']])(
    'reads the stored %s as nothing chosen',
    (stored) => {
      const store = createCardSessionStore(() => memoryStorage({ [CARD_SESSION_KEY]: stored }));
      expect(store.get()).toBeNull();
    },
  );

  it('works for the page without storage', () => {
    const store = createCardSessionStore(() => null);
    store.pick('math', 'cs1');
    expect(store.get()).toEqual({ subjectId: 'math', sessionId: 'cs1' });
  });
});
