export * from './port';
export * from './rules';
export * from './stand-in';
export * from './livekit-room';
