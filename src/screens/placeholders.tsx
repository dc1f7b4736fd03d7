// Screens whose own subsystems are not built yet: each draws its title, so the routes that lead
// to them can be followed and tested end to end.

import { useTranslation } from 'react-i18next';
import { STUDENT } from '../i18n';

export function ScreenPlaceholder({ title, ns }: { title: string; ns?: 'room' }) {
  const { t } = useTranslation(ns);
  return (
    <main className="screen">
      <h1>{t(title, STUDENT)}</h1>
    </main>
  );
}
