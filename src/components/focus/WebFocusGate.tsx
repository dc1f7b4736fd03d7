// In a browser the lock is full screen, which only a press can start: while Focus is on and the
// page is not full screen, the class waits behind this gate, whose button asks for it again.

import { useTranslation } from 'react-i18next';
import type { FocusView } from '../../lib/focus/controller';
import './focus.css';

export interface WebFocusGateProps {
  view: FocusView;
  /** The page is in full screen now. */
  fullscreen: boolean;
  /** The browser can go full screen at all. */
  canFullscreen: boolean;
  onRetry: () => void;
}

export function WebFocusGate({ view, fullscreen, canFullscreen, onRetry }: WebFocusGateProps) {
  const { t } = useTranslation('room');
  const focusing = view.focus === 'locking' || view.focus === 'on';
  if (!focusing || fullscreen || !canFullscreen) return null;
  return (
    <div className="focus-gate" role="dialog" aria-modal="true" aria-labelledby="focus-gate-title">
      <div className="focus-gate-card">
        <h2 id="focus-gate-title">{t('webFocusTitle')}</h2>
        <p>{t('webFocusBody')}</p>
        <button type="button" onClick={onRetry}>
          {t('webFocusGo')}
        </button>
      </div>
    </div>
  );
}
