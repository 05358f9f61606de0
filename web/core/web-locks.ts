// Exclusive Web Locks shared by the three windows; where the platform has none, the guarded
// work runs unlocked.
export async function withWebLock<T>(name: string, work: () => Promise<T>): Promise<T> {
  const locks = typeof navigator !== "undefined" ? (navigator as Navigator & { locks?: LockManager }).locks : undefined;
  if (!locks || typeof locks.request !== "function") return work();
  return locks.request(name, { mode: "exclusive" }, () => work()) as Promise<T>;
}
