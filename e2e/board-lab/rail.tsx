// The student's tool rail beside the test page's board, with the board's shortcuts, as a board
// view puts it there.

import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import type { BoardEngine } from '@veltra/classroom-kit/engine';

import { StudentToolbar } from '../../src/components/board/StudentToolbar';
import { useBoardHotkeys, useEngineState } from '../../src/components/board/use-board';
import { i18n } from '../../src/i18n';

function LabRail({ engine }: { engine: BoardEngine }) {
  const state = useEngineState(engine);
  useBoardHotkeys(engine);
  return state.canWrite ? <StudentToolbar engine={engine} state={state} /> : null;
}

/** Shows the rail of `engine` in `host`; returns its removal. */
export function mountRail(host: HTMLElement, engine: BoardEngine): () => void {
  const root = createRoot(host);
  root.render(
    <I18nextProvider i18n={i18n}>
      <LabRail engine={engine} />
    </I18nextProvider>,
  );
  return () => root.unmount();
}
