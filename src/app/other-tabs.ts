// Telling a second tab of this browser apart from a second device: tabs announce on a broadcast
// channel, local to the browser, right before they ask the server to enter a class.

export const OTHER_TAB_RECENT_MS = 60000;

/** The claim of a class, by its subject. */
export const roomTabKey = (subjectId: string): string => `room:${subjectId}`;
export const JOIN_CHANNEL = 'veltra-classroom-join';

export interface TabClaim {
  tab: string;
  at: number;
}

export interface OtherTabsDeps {
  openChannel: () => BroadcastChannel | null;
  tabId: string;
  now: () => number;
}

/** A later claim wins; equal times are decided by the greater tab identifier. */
export const claimIsNewer = (claim: TabClaim, mine: TabClaim): boolean =>
  claim.at > mine.at || (claim.at === mine.at && claim.tab > mine.tab);

export function createOtherTabs(deps: OtherTabsDeps) {
  const claims = new Map<string, TabClaim>();
  let channel: BroadcastChannel | null = null;
  const ensureChannel = () => (channel ??= deps.openChannel());

  function record(message: unknown): void {
    if (typeof message !== 'object' || message === null) return;
    const { key, tab, at } = message as Record<string, unknown>;
    if (typeof key !== 'string') return;
    const from = typeof tab === 'string' ? tab : '';
    if (from === deps.tabId) return;
    claims.set(key, { tab: from, at: typeof at === 'number' ? at : deps.now() });
  }

  return {
    watchOtherTabs: (): void => {
      const open = ensureChannel();
      if (open) open.onmessage = (event: MessageEvent) => record(event.data);
    },
    announceJoin: (key: string, now: number): TabClaim => {
      const claim = { tab: deps.tabId, at: now };
      ensureChannel()?.postMessage({ key, ...claim });
      return claim;
    },
    otherTabJoined: (key: string, now: number): boolean => {
      const claim = claims.get(key);
      return claim !== undefined && now - claim.at < OTHER_TAB_RECENT_MS;
    },
    newerTabClaimed: (key: string, mine: TabClaim): boolean => {
      const claim = claims.get(key);
      return claim !== undefined && claimIsNewer(claim, mine);
    },
  };
}

export const { watchOtherTabs, announceJoin, otherTabJoined, newerTabClaimed } = createOtherTabs({
  openChannel: () =>
    typeof BroadcastChannel === 'function' ? new BroadcastChannel(JOIN_CHANNEL) : null,
  tabId: typeof crypto !== 'undefined' ? crypto.randomUUID() : String(Math.random()),
  now: () => Date.now(),
});
