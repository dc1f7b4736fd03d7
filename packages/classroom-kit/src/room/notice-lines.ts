// The line under the title of the ended page: the next class when it is known, else the line the
// room gave, else the thank-you line with the end time.

export type EndedLine =
  | { key: 'starNextSession'; next: string }
  | { key: 'given'; text: string }
  | { key: 'endedTextHs'; time: string }
  | null;

export interface EndedLineInputs {
  /** The next-class phrase: a text, null when known to be none, undefined when not known. */
  nextWhen?: string | null;
  nextLine?: string;
  ageBandKnown: boolean;
  /** The class read said there is no next class. */
  nextKnownNone: boolean;
  /** The end time as HH:MM, or the time the page opened when the class gave none. */
  endTime: string;
}

export function endedLine({
  nextWhen,
  nextLine,
  ageBandKnown,
  nextKnownNone,
  endTime,
}: EndedLineInputs): EndedLine {
  if (typeof nextWhen === 'string') return { key: 'starNextSession', next: nextWhen };
  if (nextWhen === null) return null;
  if (nextLine) return { key: 'given', text: nextLine };
  if (ageBandKnown && nextKnownNone) return null;
  return { key: 'endedTextHs', time: endTime };
}
