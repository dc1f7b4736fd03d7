// Board work left unsent when the app was closed is sent from the home screens, without opening
// the class, as soon as the top bar appears.

import { useApolloClient } from '@apollo/client/react';
import { useEffect } from 'react';

import { appDrainDeps, flushPendingWork } from '../../lib/collab/pending-work';

export function usePendingWorkDrain(): void {
  const client = useApolloClient();
  useEffect(() => {
    void flushPendingWork(appDrainDeps(client));
  }, [client]);
}
