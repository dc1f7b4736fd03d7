// The room's status pill for Focus: busy while locking, a lock while on, a warning after an
// offline unlock; nothing while Focus is off.

import { useTranslation } from 'react-i18next';
import type { FocusView } from '../../lib/focus/controller';
import { focusPillOf } from '../../app/room-focus';
import './focus.css';

export function FocusPill({ view }: { view: FocusView }) {
  const { t } = useTranslation('room');
  const pill = focusPillOf(view);
  if (!pill) return null;
  return (
    <span className={`focus-pill focus-pill-${pill.tone}`} role="status">
      <span className="focus-pill-mark" aria-hidden="true" />
      {t(pill.key)}
    </span>
  );
}
