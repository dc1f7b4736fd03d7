// The viewer's text repeated faintly over the stage, so that a photo of the screen still says whose
// screen it was. It sits above the content and below the dock, toasts and floating panels, lets
// every press through and is invisible to assistive technology.

import './focus.css';

export const WATERMARK_REPEATS = 96;

export function Watermark({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <div className="focus-watermark" aria-hidden="true">
      {Array.from({ length: WATERMARK_REPEATS }, (_, i) => (
        <span key={i}>{text}</span>
      ))}
    </div>
  );
}
