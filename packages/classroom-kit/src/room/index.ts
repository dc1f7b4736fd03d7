export * from './devices';
export * from './join-guard';
export * from './notice-lines';
export * from './rules';
export * from './levels';
