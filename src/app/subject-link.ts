// Resolving a subject link ("/l/<slug>") to the class it names, for the signed-in viewer.

import type { ApolloClient } from '@apollo/client';
import { isRoomForbidden } from '../api/graphql';
import { ClassroomRoomEntryDocument } from '../generated/gql/graphql';
import type { TFunction } from '../i18n';
import type { Viewer } from './session';
import type { Flash } from './store';

/** The app never switches schools silently: a link of another school goes home. */
export function linkTarget(linkSchool: string | null, viewerSchool: string): 'home' | 'room' {
  const school = linkSchool ?? viewerSchool;
  return school.toLowerCase() === viewerSchool.toLowerCase() ? 'room' : 'home';
}

export interface LinkOutcome {
  to: string;
  flash: Flash | null;
}

const home = (flash: Flash | null = null): LinkOutcome => ({ to: '/', flash });
const info = (title: string): Flash => ({ kind: 'info', title });

export async function resolveSubjectLink(
  client: ApolloClient,
  slug: string,
  viewer: Viewer,
  linkSchool: string | null,
  t: TFunction,
): Promise<LinkOutcome> {
  if (linkTarget(linkSchool, viewer.school?.code ?? '') === 'home') {
    return home(info(t('s18.flash.otherSchool', { school: viewer.school?.name ?? '' })));
  }
  try {
    const { data } = await client.query({
      query: ClassroomRoomEntryDocument,
      variables: { slug },
      fetchPolicy: 'network-only',
    });
    const entry = data?.roomEntry;
    if (!entry) return home(info(t('s18.flash.noSuchClass')));
    if (entry.state === 'OPEN') return { to: `/lop/${entry.subjectId}/kiem-tra`, flash: null };
    return home();
  } catch (error) {
    return home(isRoomForbidden(error) ? info(t('s18.flash.forbidden')) : null);
  }
}
