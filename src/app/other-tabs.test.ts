import { afterEach, describe, expect, it } from 'vitest';
import { createOtherTabs, OTHER_TAB_RECENT_MS } from './other-tabs';

// Two pages of one browser, on a real broadcast channel of their own.
const opened: BroadcastChannel[] = [];
const channelName = `veltra-test-${Math.random()}`;

function tab(tabId: string) {
  return createOtherTabs({
    openChannel: () => {
      const channel = new BroadcastChannel(channelName);
      opened.push(channel);
      return channel;
    },
    tabId,
    now: () => 5000,
  });
}

const delivered = () => new Promise((resolve) => setTimeout(resolve, 50));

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
    await delivered();
    expect(mine.otherTabJoined('math', 1000 + OTHER_TAB_RECENT_MS - 1)).toBe(true);
    expect(mine.otherTabJoined('math', 1000 + OTHER_TAB_RECENT_MS)).toBe(false);
    expect(mine.otherTabJoined('art', 1000)).toBe(false);
  });

  it.each([
    [{ tab: 'b', at: 2000 }, { tab: 'a', at: 1000 }, true],
    [{ tab: 'b', at: 1000 }, { tab: 'a', at: 1000 }, true],
    [{ tab: 'a', at: 1000 }, { tab: 'b', at: 1000 }, false],
    [{ tab: 'b', at: 500 }, { tab: 'a', at: 1000 }, false],
  ])('a claim %j is newer than mine %j: %s', async (theirs, mine, newer) => {
    const page = tab(mine.tab);
    page.watchOtherTabs();
    tab(theirs.tab).announceJoin('math', theirs.at);
    await delivered();
    expect(page.newerTabClaimed('math', mine)).toBe(newer);
  });

  it('reads a message without tab or time as an unknown tab claiming now', async () => {
    const page = tab('a');
    page.watchOtherTabs();
    const raw = new BroadcastChannel(channelName);
    opened.push(raw);
    raw.postMessage({ key: 'math' });
    await delivered();
    expect(page.newerTabClaimed('math', { tab: 'a', at: 4999 })).toBe(true);
    expect(page.otherTabJoined('math', 5000)).toBe(true);
  });
});
