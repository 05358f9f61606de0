// The local stand-in for the dictation service and the hosted backend: one HTTP server.
// Test-only routes live under "/__standin/", outside /api, /auth and /rest; they exist only when
// the server is started with a test secret, and answer only requests that carry it.
import http from 'node:http';
import { timingSafeEqual } from 'node:crypto';
import { openDatabase, jwtSecretFor, resetDatabase } from './db.js';
import { HttpError, CORS_HEADERS, readJson, send } from './http.js';
import { authOf, confirmEmail, createUser, handleAuth, liveAuthOf, userJson } from './auth.js';
import { handleRest } from './rest.js';
import { handleAudio, serviceError } from './audio.js';
import { createService } from './service.js';
import { TABLES } from './tables.js';

const DEFAULT_CONFIG = {
  confirmEmail: false,
  accessTokenTtlSec: 3600,
  refreshReuseIntervalSec: 10,
  refuseRefreshReuse: false,
  audioDeleteBatch: 50,
  latencyMs: 0,
  dictationTranscript: 'ini dikte percobaan dari server lokal',
  practiceTranscript: 'Aku sampai sepuluh menit lagi. Sampai ketemu!',
  keepDictationAudio: true,
  signInFailuresPerWindow: 30,
  signInFailureWindowSec: 300,
};

const LOG_LIMIT = 5000;

// The pages' own origins: the desktop program's embedded pages and the front end's dev server.
export const APP_ORIGINS = ['zelvon://localhost', 'http://localhost:5173', 'http://127.0.0.1:5173'];
export const TEST_SECRET_HEADER = 'x-standin-secret';

const sameSecret = (given, secret) => {
  const a = Buffer.from(String(given ?? ''));
  const b = Buffer.from(secret);
  return a.length === b.length && timingSafeEqual(a, b);
};

// origins: a list of allowed origins or a predicate over one. siteUrl: where e-mail links may
// send a session (the pages' site); other redirect_to addresses fall back to it.
export function createStandin({ dbPath = ':memory:', jwtSecret, anonKey, config = {}, testSecret, origins = APP_ORIGINS,
  siteUrl } = {}) {
  const db = openDatabase(dbPath);
  const ctx = {
    db,
    jwtSecret: jwtSecretFor(db, jwtSecret),
    anonKey: anonKey || null,
    config: { ...DEFAULT_CONFIG, ...config },
    signInFailures: new Map(),
    baseUrl: () => `http://127.0.0.1:${server.address()?.port ?? 0}`,
    siteUrl: () => siteUrl || ctx.baseUrl(),
  };
  const originAllowed = typeof origins === 'function' ? origins : (o) => origins.includes(o);
  const service = createService(ctx);
  let faults = [];
  let log = [];
  let seq = 0;

  // A rule's path is a prefix of the request's path with its query ("/auth/v1/token?grant_type=refresh_token").
  function matchFault(req, target) {
    const i = faults.findIndex((f) =>
      (!f.method || f.method.toUpperCase() === req.method) && target.startsWith(f.path ?? '/'));
    if (i < 0) return null;
    const f = faults[i];
    if (typeof f.times === 'number') {
      f.times -= 1;
      if (f.times <= 0) faults.splice(i, 1);
    }
    return f;
  }

  async function testRoute(req, res, url) {
    const p = url.pathname.slice('/__standin'.length);
    if (p === '/health') return send(res, 200, { ok: true });
    if (req.method === 'POST' && p === '/reset') {
      resetDatabase(db);
      faults = [];
      log = [];
      service.reset();
      ctx.signInFailures.clear();
      ctx.config = { ...DEFAULT_CONFIG, ...config };
      return send(res, 200, { ok: true });
    }
    if (req.method === 'POST' && p === '/config') {
      const body = await readJson(req);
      for (const k of Object.keys(body)) {
        if (!(k in DEFAULT_CONFIG)) throw new HttpError(400, { message: `unknown setting ${k}` });
      }
      ctx.config = { ...ctx.config, ...body };
      return send(res, 200, ctx.config);
    }
    if (req.method === 'POST' && p === '/seed') {
      const body = await readJson(req);
      const users = [];
      for (const u of body.users ?? []) {
        users.push(userJson(await createUser(ctx, { email: u.email, password: u.password, data: u.data, confirmed: u.confirmed !== false, id: u.id })));
      }
      for (const [table, rows] of Object.entries(body.rows ?? {})) {
        const t = Object.prototype.hasOwnProperty.call(TABLES, table) ? TABLES[table] : null;
        if (!t) throw new HttpError(400, { message: `unknown table ${table}` });
        for (const row of rows) {
          const cols = Object.keys(row).filter((c) => Object.prototype.hasOwnProperty.call(t.columns, c));
          const vals = cols.map((c) => (t.columns[c] === 'bool' ? (row[c] ? 1 : 0) : row[c]));
          db.prepare(`INSERT OR REPLACE INTO "${table}" (${cols.map((c) => `"${c}"`).join(', ')}) VALUES (${cols.map(() => '?').join(', ')})`).run(...vals);
        }
      }
      for (const a of body.audio ?? []) {
        db.prepare('INSERT OR REPLACE INTO audio (user_id, id, content_type, data, created_at_ms) VALUES (?, ?, ?, ?, ?)')
          .run(a.userId, a.id, a.contentType ?? 'audio/wav', Buffer.from(a.base64 ?? '', 'base64'), Date.now());
      }
      return send(res, 200, { users });
    }
    if (req.method === 'POST' && p === '/confirm') {
      const body = await readJson(req);
      const u = confirmEmail(ctx, body.email);
      if (!u) throw new HttpError(404, { message: 'no such user' });
      return send(res, 200, userJson(u));
    }
    if (p === '/faults') {
      if (req.method === 'DELETE') {
        faults = [];
        return send(res, 200, { ok: true });
      }
      if (req.method === 'POST') {
        const body = await readJson(req);
        faults.push(...(Array.isArray(body) ? body : [body]));
        return send(res, 200, { faults });
      }
      return send(res, 200, { faults });
    }
    if (p === '/replies') {
      if (req.method === 'DELETE') {
        service.reset();
        return send(res, 200, { ok: true });
      }
      if (req.method === 'POST') {
        const body = await readJson(req);
        return send(res, 200, { replies: service.queue(Array.isArray(body) ? body : [body]) });
      }
      return send(res, 200, { replies: service.replies() });
    }
    if (p === '/requests') {
      if (req.method === 'DELETE') {
        log = [];
        return send(res, 200, { ok: true });
      }
      const since = Number(url.searchParams.get('since') ?? 0);
      return send(res, 200, log.filter((e) => e.seq > since));
    }
    if (p === '/mail') {
      return send(res, 200, db.prepare('SELECT seq, kind, email, redirect_to, token, created_at FROM mail ORDER BY seq').all());
    }
    const m = /^\/rows\/([a-z_]+)$/.exec(p);
    if (m && TABLES[m[1]]) {
      const t = TABLES[m[1]];
      const rows = db.prepare(`SELECT * FROM "${m[1]}" ORDER BY rowid`).all().map((r) => {
        const o = { ...r };
        for (const [c, ty] of Object.entries(t.columns)) if (ty === 'bool' && o[c] !== null) o[c] = o[c] === 1;
        return o;
      });
      return send(res, 200, rows);
    }
    if (p === '/audio') {
      return send(res, 200, db.prepare('SELECT user_id, id, content_type, length(data) AS size FROM audio').all());
    }
    // A kept recording's bytes as the service received them, for tests that compare its samples.
    const a = /^\/audio\/([^/]+)$/.exec(p);
    if (req.method === 'GET' && a) {
      const row = db.prepare('SELECT content_type, data FROM audio WHERE id = ?').get(decodeURIComponent(a[1]));
      if (!row) throw new HttpError(404, { message: 'no such recording' });
      res.writeHead(200, { 'Content-Type': row.content_type, 'Content-Length': row.data.length });
      return res.end(row.data);
    }
    throw new HttpError(404, { message: `no test route ${p}` });
  }

  async function route(req, res, url, entry) {
    const path = url.pathname;
    if (path.startsWith('/auth/v1/') || path.startsWith('/rest/v1/')) {
      if (!req.headers.apikey || (ctx.anonKey && req.headers.apikey !== ctx.anonKey)) {
        throw new HttpError(401, { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' });
      }
      if (path.startsWith('/auth/v1/')) return handleAuth(req, res, url, ctx);
      const auth = liveAuthOf(ctx, req);
      if (auth.error) {
        throw new HttpError(401, { code: auth.error === 'JWT expired' ? 'PGRST303' : 'PGRST301', details: null, hint: null, message: auth.error });
      }
      return handleRest(req, res, url, ctx, auth);
    }
    if (path.startsWith('/api/audio/')) return handleAudio(req, res, url, ctx);
    if (service.handles(path)) return service.handle(req, res, url, entry);
    if (path.startsWith('/api/')) throw serviceError(404, 'NOT_FOUND', `${path} is not served here`);
    throw new HttpError(404, { message: `${path} is not served here` });
  }

  const server = http.createServer(async (req, res) => {
    // A browser names the page's origin on every cross-origin request: pages of other origins
    // get neither an answer nor the permission to read one.
    const origin = req.headers.origin;
    if (origin !== undefined) {
      if (!originAllowed(origin)) return send(res, 403, { message: `origin ${origin} is not allowed` });
      for (const [k, v] of Object.entries(CORS_HEADERS)) res.setHeader(k, v);
      res.setHeader('Access-Control-Allow-Origin', origin);
    }
    res.setHeader('Vary', 'Origin');
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      return res.end();
    }
    let url;
    try {
      url = new URL(req.url, 'http://127.0.0.1');
    } catch {
      return send(res, 400, { message: 'bad address' });
    }
    const testOnly = url.pathname.startsWith('/__standin/');
    if (testOnly && !testSecret) return send(res, 404, { message: `${url.pathname} is not served here` });
    if (testOnly && !sameSecret(req.headers[TEST_SECRET_HEADER], testSecret)) {
      return send(res, 401, { message: 'test routes need the test secret' });
    }
    const entry = testOnly ? null : {
      seq: ++seq,
      method: req.method,
      path: url.pathname,
      search: url.search,
      userId: authOf(ctx, req).uid ?? null,
      requestId: req.headers['x-request-id'] ?? null,
      platform: req.headers['x-client-platform'] ?? null,
      contentType: req.headers['content-type'] ?? null,
      startedAt: Date.now(),
      endedAt: null,
      status: null,
    };
    if (entry) {
      log.push(entry);
      if (log.length > LOG_LIMIT) log.splice(0, log.length - LOG_LIMIT);
      res.on('finish', () => { entry.status = res.statusCode; entry.endedAt = Date.now(); });
      res.on('close', () => { if (entry.endedAt === null) entry.endedAt = Date.now(); });
    }
    try {
      if (testOnly) return await testRoute(req, res, url);
      const fault = matchFault(req, url.pathname + url.search);
      const delay = (fault?.delayMs ?? 0) + ctx.config.latencyMs;
      if (delay > 0) await new Promise((r) => setTimeout(r, delay));
      if (fault?.network) {
        if (entry) entry.status = 0;
        req.socket.destroy();
        return undefined;
      }
      if (fault?.status) {
        const body = fault.body ?? (url.pathname.startsWith('/api/')
          ? { error: `HTTP_${fault.status}`, message: 'Scripted failure', retryAfterSec: 0 }
          : { message: 'Scripted failure' });
        return send(res, fault.status, body, fault.headers ?? {});
      }
      return await route(req, res, url, entry);
    } catch (e) {
      if (e instanceof HttpError) return send(res, e.status, e.body, e.headers);
      console.error('[standin]', e);
      if (url.pathname.startsWith('/api/')) return send(res, 500, { error: 'INTERNAL', message: String(e?.message ?? e), retryAfterSec: 0 });
      return send(res, 500, { message: String(e?.message ?? e) });
    }
  });

  // Keep idle connections well past the clients' own idle limit, so a client never reuses a
  // connection the server is closing at that moment (a reset under load otherwise).
  server.keepAliveTimeout = 65_000;
  server.headersTimeout = 66_000;

  return {
    server,
    ctx,
    listen(port = 8787, host = '127.0.0.1') {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
          server.off('error', reject);
          resolve(`http://${host}:${server.address().port}`);
        });
      });
    },
    close() {
      return new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => {
          db.close();
          resolve();
        });
      });
    },
  };
}
