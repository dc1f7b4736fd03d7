import { gql, type TypedDocumentNode } from '@apollo/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildGraphqlClient } from './client';
import { classifyError } from './errors';
import { setSessionLostHandler } from './session-lost';
import { ClassroomJoinLinkStatusDocument } from '../../generated/gql/graphql';
import { answeringTransport, heldTransport, settle, type SentOperation } from './testing';

// A full read of a class session and two smaller ones that embed it with fewer fields.
const SESSION = gql`
  query ClassroomSession($id: ID!) {
    classSession(id: $id) {
      id
      roomLocked
      myMic
      micPolicy
      micPolicyVersion
    }
  }
`;
const SESSION_WITHOUT_MIC = gql`
  query SmallRead($id: ID!) {
    classSession(id: $id) {
      id
      roomLocked
    }
  }
`;

function setup(token: string | null = 'tok') {
  const transport = heldTransport();
  const client = buildGraphqlClient({
    uri: 'http://unused/graphql',
    getToken: () => Promise.resolve(token),
    getDeviceKey: () => Promise.resolve('device-key-1'),
    transport: transport.link,
  });
  return { client, sent: transport.sent };
}

const session = (fields: Record<string, unknown>) => ({
  data: { classSession: { __typename: 'ClassSession', id: 's1', ...fields } },
});

const cached = (client: ReturnType<typeof setup>['client']) =>
  (client.cache.extract() as Record<string, Record<string, unknown>>)['ClassSession:s1'];

function sentNamed(sent: SentOperation[], index: number): SentOperation {
  const operation = sent[index];
  if (!operation) throw new Error(`operation ${index} was not sent`);
  return operation;
}

/** A network read; identical reads in flight are not merged, as two different reads would not be. */
const read = (client: ReturnType<typeof setup>['client'], query: typeof SESSION) =>
  client.query({
    query,
    variables: { id: 's1' },
    fetchPolicy: 'network-only',
    context: { queryDeduplication: false },
  });

afterEach(() => setSessionLostHandler(null));

describe('stale-answer filter on the real cache', () => {
  const full = { roomLocked: false, myMic: 'ALLOWED', micPolicy: 'OPEN', micPolicyVersion: 1 };

  it.each([
    {
      name: 'a later-issued answer arriving first keeps its roomLocked',
      reads: [SESSION, SESSION],
      answers: [
        [1, { ...full, roomLocked: true }],
        [0, { ...full, roomLocked: false }],
      ],
      expected: { roomLocked: true },
    },
    {
      name: 'an answer without myMic does not advance it; an earlier full answer still applies it',
      reads: [SESSION, SESSION_WITHOUT_MIC],
      answers: [
        [1, { roomLocked: true }],
        [0, { ...full, myMic: 'DENIED' }],
      ],
      expected: { roomLocked: true, myMic: 'DENIED' },
    },
    {
      name: 'an older microphone policy version gets the newest policy',
      reads: [SESSION, SESSION],
      answers: [
        [0, { ...full, micPolicy: 'LOCKED', micPolicyVersion: 5 }],
        [1, { ...full, micPolicy: 'OPEN', micPolicyVersion: 4 }],
      ],
      expected: { micPolicy: 'LOCKED', micPolicyVersion: 5 },
    },
    {
      name: 'answers in issue order simply apply',
      reads: [SESSION, SESSION],
      answers: [
        [0, { ...full, roomLocked: true, myMic: 'DENIED' }],
        [1, { ...full, roomLocked: false, myMic: 'ALLOWED' }],
      ],
      expected: { roomLocked: false, myMic: 'ALLOWED' },
    },
  ] as const)('$name', async ({ reads, answers, expected }) => {
    const { client, sent } = setup();
    const results = reads.map((query) => read(client, query));
    await settle();
    for (const [index, fields] of answers) sentNamed(sent, index).answer(session(fields));
    await Promise.all(results);
    expect(cached(client)).toMatchObject(expected);
  });

  it('numbers operations in call order even when their header stage finishes out of order', async () => {
    // The first read waits longer for its token than the second one.
    let releaseFirstToken: (token: string) => void = () => undefined;
    const tokens = [
      new Promise<string>((resolve) => (releaseFirstToken = resolve)),
      Promise.resolve('tok'),
    ];
    const transport = heldTransport();
    const client = buildGraphqlClient({
      uri: 'http://unused/graphql',
      getToken: () => tokens.shift() ?? Promise.resolve('tok'),
      getDeviceKey: () => Promise.resolve('k'),
      transport: transport.link,
    });
    const first = read(client, SESSION);
    const second = read(client, SESSION);
    await settle();
    releaseFirstToken('tok');
    await settle();
    // The second read reached the transport first, yet it was issued last: its answer wins.
    const [secondSent, firstSent] = transport.sent;
    secondSent?.answer(session({ ...full, roomLocked: true }));
    firstSent?.answer(session({ ...full, roomLocked: false }));
    await Promise.all([first, second]);
    expect(cached(client)).toMatchObject({ roomLocked: true });
  });

  it('keeps its memory when the cache is cleared', async () => {
    const LOCK = gql`
      mutation ClassroomSetLock {
        classSession: setLock {
          id
          roomLocked
        }
      }
    `;
    const { client, sent } = setup();
    const older = client.mutate({ mutation: LOCK });
    const newer = read(client, SESSION);
    await settle();
    sentNamed(sent, 1).answer(session({ ...full, roomLocked: true }));
    await newer;
    await client.clearStore();
    sentNamed(sent, 0).answer(session({ roomLocked: false }));
    await older;
    expect(cached(client)).toMatchObject({ roomLocked: true });
  });
});

describe('known-name merge', () => {
  type Person = {
    person: { __typename: 'RoomPerson'; id: string; fullName: string; givenName: string };
  };
  const PERSON: TypedDocumentNode<Person> = gql`
    query Person {
      person {
        id
        fullName
        givenName
      }
    }
  `;
  const person = (fullName: string, givenName: string): { data: Person } => ({
    data: { person: { __typename: 'RoomPerson', id: 'p1', fullName, givenName } },
  });

  it('an empty name never replaces a known one, also across a refetch and an overwriting write', async () => {
    const { client, sent } = setup();
    const watcher = client.watchQuery({ query: PERSON });
    const subscription = watcher.subscribe(() => undefined);
    await settle();
    sentNamed(sent, 0).answer(person('Nguyễn An', 'An'));
    await settle();

    const refetched = watcher.refetch();
    await settle();
    sentNamed(sent, 1).answer(person('', ''));
    await refetched;

    client.cache.writeQuery({ query: PERSON, data: person('', '').data, overwrite: true });
    expect(client.readQuery({ query: PERSON })?.person).toMatchObject({
      fullName: 'Nguyễn An',
      givenName: 'An',
    });

    client.cache.writeQuery({ query: PERSON, data: person('Nguyễn Bình', '').data });
    expect(client.readQuery({ query: PERSON })?.person).toMatchObject({
      fullName: 'Nguyễn Bình',
      givenName: 'An',
    });
    subscription.unsubscribe();
  });
});

describe('request stages', () => {
  const ME = gql`
    query ClassroomMe {
      signedOutReason
    }
  `;
  const LOGOUT = gql`
    mutation ClassroomLogout {
      logout
    }
  `;

  it('adds the guard, a fresh request id, the bearer and the device key to every request', async () => {
    const { client, sent } = setup('tok');
    const reads = [0, 1].map(() =>
      client.query({
        query: ME,
        fetchPolicy: 'network-only',
        context: { queryDeduplication: false },
      }),
    );
    await settle();
    for (const operation of sent) operation.answer({ data: { signedOutReason: null } });
    await Promise.all(reads);
    const ids = sent.map(({ headers }) => headers['X-Request-ID']);
    for (const { headers } of sent) {
      expect(headers).toMatchObject({
        'X-Requested-With': 'veltra',
        Authorization: 'Bearer tok',
        'X-Veltra-Device': 'device-key-1',
      });
      expect(headers['X-Request-ID']).toMatch(/^w-[0-9a-f]{32}$/);
    }
    expect(new Set(ids).size).toBe(2);
  });

  it('sends no bearer without a stored token', async () => {
    const { client, sent } = setup(null);
    const read = client.query({ query: ME });
    await settle();
    sentNamed(sent, 0).answer({ data: { signedOutReason: null } });
    await read;
    expect(sentNamed(sent, 0).headers.Authorization).toBeUndefined();
  });

  it('fails like a network failure, before sending, when the credential store cannot be read', async () => {
    const transport = heldTransport();
    const client = buildGraphqlClient({
      uri: 'http://unused/graphql',
      getToken: () => Promise.reject(new Error('keyring locked')),
      getDeviceKey: () => Promise.resolve('k'),
      transport: transport.link,
    });
    const error: unknown = await client.query({ query: ME }).catch((e: unknown) => e);
    expect(classifyError(error)).toEqual({ kind: 'network' });
    expect(transport.sent).toHaveLength(0);
  });

  const readMe = (client: ReturnType<typeof setup>['client']) => client.query({ query: ME });
  const signOut = (client: ReturnType<typeof setup>['client']) =>
    client.mutate({ mutation: LOGOUT });

  it.each([
    {
      name: 'a revoked session reports its reason',
      send: readMe,
      extensions: { code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'locked' },
      reported: ['LOCKED'],
    },
    {
      name: 'an expired session reports an expiry',
      send: readMe,
      extensions: { code: 'UNAUTHENTICATED', reason: 'SESSION_EXPIRED' },
      reported: ['EXPIRED'],
    },
    {
      name: 'a wrong school host reports no reason',
      send: readMe,
      extensions: { code: 'WRONG_SCHOOL_HOST' },
      reported: [null],
    },
    {
      name: 'sign-out handles its own refusal',
      send: signOut,
      extensions: { code: 'UNAUTHENTICATED' },
      reported: [],
    },
    {
      name: 'another refusal is not a lost session',
      send: readMe,
      extensions: { code: 'FORBIDDEN' },
      reported: [],
    },
  ])('$name; the caller still sees the refusal', async ({ send, extensions, reported }) => {
    const lost = vi.fn();
    setSessionLostHandler(lost);
    const { client, sent } = setup();
    const outcome = (send(client) as Promise<unknown>).catch((e: unknown) => e);
    await settle();
    sentNamed(sent, 0).answer({ data: null, errors: [{ message: 'x', extensions }] });
    const error = await outcome;
    expect(lost.mock.calls.map(([reason]) => reason as unknown)).toEqual(reported);
    expect(classifyError(error)).toMatchObject({ kind: 'graphql', code: extensions.code });
  });
});

describe('the answering transport of screen tests', () => {
  const ask = (answer: Record<string, unknown>) =>
    buildGraphqlClient({
      uri: 'http://unused/graphql',
      getToken: () => Promise.resolve(null),
      getDeviceKey: () => Promise.resolve('key'),
      transport: answeringTransport(() => ({ data: answer })),
    }).query({
      query: ClassroomJoinLinkStatusDocument,
      variables: { token: 'sDemoAnToan4aOpenNow0001' },
    });
  const status = { __typename: 'JoinLinkStatus', state: 'OK', validFrom: null };

  it('lets an answer the server could send through, in any key order', async () => {
    const { validFrom, ...rest } = status;
    const { data } = await ask({ joinLinkStatus: { validFrom, ...rest } });
    expect(data?.joinLinkStatus?.state).toBe('OK');
  });

  // Each of these must fail the test that receives it.
  it.fails('fails on a field the operation did not select', async () => {
    await ask({ joinLinkStatus: { ...status, validUntil: null } });
  });
  it.fails('fails on a value outside its enum', async () => {
    await ask({ joinLinkStatus: { ...status, state: 'open' } });
  });
});
