import { describe, expect, it } from 'vitest';
import {
  audiencePlan,
  FALLBACK_START,
  leaveReasonOf,
  liveKitUrl,
  lossLevel,
  lostSince,
  nextFallback,
  qualityLevel,
  receivesVideo,
  roomMediaProblemOf,
  type AudienceState,
  type FallbackLevel,
  type FallbackState,
  type NetLevel,
  type PublishedTrack,
} from './rules';

describe('lostSince', () => {
  it.each([
    ['no hint: the reconnecting moment', 100_000, null, 100_000],
    ['a hint 10 s earlier moves the mark back', 100_000, 90_000, 90_000],
    ['a hint 20 s earlier moves it back by 15 s only', 100_000, 80_000, 85_000],
    ['a hint after the reconnecting moment changes nothing', 100_000, 105_000, 100_000],
  ])('%s', (_case, since, hint, mark) => {
    expect(lostSince(since, hint)).toBe(mark);
  });
});

describe('leave reasons and quality', () => {
  it.each([
    ['CLIENT_INITIATED', 'client'],
    ['DUPLICATE_IDENTITY', 'duplicate'],
    ['PARTICIPANT_REMOVED', 'removed'],
    ['ROOM_DELETED', 'roomDeleted'],
    ['SIGNAL_CLOSE', 'other'],
    [undefined, 'other'],
  ])('%s → %s', (reason, leave) => {
    expect(leaveReasonOf(reason)).toBe(leave);
  });

  it.each([
    ['excellent', 3],
    ['good', 2],
    ['poor', 1],
    ['lost', 1],
    ['unknown', null],
  ])('quality %s → %s', (score, level) => {
    expect(qualityLevel(score)).toBe(level);
  });

  it.each([
    [0, 0, null],
    [2, 98, 3],
    [3, 97, 2],
    [8, 92, 2],
    [9, 91, 1],
  ])('lost %d, received %d → %s', (lost, received, level) => {
    expect(lossLevel(lost, received)).toBe(level);
  });
});

describe('receivesVideo', () => {
  it.each<[FallbackLevel, boolean, boolean, boolean]>([
    [0, false, false, true],
    [1, true, false, true],
    [1, false, false, false],
    [2, true, false, false],
    [2, false, true, true],
  ])('level %d, speaker %s, local %s → %s', (level, isSpeaker, isLocal, receives) => {
    expect(receivesVideo(level, { isSpeaker, isLocal })).toBe(receives);
  });
});

describe('nextFallback', () => {
  /** Feeds one quality sample per 250 ms tick, each run lasting its given time, from time 0. */
  function run(samples: readonly [NetLevel | null, number][]): FallbackState {
    let state = FALLBACK_START;
    let now = 0;
    for (const [quality, ms] of samples) {
      for (const end = now + ms; now <= end; now += 250) state = nextFallback(state, quality, now);
    }
    return state;
  }

  it.each<[string, [NetLevel | null, number][], FallbackLevel]>([
    [
      'poor for 4.75 s then good: no fallback',
      [
        [1, 4_750],
        [3, 1_000],
      ],
      0,
    ],
    ['poor for 5 s: only the speaker’s video', [[1, 5_000]], 1],
    ['then 10 s more: audio only', [[1, 15_000]], 2],
    ['poor for 9 s after level 1: still level 1', [[1, 14_000]], 1],
    [
      '10 s of good quality restores video',
      [
        [1, 15_000],
        [2, 10_250],
      ],
      0,
    ],
    [
      '9.75 s of good is not enough',
      [
        [1, 15_000],
        [3, 9_750],
      ],
      2,
    ],
    [
      'no measurement changes nothing',
      [
        [1, 5_000],
        [null, 30_000],
      ],
      1,
    ],
    [
      'a good sample restarts the poor count',
      [
        [1, 4_750],
        [3, 0],
        [1, 4_500],
      ],
      0,
    ],
  ])('%s', (_case, samples, level) => {
    expect(run(samples).level).toBe(level);
  });
});

describe('audiencePlan', () => {
  const tracks: PublishedTrack[] = [
    { sid: 'TR_mic', source: 'microphone' },
    { sid: 'TR_cam', source: 'camera' },
    { sid: 'TR_scr', source: 'screen_share' },
  ];
  const others = ['acc-teacher', 'staff:acc-assist', 'cam:acc-teacher', 'acc-binh'];
  const open: AudienceState = { staff: ['acc-teacher'], screen: null, peerCams: true };

  it('lets everybody receive everything when nothing is blocked and no camera view watches', () => {
    expect(audiencePlan(open, tracks, ['acc-teacher', 'acc-binh'])).toEqual({ all: true });
  });

  it.each<[string, AudienceState, string[]]>([
    ['a camera view alone makes a list', open, ['TR_mic', 'TR_cam', 'TR_scr']],
    ['cameras hidden from classmates', { ...open, peerCams: false }, ['TR_mic', 'TR_scr']],
    [
      'a share not yet opened to the class',
      { ...open, screen: { sid: 'TR_scr', open: false } },
      ['TR_mic', 'TR_cam'],
    ],
  ])('%s', (_case, state, classmate) => {
    expect(audiencePlan(state, tracks, others)).toEqual({
      all: false,
      allowed: [
        { identity: 'acc-teacher', trackSids: ['TR_mic', 'TR_cam', 'TR_scr'] },
        { identity: 'staff:acc-assist', trackSids: ['TR_mic', 'TR_cam', 'TR_scr'] },
        { identity: 'cam:acc-teacher', trackSids: ['TR_cam'] },
        { identity: 'acc-binh', trackSids: classmate },
      ],
    });
  });
});

describe('roomMediaProblemOf', () => {
  const clientError = Object.assign(new Error('negotiation timed out'), { code: 1 });
  it.each([
    ['a client error with a code', clientError, true, 'network'],
    ['the same without any such device', clientError, false, 'none'],
    ['a denied permission', new DOMException('x', 'NotAllowedError'), true, 'blocked'],
    ['no device', new DOMException('x', 'NotFoundError'), true, 'none'],
    ['a device in use', new DOMException('x', 'NotReadableError'), true, 'busy'],
  ])('%s → %s', (_case, error, hasDevice, problem) => {
    expect(roomMediaProblemOf(error, hasDevice)).toBe(problem);
  });
});

describe('liveKitUrl', () => {
  it.each([
    ['wss://media.example/rtc', 'https:', 'wss://media.example/rtc'],
    ['/edu/media', 'https:', 'wss://school.example/edu/media'],
    ['/edu/media', 'http:', 'ws://school.example/edu/media'],
  ])('%s on %s → %s', (url, protocol, address) => {
    expect(liveKitUrl(url, { protocol, host: 'school.example' })).toBe(address);
  });
});
