// Page-level waiting and error views, and the breathing logo that waiting regions show.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureOf } from '../../api/graphql';
import { bootCoverUp, dropBootCover, holdBootCover, onBootCoverGone } from './cover';
import logoUrl from './logo.svg';
import { markBootResume } from './resume';
import './views.css';

export const BOOT_SLOW_MS = 15000;
export const BOOT_HOLD_MAX_MS = 8000;
/** Two waits in a row closer than this read as one: the second logo shows without fading in. */
const BRAND_WAIT_JOIN_MS = 1000;

/** The app's own reloads leave the mark, so the next page shows the finished logo at once. */
const reloadPage = () => {
  markBootResume();
  window.location.reload();
};

/** While `pending` and the cover is up, keep the cover, for at most `maxMs`. */
export function useBootHold(pending: boolean, maxMs: number = BOOT_HOLD_MAX_MS): void {
  useEffect(() => {
    if (!pending || !bootCoverUp()) return;
    const release = holdBootCover();
    const timer = setTimeout(release, maxMs);
    return () => {
      clearTimeout(timer);
      release();
    };
  }, [pending, maxMs]);
}

function useCoverUp(): boolean {
  const [up, setUp] = useState(bootCoverUp);
  useEffect(() => onBootCoverGone(() => setUp(false)), []);
  return up;
}

let lastBrandWaitGoneAt = Number.NEGATIVE_INFINITY;

export type BrandWaitSize = 'sm' | 'md' | 'lg';

export function BrandWait({
  size = 'md',
  holdBoot = false,
}: {
  size?: BrandWaitSize;
  holdBoot?: boolean;
}) {
  useBootHold(holdBoot);
  const [fadeIn] = useState(() => performance.now() - lastBrandWaitGoneAt >= BRAND_WAIT_JOIN_MS);
  useEffect(
    () => () => {
      lastBrandWaitGoneAt = performance.now();
    },
    [],
  );
  return (
    <span className={`brand-wait brand-wait--${size}${fadeIn ? ' brand-wait--fade' : ''}`}>
      <img src={logoUrl} alt="" />
    </span>
  );
}

let warmed = false;

/** Prefetches the logo once per page, in idle time. */
export function warmBrandWait(): void {
  if (warmed) return;
  warmed = true;
  const fetchLogo = () => {
    new Image().src = logoUrl;
  };
  if (typeof requestIdleCallback === 'function') requestIdleCallback(fetchLogo, { timeout: 5000 });
  else setTimeout(fetchLogo, 2000);
}

/** The full-page waiting view. Under the cover it draws a still box: one animated logo at a time. */
export function Boot() {
  const { t } = useTranslation();
  const coverUp = useCoverUp();
  const [mountedUnderCover] = useState(coverUp);
  const [slow, setSlow] = useState(false);
  useEffect(() => holdBootCover(), []);
  useEffect(() => {
    const timer = setTimeout(() => {
      setSlow(true);
      // An exit animation would suggest success; the retry must be visible at once.
      dropBootCover();
    }, BOOT_SLOW_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="page-wait" role="status" aria-label={t('boot.loading')}>
      {coverUp ? (
        <span className="brand-wait brand-wait--lg" />
      ) : (
        <span
          className={`brand-wait brand-wait--lg${mountedUnderCover ? '' : ' brand-wait--fade'}`}
        >
          <img src={logoUrl} alt="" />
        </span>
      )}
      <p>{t('boot.loading')}</p>
      {slow && (
        <div className="page-wait__slow">
          <p>{t('boot.slow')}</p>
          <button type="button" onClick={reloadPage}>
            {t('retry')}
          </button>
        </div>
      )}
    </div>
  );
}

function ErrorPattern({
  title,
  text,
  action,
  onAction,
}: {
  title: string;
  text?: string;
  action: string;
  onAction: () => void;
}) {
  return (
    <div className="page-error" role="alert">
      <h1>{title}</h1>
      {text && <p>{text}</p>}
      <button type="button" onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

/** The session read failed at start with nothing cached; the address stays where it is. */
export function BootError({ error, retry }: { error: unknown; retry: () => void }) {
  const { t } = useTranslation();
  const title = failureOf(error) === 'network' ? t('s15.networkTitle') : t('s15.serverTitle');
  return <ErrorPattern title={title} action={t('retry')} onAction={retry} />;
}

export function RouteCrash({ error }: { error: unknown }) {
  const { t } = useTranslation();
  useEffect(() => {
    console.error('[route-crash]', error);
    // A crash of the first screen must not leave the cover over the way out.
    dropBootCover();
  }, [error]);
  return (
    <ErrorPattern
      title={t('crash.title')}
      text={t('crash.text')}
      action={t('crash.reload')}
      onAction={reloadPage}
    />
  );
}
