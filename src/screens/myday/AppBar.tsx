// The top bar of the home screens: the school, the main navigation, who is signed in and the way
// out.

import { Link } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import type { Viewer } from '../../app/session';
import { useLogout } from '../../app/sign-out';
import { initialsOf } from '../../lib/myday/names';
import { usePendingWorkDrain } from './use-pending-work-drain';

export function AppBar({ viewer }: { viewer: Viewer }) {
  const { t } = useTranslation();
  const { leaving, logout } = useLogout();
  usePendingWorkDrain();
  const fullName = viewer.fullName ?? '';
  return (
    <header className="app-bar">
      <span className="app-bar__school">{viewer.school?.name}</span>
      <nav className="app-bar__nav" aria-label={t('s18.navLabel')}>
        <Link to="/" activeOptions={{ exact: true }}>
          {t('s18.nav')}
        </Link>
        <Link to="/bai-da-luu">{t('s37.nav')}</Link>
      </nav>
      <span className="app-bar__me">
        <span className="app-bar__initials" aria-hidden="true">
          {initialsOf(fullName)}
        </span>
        <span>{fullName}</span>
      </span>
      <button
        type="button"
        className="button button--secondary"
        disabled={leaving}
        onClick={() => void logout()}
      >
        {t(leaving ? 's18.loggingOut' : 's18.logout')}
      </button>
    </header>
  );
}
