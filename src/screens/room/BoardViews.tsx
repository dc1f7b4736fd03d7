// The two board views of the class (the teacher's board and the student's own work): the tab bar,
// the board surface with its layers, pointer input and tool rail, and the own work's save pill and
// banners. Draws from its inputs; the room decides which view is shown.

import type { BoardEngine } from '@veltra/classroom-kit/engine';
import { ROOM_NS } from '@veltra/classroom-kit/i18n';
import { attachBoardInput, boxToBoard } from '@veltra/classroom-kit/input';
import { BoardCanvas } from '@veltra/classroom-kit/render';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';

import { StudentToolbar } from '../../components/board/StudentToolbar';
import { useBoardHotkeys, useEngineState } from '../../components/board/use-board';
import type { WorkSyncView } from '../../app/room/views';
import './board-views.css';

export type BoardTab = 'board' | 'workspace';

export interface BoardViewProps {
  view: BoardTab;
  /** The engine of the shown board; null while the own work is being created. */
  engine: BoardEngine | null;
  /** The teacher's board, for the page count of its tab. */
  classEngine: BoardEngine | null;
  boardDot: boolean;
  workSync: WorkSyncView;
  onPick: (view: BoardTab) => void;
  onPenDown: () => void;
  onRetry: () => void;
}

/** "n/N" of the teacher's page; none for a single page. */
function PageCount({ engine }: { engine: BoardEngine }) {
  const { pages, currentPageId } = useEngineState(engine);
  if (pages.length < 2) return null;
  const n = pages.findIndex((page) => page.id === currentPageId) + 1;
  return (
    <span className="board-tabs__count">
      {n}/{pages.length}
    </span>
  );
}

function TabBar(props: BoardViewProps) {
  const { t } = useTranslation(ROOM_NS);
  // The teacher's tab leads nowhere while their board is closed or hidden.
  const tab = (view: BoardTab, label: string, extra?: React.ReactNode) => (
    <button
      type="button"
      role="tab"
      disabled={view === 'board' && !props.classEngine}
      aria-selected={props.view === view}
      className="board-tabs__tab"
      onClick={() => props.onPick(view)}
    >
      {label}
      {extra}
    </button>
  );
  return (
    <div className="board-tabs" role="tablist">
      {tab('workspace', t('view.ownWork'))}
      {tab(
        'board',
        t('view.board'),
        <>
          {props.classEngine && <PageCount engine={props.classEngine} />}
          {props.boardDot && (
            <span className="board-tabs__dot" role="img" aria-label={t('view.boardDot')} />
          )}
        </>,
      )}
    </div>
  );
}

/** The save state of the own work as a pill; outside the work view only when not saved. */
export function SavePill({
  sync,
  inWork,
  onRetry,
}: {
  sync: WorkSyncView;
  inWork: boolean;
  onRetry: () => void;
}) {
  const { t } = useTranslation(ROOM_NS);
  const { pill } = sync;
  if (!pill || (pill === 'saved' && !inWork)) return null;
  return (
    <p className={`work-pill work-pill--${pill}`} role="status" data-pill={pill}>
      {t(`work.${pill}`)}
      {pill === 'failed' && (
        <button type="button" className="work-pill__retry" onClick={onRetry}>
          {t('work.retry')}
        </button>
      )}
    </p>
  );
}

function WorkBanner({ sync }: { sync: WorkSyncView }) {
  const { t } = useTranslation(ROOM_NS);
  if (!sync.banner) return null;
  const text = sync.banner === 'full' ? t('work.full') : t('work.offline');
  return (
    <div className="room-banner room-banner--warning work-banner" role="status">
      {text}
    </div>
  );
}

/** One board on screen: its two layers, the pointer router and, when writing is allowed, the rail. */
function BoardSurface({ engine, onPenDown }: { engine: BoardEngine; onPenDown: () => void }) {
  const host = useRef<HTMLDivElement>(null);
  const state = useEngineState(engine);
  useBoardHotkeys(engine);
  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const canvas = new BoardCanvas(element, engine);
    const detach = attachBoardInput(element, engine, { toBoard: boxToBoard(element) });
    return () => {
      detach();
      canvas.dispose();
    };
  }, [engine]);
  return (
    <div className="board-view__body">
      {state.canWrite && <StudentToolbar engine={engine} state={state} />}
      <div className="board-view__fit">
        <div
          ref={host}
          className="board-surface"
          data-board={engine.getState().kind}
          data-load={state.viewLoad}
          onPointerDownCapture={onPenDown}
        />
      </div>
    </div>
  );
}

export function BoardView(props: BoardViewProps) {
  return (
    <div className="board-view" data-view={props.view}>
      <header className="board-view__top">
        <TabBar {...props} />
        <SavePill
          sync={props.workSync}
          inWork={props.view === 'workspace'}
          onRetry={props.onRetry}
        />
      </header>
      {props.view === 'workspace' && <WorkBanner sync={props.workSync} />}
      {props.engine ? (
        <BoardSurface key={props.view} engine={props.engine} onPenDown={props.onPenDown} />
      ) : (
        <div className="board-view__body board-view__loading" aria-busy="true" />
      )}
    </div>
  );
}
