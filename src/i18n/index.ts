// The translation layer: the app's Vietnamese table and the room table in both class languages.
// Student wordings are asked for through the "student" context, which falls back to the plain key.

import { createInstance, type TFunction } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { ROOM_NS, roomEn, roomVi } from '@veltra/classroom-kit/i18n';
import { vi } from './vi';

export const STUDENT = { context: 'student' } as const;

export function createI18n() {
  const i18n = createInstance();
  void i18n.use(initReactI18next).init({
    lng: 'vi',
    fallbackLng: false,
    resources: {
      vi: { translation: vi, [ROOM_NS]: roomVi },
      en: { [ROOM_NS]: roomEn },
    },
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  return i18n;
}

export const i18n = createI18n();

export type { TFunction };
