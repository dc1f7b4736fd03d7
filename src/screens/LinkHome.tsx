// The home of a link session: it reaches exactly one class, so there is no schedule, no saved work
// and no review here, only the way back into that class and the way out.

import { useNavigate } from '@tanstack/react-router';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cardSession } from '../app/card-session';
import { useJoinLink } from '../app/join-link';
import { useLogout } from '../app/sign-out';
import { LEGACY_PATHS } from '../app/paths';
import type { Viewer } from '../app/session';
import { lessonOf } from '../lib/links/rules';
import { getLinkScope, type LinkScope } from '../lib/shell';
import { FlashBanner, useHomeFlash } from './home-flash';
import './LinkHome.css';

/** The link's class: the one entered in this window, then the stored scope when it agrees. */
function useLinkClass(scopeSessionId: string): LinkScope | null {
  const [known, setKnown] = useState<LinkScope | null>(() => {
    const entered = useJoinLink.getState().link?.entered;
    if (entered?.sessionId !== scopeSessionId) return null;
    const { subjectId, sessionId, target } = entered;
    return { subjectId, sessionId, lesson: lessonOf(target) };
  });
  useEffect(() => {
    let live = true;
    void getLinkScope().then((scope) => {
      if (live && scope?.sessionId === scopeSessionId) setKnown(scope);
    });
    return () => {
      live = false;
    };
  }, [scopeSessionId]);
  return known;
}

export function LinkHome({ viewer }: { viewer: Viewer }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const flash = useHomeFlash();
  const { leaving, logout } = useLogout();
  const linkClass = useLinkClass(viewer.scopeSessionId ?? '');

  const enter = (known: LinkScope) => {
    cardSession.pick(known.subjectId, known.sessionId);
    useJoinLink.getState().armAutoLobby(known.subjectId);
    void navigate({ to: LEGACY_PATHS.roomCheck, params: { subjectId: known.subjectId } });
  };

  return (
    <main className="screen link-home">
      {flash && <FlashBanner flash={flash} />}
      <div className="link-home__class">
        <h1>{t('linkHome.title')}</h1>
        {linkClass && <p>{t('linkHome.text', { lesson: linkClass.lesson })}</p>}
        <div className="link-home__actions">
          {linkClass && (
            <button type="button" className="link-home__enter" onClick={() => enter(linkClass)}>
              {t('linkHome.enter')}
            </button>
          )}
          <button type="button" onClick={() => void logout()} disabled={leaving}>
            {t(leaving ? 's18.loggingOut' : 's18.logout')}
          </button>
        </div>
      </div>
    </main>
  );
}
