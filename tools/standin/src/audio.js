// The dictation service's cloud copies of recordings: "/api/audio/<history id>" (GET, DELETE)
// and "/api/audio/" (DELETE: one batch of the user's copies). Errors take the service's form.
import { HttpError, send } from './http.js';
import { authOf, getUser } from './auth.js';

export const serviceError = (status, error, message, retryAfterSec = 0) =>
  new HttpError(status, { error, message, retryAfterSec });

/** The signed-in user of a service request: a valid access token of a live session. */
export function serviceUser(ctx, req) {
  const a = authOf(ctx, req);
  if (a.error) throw serviceError(401, 'UNAUTHORIZED', 'Login session expired');
  if (!a.uid) throw serviceError(401, 'UNAUTHORIZED', 'Missing bearer token');
  const session = a.sessionId && ctx.db.prepare('SELECT revoked FROM sessions WHERE id = ?').get(a.sessionId);
  if (!getUser(ctx, a.uid) || !session || session.revoked) throw serviceError(401, 'UNAUTHORIZED', 'Login session expired');
  return a.uid;
}

export function handleAudio(req, res, url, ctx) {
  const a = { uid: serviceUser(ctx, req) };
  const rest = url.pathname.slice('/api/audio/'.length);
  let id;
  try {
    id = decodeURIComponent(rest);
  } catch {
    throw serviceError(400, 'BAD_REQUEST', 'Malformed history id');
  }
  const { db } = ctx;
  if (id === '') {
    if (req.method !== 'DELETE') throw serviceError(405, 'METHOD_NOT_ALLOWED', 'Use DELETE to remove all recordings');
    const batch = db.prepare('SELECT id FROM audio WHERE user_id = ? ORDER BY created_at_ms LIMIT ?')
      .all(a.uid, ctx.config.audioDeleteBatch).map((r) => r.id);
    const del = db.prepare('DELETE FROM audio WHERE user_id = ? AND id = ?');
    db.transaction(() => batch.forEach((bid) => del.run(a.uid, bid)))();
    const left = db.prepare('SELECT COUNT(*) AS n FROM audio WHERE user_id = ?').get(a.uid).n;
    return send(res, 200, { done: left === 0, deleted: batch.length });
  }
  if (req.method === 'GET') {
    const row = db.prepare('SELECT * FROM audio WHERE user_id = ? AND id = ?').get(a.uid, id);
    if (!row) throw serviceError(404, 'AUDIO_NOT_FOUND', 'Recording not found');
    return send(res, 200, row.data, { 'Content-Type': row.content_type, 'Cache-Control': 'no-store' });
  }
  if (req.method === 'DELETE') {
    const r = db.prepare('DELETE FROM audio WHERE user_id = ? AND id = ?').run(a.uid, id);
    return send(res, 200, { deleted: r.changes > 0 });
  }
  throw serviceError(405, 'METHOD_NOT_ALLOWED', `${req.method} is not allowed here`);
}
