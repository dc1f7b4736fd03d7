// The desktop app's pages come from its own scheme, so the API must answer that one origin across
// origins, and nobody else; the control API never.
import { afterAll, beforeAll, expect, it } from 'vitest';

import { startDevServer, type DevServer } from './devserver';

const APP = 'veltra-app://localhost';
let server: DevServer;

beforeAll(async () => {
  server = await startDevServer(['--dev-control']);
});
afterAll(() => server.stop());

it.each([
  { from: APP, path: '/graphql', allowed: APP },
  { from: APP, path: '/collab/boards/none/ops?since=0&limit=1', allowed: APP },
  { from: 'http://evil.example', path: '/graphql', allowed: null },
  { from: 'veltra-app://other', path: '/graphql', allowed: null },
  { from: APP, path: '/dev/overview', allowed: null },
])('a preflight from $from for $path', async ({ from, path, allowed }) => {
  const response = await fetch(`${server.base}${path}`, {
    method: 'OPTIONS',
    headers: {
      origin: from,
      'access-control-request-method': 'POST',
      'access-control-request-headers': 'authorization,x-requested-with,x-request-id',
    },
  });
  expect(response.headers.get('access-control-allow-origin')).toBe(allowed);
  if (allowed) {
    expect(response.status).toBe(204);
    expect(response.headers.get('access-control-allow-headers')).toContain('X-Veltra-Device');
    expect(response.headers.get('access-control-allow-credentials')).toBeNull();
  }
});

it('answers the app its GraphQL call with the origin allowed, and the control API not at all', async () => {
  const call = await server.graphql(
    { query: '{ __typename }' },
    { origin: APP, 'x-request-id': 'w-0123456789abcdef0123456789abcdef' },
  );
  expect(call.headers.get('access-control-allow-origin')).toBe(APP);
  const control = await server.control('overview', {}, { origin: APP });
  expect(control.status).toBe(403);
});
