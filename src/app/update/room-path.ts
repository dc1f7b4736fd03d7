// Which screens belong to a lesson: the device check, the waiting room and the class itself all
// live under "lop/". Nothing about updates is drawn there, and the host installs nothing.

export function isRoomPath(path: string): boolean {
  return path.startsWith('lop/') || path.includes('/lop/');
}
