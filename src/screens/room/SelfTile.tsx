// The student's own tile before class: the camera preview (mirrored) or a dark tile with the name,
// and, in the waiting room, the microphone and camera toggles taken into class.

import { ROOM_NS } from '@veltra/classroom-kit/i18n';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

export function SelfTile({ stream, name }: { stream: MediaStream | null; name: string }) {
  const { t } = useTranslation(ROOM_NS);
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (video.current) video.current.srcObject = stream;
  }, [stream]);
  return (
    <figure className="room-tile room-tile--self">
      {stream ? (
        <video ref={video} autoPlay muted playsInline />
      ) : (
        <span className="room-tile__off" aria-hidden="true" />
      )}
      <figcaption>{t('you', { name })}</figcaption>
    </figure>
  );
}

/** The camera while `on`; closed when switched off or when the screen goes. */
export function useCamera(on: boolean): MediaStream | null {
  const [stream, setStream] = useState<MediaStream | null>(null);
  useEffect(() => {
    if (!on || !navigator.mediaDevices?.getUserMedia) return;
    let live = true;
    let opened: MediaStream | null = null;
    void navigator.mediaDevices.getUserMedia({ video: true }).then(
      (media) => {
        opened = media;
        if (live) setStream(media);
        else media.getTracks().forEach((track) => track.stop());
      },
      () => undefined,
    );
    return () => {
      live = false;
      opened?.getTracks().forEach((track) => track.stop());
      setStream(null);
    };
  }, [on]);
  return stream;
}
