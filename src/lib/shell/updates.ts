// What the host's update service answers and reports.

export type UpdateErrorCode =
  | 'UPDATE_BLOCKED_IN_ROOM'
  | 'CHECK_FAILED'
  | 'DOWNLOAD_FAILED'
  | 'SIGNATURE_INVALID'
  | 'INSTALL_FAILED';

export type UpdateCheckResult =
  | { status: 'DISABLED' }
  | { status: 'NO_UPDATE'; currentVersion: string }
  | {
      status: 'UPDATE_AVAILABLE';
      currentVersion: string;
      version: string;
      notes: string | null;
      forceUpdate: boolean;
    }
  | { status: 'ERROR'; code: UpdateErrorCode };

export type UpdateInstallResult =
  | { status: 'DISABLED' }
  | { status: 'UPDATE_BLOCKED_IN_ROOM' }
  | { status: 'NO_UPDATE' }
  | { status: 'ALREADY_INSTALLING' }
  | { status: 'INSTALLED'; version: string }
  | { status: 'ERROR'; code: UpdateErrorCode };

export type UpdatePhase =
  'checking' | 'downloading' | 'installing' | 'success' | 'error' | 'blocked';

export interface UpdateProgress {
  phase: UpdatePhase;
  version: string | null;
  downloaded: number;
  total: number | null;
  code: UpdateErrorCode | null;
}
