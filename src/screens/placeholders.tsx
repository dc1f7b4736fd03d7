// Screens whose own subsystems are not built yet: each draws its title, so the routes that lead
// to them can be followed and tested end to end.

import { useTranslation } from 'react-i18next';
import type { Viewer } from '../app/session';
import type { AppTextKey } from '../i18n/vi';
import { STUDENT } from '../i18n';
import { FlashBanner, useHomeFlash } from './home-flash';

export function ScreenPlaceholder({ title, ns }: { title: string; ns?: 'room' }) {
  const { t } = useTranslation(ns);
  return (
    <main className="screen">
      <h1>{t(title, STUDENT)}</h1>
    </main>
  );
}

/** The home screens read the one-shot banner once and clear it. */
export function HomePlaceholder({ viewer, title }: { viewer: Viewer; title: AppTextKey }) {
  const { t } = useTranslation();
  const shown = useHomeFlash();
  return (
    <main className="screen">
      {shown && <FlashBanner flash={shown} />}
      <h1>{t(title, STUDENT)}</h1>
      <p>{viewer.fullName}</p>
    </main>
  );
}
