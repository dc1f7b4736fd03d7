// Resolving a subject link ("/l/<slug>") to the class it names, for the signed-in viewer.

import type { ApolloClient } from '@apollo/client';
import { isRoomForbidden } from '../api/graphql';
import { ClassroomRoomEntryDocument } from '../generated/gql/graphql';
import type { TFunction } from '../i18n';
import { APPROACHABLE_STATES, entryFlash } from '../lib/entry-flash';
import { linkTarget } from '../lib/links/rules';
import type { Viewer } from './session';
import type { Flash } from './store';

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
  now: () => number = Date.now,
): Promise<LinkOutcome> {
  // A link without a school code of its own belongs to the viewer's school.
  const viewerSchool = viewer.school?.code ?? null;
  const link = { schoolCode: linkSchool ?? viewerSchool ?? '', slug };
  if (linkTarget(link, viewerSchool).go === 'home') {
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
    // A locked room or a removal is explained by the device check and the room.
    if (APPROACHABLE_STATES.has(entry.state ?? '')) {
      return { to: `/lop/${entry.subjectId}/kiem-tra`, flash: null };
    }
    return home(entryFlash(entry, now(), t));
  } catch (error) {
    return home(isRoomForbidden(error) ? info(t('s18.flash.forbidden')) : null);
  }
}
