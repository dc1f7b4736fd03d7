// The one-shot banner other screens leave for the home screens: taken from the app store when the
// screen opens, or whenever one is set while it is open, and cleared there at once.

import { useEffect, useState } from 'react';
import { useClassroom, type Flash } from '../app/store';
import './home-flash.css';

export function useHomeFlash(): Flash | null {
  const incoming = useClassroom((state) => state.flash);
  const [shown, setShown] = useState(incoming);
  useEffect(() => {
    if (!incoming) return;
    setShown(incoming);
    useClassroom.getState().setFlash(null);
  }, [incoming]);
  return shown;
}

export function FlashBanner({ flash }: { flash: Flash }) {
  return (
    <div role="status" className={`flash flash--${flash.kind}`}>
      <p className="flash__title">{flash.title}</p>
      {flash.text && <p>{flash.text}</p>}
    </div>
  );
}
