// The join-by-link screen, loaded on first use. A token may also arrive in the address fragment:
// it is taken into the join-link store and the address is replaced by the bare path.

import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useEffect } from 'react';
import { takeJoinToken } from '../app/join-link';
import { JOIN_PATH } from '../app/paths';
import { ScreenPlaceholder } from './placeholders';

export default function JoinScreen() {
  const hash = useRouterState({ select: (state) => state.location.hash });
  const navigate = useNavigate();
  useEffect(() => {
    if (!hash) return;
    takeJoinToken(decodeURIComponent(hash));
    void navigate({ to: JOIN_PATH, replace: true });
  }, [hash, navigate]);
  return <ScreenPlaceholder title="s117.title" />;
}
