export * from './router';
export * from './hotkeys';
