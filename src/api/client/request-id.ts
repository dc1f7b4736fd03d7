// One id per request, echoed by the server and passed to its own services, so a single id finds
// the whole chain of logs. Never added to pre-signed storage URLs: it would break their signature.

import { cryptoRandomBytes, type RandomBytes } from '../../lib/shell/credentials';

export const REQUEST_ID_HEADER = 'X-Request-ID';

export function newRequestId(randomBytes: RandomBytes = cryptoRandomBytes): string {
  let hex = '';
  for (const byte of randomBytes(16)) hex += byte.toString(16).padStart(2, '0');
  return `w-${hex}`;
}

export function withRequestId(
  headers: Record<string, string> = {},
  randomBytes: RandomBytes = cryptoRandomBytes,
): Record<string, string> {
  return { ...headers, [REQUEST_ID_HEADER]: newRequestId(randomBytes) };
}
