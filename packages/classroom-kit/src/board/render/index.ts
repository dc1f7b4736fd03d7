export * from './background';
export * from './canvas-box';
export * from './draw';
export * from './palette';
export * from './pen';
export * from './thumbnail';
export * from './board-canvas';
export * from './effects';
