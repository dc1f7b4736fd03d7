import { afterEach, describe, expect, it, vi } from 'vitest';
import { createOtherTabs } from './other-tabs';

// Two pages of one browser, on a real broadcast channel of their own.
const opened: BroadcastChannel[] = [];
const channelName = `veltra-test-${Math.random()}`;
const MARK = 'delivered-up-to-here';

function tab(tabId: string) {
  let own: BroadcastChannel | null = null;
  const page = createOtherTabs({
    openChannel: () => {
      own = new BroadcastChannel(channelName);
      opened.push(own);
      return own;
    },
    tabId,
    now: () => 5000,
  });
  return Object.assign(page, {
    /**
     * Resolves once `receiver` has read everything this tab sent so far: a channel delivers in
     * the order it was posted on, so a marker sent after them arrives after them.
     */
    async deliveredTo(receiver: ReturnType<typeof createOtherTabs>) {
      own?.postMessage({ key: MARK, tab: 'marker', at: 5000 });
      await vi.waitFor(() => expect(receiver.otherTabJoined(MARK, 5000)).toBe(true));
    },
  });
}

afterEach(() => {
  for (const channel of opened.splice(0)) channel.close();
});

describe('other tabs', () => {
  it('records another tab’s claim, not its own, and ages it out after a minute', async () => {
    const mine = tab('a');
    const other = tab('b');
    mine.watchOtherTabs();
    other.watchOtherTabs();
    other.announceJoin('math', 1000);
    mine.announceJoin('art', 1000);
    await other.deliveredTo(mine);
    await mine.deliveredTo(other);
    expect(mine.otherTabJoined('math', 1000 + 59_999)).toBe(true);
    expect(mine.otherTabJoined('math', 1000 + 60_000)).toBe(false);
    expect(mine.otherTabJoined('art', 1000)).toBe(false);
    expect(other.otherTabJoined('art', 1000)).toBe(true);
  });

  it.each([
    [{ tab: 'b', at: 2000 }, { tab: 'a', at: 1000 }, true],
    [{ tab: 'b', at: 1000 }, { tab: 'a', at: 1000 }, true],
    [{ tab: 'a', at: 1000 }, { tab: 'b', at: 1000 }, false],
    [{ tab: 'b', at: 500 }, { tab: 'a', at: 1000 }, false],
  ])('a claim %j is newer than mine %j: %s', async (theirs, mine, newer) => {
    const page = tab(mine.tab);
    page.watchOtherTabs();
    const sender = tab(theirs.tab);
    sender.announceJoin('math', theirs.at);
    await sender.deliveredTo(page);
    expect(page.newerTabClaimed('math', mine)).toBe(newer);
  });

  it('reads a message without tab or time as an unknown tab claiming now', async () => {
    const page = tab('a');
    page.watchOtherTabs();
    const raw = new BroadcastChannel(channelName);
    opened.push(raw);
    raw.postMessage({ key: 'math' });
    await vi.waitFor(() => expect(page.otherTabJoined('math', 5000)).toBe(true));
    expect(page.newerTabClaimed('math', { tab: 'a', at: 4999 })).toBe(true);
    expect(page.otherTabJoined('math', 5000)).toBe(true);
  });
});
