import { describe, expect, it } from 'vitest';

import { parseMirrored } from './mirror';

function block(bytes: number[], at: number): number[] {
  const header = new DataView(new ArrayBuffer(12));
  header.setUint32(0, bytes.length, true);
  header.setBigUint64(4, BigInt(at), true);
  return [...new Uint8Array(header.buffer), ...bytes];
}

describe('parseMirrored', () => {
  const two = [...block([1, 2, 3], 258), ...block([9], 2 ** 40)];
  it.each([
    ['nothing', [], []],
    [
      'two blocks',
      two,
      [
        { bytes: [1, 2, 3], at: 258 },
        { bytes: [9], at: 2 ** 40 },
      ],
    ],
    ['a last block cut short', two.slice(0, -1), [{ bytes: [1, 2, 3], at: 258 }]],
    ['a header cut short', [...block([7], 1), 5, 0, 0], [{ bytes: [7], at: 1 }]],
  ])('reads %s', (_case, input, expected) => {
    const parsed = parseMirrored(new Uint8Array(input)).map(({ bytes, at }) => ({
      bytes: [...bytes],
      at,
    }));
    expect(parsed).toEqual(expected);
  });

  it('reads blocks from a view into a larger buffer', () => {
    const buffer = new Uint8Array([0xff, ...block([4, 5], 6)]);
    const [op] = parseMirrored(buffer.subarray(1));
    expect(op && [...op.bytes]).toEqual([4, 5]);
  });
});
