// The table of screen routes and the rule each route applies before it shows its screen.

import { useApolloClient } from '@apollo/client/react';
import {
  createRootRoute,
  createRoute,
  createRouter,
  lazyRouteComponent,
  Outlet,
  useLocation,
  useNavigate,
  useParams,
} from '@tanstack/react-router';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DeviceChoiceScreen } from '../screens/DeviceChoiceScreen';
import { FirstPasswordScreen } from '../screens/FirstPasswordScreen';
import { LinkHome } from '../screens/LinkHome';
import { MyDayScreen } from '../screens/MyDayScreen';
import { ScreenPlaceholder } from '../screens/placeholders';
import { SignInScreen } from '../screens/SignInScreen';
import { ClassRoom } from '../screens/ClassRoom';
import { DeviceCheckScreen } from '../screens/room/DeviceCheckScreen';
import { BlockedScreen, RoomNoticePage } from '../screens/RoomNotice';
import { WaitingRoom } from '../screens/WaitingRoom';
import { releaseBootCover } from './boot/cover';
import { Boot, BootError, RouteCrash } from './boot/views';
import { takeJoinToken } from './join-link';
import { useLobby } from './lobby-store';
import { JOIN_PATH, LEGACY_PATHS } from './paths';
import { ROOM_PATHS } from './room/entrance';
import { LeaveTo, loggedOutPath, SignedIn, useSessionRead, type Viewer } from './session';
import { SignOutCover } from './sign-out';
import { useClassroom } from './store';
import { UpdateBanner } from './update/UpdateBanner';
import { resolveSubjectLink } from './subject-link';

/** Sits after the screen in the root, so the first screen's own Boot has already taken its hold. */
function CoverRelease() {
  useEffect(() => releaseBootCover(), []);
  return null;
}

function Root() {
  return (
    <>
      <Outlet />
      <UpdateBanner />
      <SignOutCover />
      <CoverRelease />
    </>
  );
}

/** A screen behind the signed-in guard, with the route's own concrete path. */
function guarded(screen: (viewer: Viewer) => React.ReactNode) {
  return function Guarded() {
    const path = useLocation({ select: (location) => location.href });
    return <SignedIn path={path}>{screen}</SignedIn>;
  };
}

/** A path parameter of the current route, as text ("" when absent). */
function useParam(name: string): string {
  const params: unknown = useParams({ strict: false });
  const value = (params as Record<string, unknown>)[name];
  return typeof value === 'string' ? value : '';
}

function Home() {
  const session = useSessionRead();
  const returnTo = useClassroom((state) => state.returnTo);
  if (session.viewer && returnTo) {
    return <LeaveTo to={returnTo} before={() => useClassroom.getState().setReturnTo(null)} />;
  }
  if (session.data === undefined) {
    return session.error ? <BootError error={session.error} retry={session.retry} /> : <Boot />;
  }
  if (!session.viewer) return <LeaveTo to={loggedOutPath(session.data)} />;
  return session.viewer.scopeSessionId ? (
    <LinkHome viewer={session.viewer} />
  ) : (
    <MyDayScreen viewer={session.viewer} />
  );
}

function SignInRoute() {
  const session = useSessionRead();
  if (session.loading && session.data === undefined) return <Boot />;
  if (session.viewer) return <LeaveTo to="/" />;
  return <SignInScreen cachedReason={session.data?.signedOutReason} />;
}

function SubjectLink({ viewer }: { viewer: Viewer }) {
  const slug = useParam('slug');
  const client = useApolloClient();
  const navigate = useNavigate();
  const { t } = useTranslation();
  // A deep link brings its own school code; read once, then cleared now that a viewer is known.
  const [linkSchool] = useState(() => useLobby.getState().linkSchool);
  useEffect(() => useLobby.getState().setLinkSchool(null), []);
  useEffect(() => {
    let live = true;
    void resolveSubjectLink(client, slug, viewer, linkSchool, t).then(({ to, flash }) => {
      if (!live) return;
      if (flash) useClassroom.getState().setFlash(flash);
      void navigate({ to, replace: true });
    });
    return () => {
      live = false;
    };
  }, [client, slug, viewer, linkSchool, navigate, t]);
  return <Boot />;
}

type RoomScreen = (props: { viewer: Viewer; subjectId: string }) => React.ReactNode;

/** A room screen of the subject in the address, keyed by it so another subject starts afresh. */
function roomRoute(Screen: RoomScreen) {
  function SubjectScreen({ viewer }: { viewer: Viewer }) {
    const subjectId = useParam('subjectId');
    return <Screen key={subjectId} viewer={viewer} subjectId={subjectId} />;
  }
  return guarded((viewer) => <SubjectScreen viewer={viewer} />);
}

function JoinTokenIntake() {
  const token = useParam('token');
  // The token never stays in the address bar or the history.
  return <LeaveTo to={JOIN_PATH} before={() => takeJoinToken(token)} />;
}

const rootRoute = createRootRoute({ component: Root });

const route = (path: string, component: () => React.ReactNode) =>
  createRoute({ getParentRoute: () => rootRoute, path, component });

const routeTree = rootRoute.addChildren([
  route('/', Home),
  route(LEGACY_PATHS.login, SignInRoute),
  route('/doi-mat-khau', FirstPasswordScreen),
  route('/thiet-bi', DeviceChoiceScreen),
  route(
    '/bai-da-luu',
    guarded(() => <ScreenPlaceholder title="s37.title" />),
  ),
  route(
    '/l/$slug',
    guarded((viewer) => <SubjectLink viewer={viewer} />),
  ),
  route('/j/$token', JoinTokenIntake),
  createRoute({
    getParentRoute: () => rootRoute,
    path: JOIN_PATH,
    component: lazyRouteComponent(() => import('../screens/JoinScreen')),
  }),
  route(ROOM_PATHS.check, roomRoute(DeviceCheckScreen)),
  route(ROOM_PATHS.inClass, roomRoute(ClassRoom)),
  route(ROOM_PATHS.notice, roomRoute(RoomNoticePage)),
  route(ROOM_PATHS.blocked, roomRoute(BlockedScreen)),
  route(
    '/lop/$subjectId/bang/$boardId',
    guarded(() => <ScreenPlaceholder title="s33.title" />),
  ),
  createRoute({
    getParentRoute: () => rootRoute,
    path: '/class/$subjectId/session/$sessionId/review',
    // Unknown search values (the review tab) are dropped without error.
    validateSearch: (): Record<string, never> => ({}),
    component: lazyRouteComponent(() => import('../screens/ReviewScreen')),
  }),
  route(ROOM_PATHS.waiting, roomRoute(WaitingRoom)),
]);

function basePathOf(base: string): string {
  const trimmed = base.endsWith('/') ? base.slice(0, -1) : base;
  return trimmed === '' ? '/' : trimmed;
}

export function createAppRouter() {
  return createRouter({
    routeTree,
    basepath: basePathOf(import.meta.env.BASE_URL),
    defaultPendingComponent: Boot,
    defaultErrorComponent: RouteCrash,
    // An unknown address opens the home screen, replacing the history entry.
    defaultNotFoundComponent: () => <LeaveTo to="/" />,
    scrollRestoration: true,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;
