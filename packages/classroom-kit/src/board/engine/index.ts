export * from './engine';
export * from './losses';
export * from './own-edits';
export * from './page-load';
export * from './rules';
export type * from './types';
export * from './workspace';
export * from './stage-sources';
