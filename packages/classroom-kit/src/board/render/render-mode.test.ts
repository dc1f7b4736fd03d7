import { describe, expect, it } from 'vitest';

import { RENDER_FLAG_KEY, rendererFor, renderModeOf } from './render-mode';

function storage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    values,
  };
}

describe('the renderer flag', () => {
  const cases: [string, string, Record<string, string>, string][] = [
    ['nothing set', '', {}, 'gpu'],
    ['the stored flag', '', { [RENDER_FLAG_KEY]: '2d' }, '2d'],
    ['the query over the stored flag', '?boardRender=gl', { [RENDER_FLAG_KEY]: '2d' }, 'gl'],
    ['an unknown query value', '?boardRender=vulkan', { [RENDER_FLAG_KEY]: 'gl' }, 'gl'],
    ['an unknown stored value', '', { [RENDER_FLAG_KEY]: 'fast' }, 'gpu'],
  ];
  it.each(cases)('%s', (_, search, stored, expected) => {
    expect(renderModeOf(search, storage(stored))).toBe(expected);
  });

  it('stores a valid query value and draws with Canvas 2D whatever the mode', () => {
    const kept = storage();
    expect(renderModeOf('?boardRender=2d', kept)).toBe('2d');
    expect(kept.values.get(RENDER_FLAG_KEY)).toBe('2d');
    expect(rendererFor('gpu')).toBe('2d');
  });
});
