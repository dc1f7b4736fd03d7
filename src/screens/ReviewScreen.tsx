// The class review, loaded on first use.

import { useLocation } from '@tanstack/react-router';
import { SignedIn } from '../app/session';
import { ScreenPlaceholder } from './placeholders';

export default function ReviewScreen() {
  const path = useLocation({ select: (location) => location.pathname });
  return <SignedIn path={path}>{() => <ScreenPlaceholder title="s89.title" />}</SignedIn>;
}
