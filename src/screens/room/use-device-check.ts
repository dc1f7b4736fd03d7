// The device check's live part: opens the microphone and the camera on their own (one failing never
// holds up the other), samples the microphone level ten times a second for the meter, and closes
// everything when the screen goes. The decisions themselves are the kit's pure functions.

import {
  mediaProblemOf,
  nextMicStatus,
  type CamStatus,
  type MicStatus,
} from '@veltra/classroom-kit/room';
import { useCallback, useEffect, useRef, useState } from 'react';

const SAMPLE_MS = 100;

export interface MicChoice {
  deviceId: string;
  label: string;
}

export interface DeviceCheckState {
  /** The machine's microphones, without the virtual default and communications entries. */
  mics: MicChoice[];
  /** The microphone asked for, or '' for the system's own choice. */
  micDeviceId: string;
  mic: MicStatus;
  micOpened: boolean;
  micName: string;
  level: number;
  cam: CamStatus;
  camStream: MediaStream | null;
}

const START: DeviceCheckState = {
  mics: [],
  micDeviceId: '',
  mic: 'checking',
  micOpened: false,
  micName: '',
  level: 0,
  cam: 'opening',
  camStream: null,
};

const BLOCK = 1024;

/**
 * The loudest short stretch of the last ~170 ms: the analyser keeps more than one sampling period,
 * so a short sound between two samples is not missed, and blocks keep it from being averaged away.
 */
function levelOf(analyser: AnalyserNode, buffer: Float32Array<ArrayBuffer>): number {
  analyser.getFloatTimeDomainData(buffer);
  let loudest = 0;
  for (let start = 0; start < buffer.length; start += BLOCK) {
    let sum = 0;
    for (let i = start; i < start + BLOCK; i += 1) sum += (buffer[i] ?? 0) ** 2;
    loudest = Math.max(loudest, Math.sqrt(sum / BLOCK));
  }
  return loudest;
}

function openMedia(kind: 'audio' | 'video', deviceId = ''): Promise<MediaStream> {
  if (!navigator.mediaDevices?.getUserMedia) {
    return Promise.reject(Object.assign(new Error('no media'), { name: 'NotFoundError' }));
  }
  const constraints = deviceId ? { deviceId: { exact: deviceId } } : true;
  return navigator.mediaDevices.getUserMedia({ [kind]: constraints });
}

const VIRTUAL_DEVICES = new Set(['default', 'communications']);

/** The microphones the machine lists (labels appear once a microphone was allowed). */
async function listMics(): Promise<MicChoice[]> {
  const devices = await navigator.mediaDevices?.enumerateDevices?.().catch(() => []);
  return (devices ?? [])
    .filter((d) => d.kind === 'audioinput' && !VIRTUAL_DEVICES.has(d.deviceId))
    .map((d) => ({ deviceId: d.deviceId, label: d.label }));
}

/** Opens both devices; `recheck` closes them and starts again. */
export function useDeviceCheck(): DeviceCheckState & {
  recheck: () => void;
  chooseMic: (deviceId: string) => void;
} {
  const [state, setState] = useState<DeviceCheckState>(START);
  const [round, setRound] = useState(0);
  const [micDeviceId, setMicDeviceId] = useState('');
  const patch = useRef((next: Partial<DeviceCheckState>) => setState((s) => ({ ...s, ...next })));

  useEffect(() => {
    let live = true;
    const streams: MediaStream[] = [];
    const update = patch.current;
    let audio: AudioContext | null = null;
    let sampler: ReturnType<typeof setInterval> | null = null;
    setState((s) => ({ ...START, mics: s.mics, micDeviceId }));

    void openMedia('audio', micDeviceId).then(
      (stream) => {
        streams.push(stream);
        if (!live) return;
        const track = stream.getAudioTracks()[0];
        update({ micOpened: true, micName: track?.label ?? '' });
        void listMics().then((mics) => live && update({ mics }));
        audio = new AudioContext();
        void audio.resume().catch(() => undefined);
        const analyser = audio.createAnalyser();
        analyser.fftSize = 8 * BLOCK;
        audio.createMediaStreamSource(stream).connect(analyser);
        const buffer = new Float32Array(analyser.fftSize);
        const openedAt = Date.now();
        sampler = setInterval(() => {
          const level = levelOf(analyser, buffer);
          setState((s) => ({
            ...s,
            level,
            mic: nextMicStatus(s.mic, level, Date.now() - openedAt),
          }));
        }, SAMPLE_MS);
      },
      (error: unknown) => {
        if (!live) return;
        update({ mic: mediaProblemOf(error) });
        void listMics().then((mics) => live && update({ mics }));
      },
    );
    void openMedia('video').then(
      (stream) => {
        streams.push(stream);
        if (live) update({ cam: 'ok', camStream: stream });
      },
      (error: unknown) => live && update({ cam: mediaProblemOf(error) }),
    );

    return () => {
      live = false;
      if (sampler !== null) clearInterval(sampler);
      void audio?.close().catch(() => undefined);
      for (const stream of streams) stream.getTracks().forEach((track) => track.stop());
    };
  }, [round, micDeviceId]);

  const recheck = useCallback(() => setRound((n) => n + 1), []);
  // Choosing the microphone in use tests it again.
  const chooseMic = useCallback((deviceId: string) => {
    setMicDeviceId(deviceId);
    setRound((n) => n + 1);
  }, []);
  return { ...state, recheck, chooseMic };
}

/** A short tune on the speaker; resolves false when the browser would not play without a tap. */
export async function playTune(): Promise<boolean> {
  if (typeof AudioContext === 'undefined') return false;
  const context = new AudioContext();
  try {
    await context.resume();
    if (context.state !== 'running') return false;
    const tone = context.createOscillator();
    const gain = context.createGain();
    gain.gain.value = 0.08;
    tone.frequency.value = 660;
    tone.connect(gain).connect(context.destination);
    tone.start();
    tone.stop(context.currentTime + 1.2);
    tone.onended = () => void context.close();
    return true;
  } catch {
    void context.close();
    return false;
  }
}
