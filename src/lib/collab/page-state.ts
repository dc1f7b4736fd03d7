// Read-only loading of one page (saved works, reviews): its snapshot and its history to the head.

import {
  loadPageState as loadPage,
  pageSourceOf,
  type ByteFetchers,
  type LoadedPage,
} from '@veltra/classroom-kit/engine';

import { collabFetchers } from '../board-sync';

/**
 * The page as the server holds it, read to the head of its history; a history that stops short
 * fails instead of showing an incomplete page as ready.
 */
export function loadPageState(
  fetchers: ByteFetchers | null,
  boardId: string,
  pageId: string,
): Promise<LoadedPage> {
  return loadPage(pageSourceOf(fetchers ?? collabFetchers(boardId)), pageId);
}
