// Which renderer a board uses: the page query "boardRender" (a valid value is also stored), else
// the stored flag "veltra.boardRender", else the GPU renderer. Until a GPU renderer exists here,
// every mode draws with Canvas 2D.

export const RENDER_MODES = ['gpu', 'gl', '2d'] as const;
export type RenderMode = (typeof RENDER_MODES)[number];
export const RENDER_FLAG_KEY = 'veltra.boardRender';

type FlagStorage = Pick<Storage, 'getItem' | 'setItem'>;

function isMode(value: string | null): value is RenderMode {
  return value !== null && (RENDER_MODES as readonly string[]).includes(value);
}

export function renderModeOf(search: string, storage: FlagStorage | null): RenderMode {
  const asked = new URLSearchParams(search).get('boardRender');
  try {
    if (isMode(asked)) {
      storage?.setItem(RENDER_FLAG_KEY, asked);
      return asked;
    }
    const stored = storage?.getItem(RENDER_FLAG_KEY) ?? null;
    if (isMode(stored)) return stored;
  } catch {
    // Storage refused (privacy mode): the query alone decides.
    if (isMode(asked)) return asked;
  }
  return 'gpu';
}

/** The renderer actually used: Canvas 2D for every mode while the GPU path is not built. */
export function rendererFor(_mode: RenderMode): '2d' {
  return '2d';
}
