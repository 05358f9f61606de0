// The auth API of the hosted backend, as far as the pages use it: password sign-in and
// sign-up (with or without e-mail confirmation), resend, recovery, refresh-token rotation,
// sign-out and the user.
import { randomBytes, randomUUID, scrypt, timingSafeEqual } from 'node:crypto';
import { promisify } from 'node:util';
import { HttpError, bearer, readJson, send } from './http.js';
import { signJwt, verifyJwt } from './jwt.js';
import { pgTimestamp } from './tables.js';

const API_VERSION = { 'X-Supabase-Api-Version': '2024-01-01' };

export const authError = (status, code, message, extra = {}) =>
  new HttpError(status, { code, error_code: code, msg: message, message, ...extra }, API_VERSION);

const iso = (ms = Date.now()) => new Date(ms).toISOString();

// scrypt runs on the thread pool: a burst of sign-ins must not stall every other request.
const scryptAsync = promisify(scrypt);

async function hashPassword(password) {
  const salt = randomBytes(16);
  const hash = await scryptAsync(String(password), salt, 32);
  return `scrypt$${salt.toString('base64')}$${hash.toString('base64')}`;
}

async function passwordMatches(password, stored) {
  const [kind, salt, hash] = String(stored).split('$');
  if (kind !== 'scrypt') return false;
  const want = Buffer.from(hash, 'base64');
  const got = await scryptAsync(String(password), Buffer.from(salt, 'base64'), want.length);
  return timingSafeEqual(got, want);
}

// Failed password sign-ins per client address, limited as the hosted backend limits them.
function failuresOf(ctx, address, now) {
  const windowMs = ctx.config.signInFailureWindowSec * 1000;
  const kept = (ctx.signInFailures.get(address) ?? []).filter((t) => now - t < windowMs);
  if (kept.length) ctx.signInFailures.set(address, kept);
  else ctx.signInFailures.delete(address);
  return kept;
}

function refuseWhenLimited(ctx, address, now) {
  const failures = failuresOf(ctx, address, now);
  if (failures.length < ctx.config.signInFailuresPerWindow) return;
  const retryAfterSec = Math.max(1, Math.ceil((failures[0] + ctx.config.signInFailureWindowSec * 1000 - now) / 1000));
  const e = authError(429, 'over_request_rate_limit', 'Request rate limit reached');
  e.headers = { ...e.headers, 'Retry-After': String(retryAfterSec) };
  throw e;
}

const normEmail = (e) => String(e ?? '').trim().toLowerCase();
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function userJson(u) {
  const confirmed = u.email_confirmed_at ?? null;
  return {
    id: u.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: u.email,
    email_confirmed_at: confirmed ?? undefined,
    phone: '',
    confirmation_sent_at: u.confirmation_sent_at ?? undefined,
    recovery_sent_at: u.recovery_sent_at ?? undefined,
    confirmed_at: confirmed ?? undefined,
    last_sign_in_at: u.last_sign_in_at ?? undefined,
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: JSON.parse(u.user_metadata || '{}'),
    identities: [],
    created_at: u.created_at,
    updated_at: u.updated_at,
    is_anonymous: false,
  };
}

export async function createUser(ctx, { email, password, data = {}, confirmed, id }) {
  const passwordHash = await hashPassword(password);
  const now = iso();
  const user = {
    id: id ?? randomUUID(),
    email: normEmail(email),
    password_hash: passwordHash,
    email_confirmed_at: confirmed ? now : null,
    confirmation_sent_at: confirmed ? null : now,
    user_metadata: JSON.stringify(data && typeof data === 'object' ? data : {}),
    created_at: now,
    updated_at: now,
  };
  ctx.db.transaction(() => {
    // The hash is awaited: a second sign-up of the same address may have landed meanwhile.
    if (userByEmail(ctx, user.email)) throw authError(422, 'user_already_exists', 'User already registered');
    ctx.db.prepare(`INSERT INTO users (id, email, password_hash, email_confirmed_at, confirmation_sent_at,
      user_metadata, created_at, updated_at) VALUES (@id, @email, @password_hash, @email_confirmed_at,
      @confirmation_sent_at, @user_metadata, @created_at, @updated_at)`).run(user);
    // The hosted project keeps a profile row per account, made when the account is.
    const meta = JSON.parse(user.user_metadata);
    ctx.db.prepare(`INSERT INTO profiles (id, email, first_name, last_name, avatar_url, created_at, updated_at)
      VALUES (?, ?, ?, ?, ?, ?, ?)`).run(user.id, user.email, str(meta.first_name), str(meta.last_name),
      meta.avatar_url ?? null, pgTimestamp(Date.parse(now)), pgTimestamp(Date.parse(now)));
  })();
  return getUser(ctx, user.id);
}

const str = (v) => (typeof v === 'string' ? v : '');

export const getUser = (ctx, id) => ctx.db.prepare('SELECT * FROM users WHERE id = ?').get(id);
const userByEmail = (ctx, email) => ctx.db.prepare('SELECT * FROM users WHERE email = ?').get(normEmail(email));

function sendMail(ctx, kind, email, redirectTo) {
  const token = randomBytes(16).toString('hex');
  ctx.db.prepare('INSERT INTO mail (kind, email, redirect_to, token, created_at) VALUES (?, ?, ?, ?, ?)')
    .run(kind, normEmail(email), redirectTo ?? null, token, iso());
  return token;
}

export function confirmEmail(ctx, email) {
  const u = userByEmail(ctx, email);
  if (!u) return null;
  if (!u.email_confirmed_at) {
    ctx.db.prepare('UPDATE users SET email_confirmed_at = ?, updated_at = ? WHERE id = ?').run(iso(), iso(), u.id);
  }
  return getUser(ctx, u.id);
}

function newRefreshToken(ctx, sessionId, userId) {
  const token = randomBytes(24).toString('base64url');
  ctx.db.prepare('INSERT INTO refresh_tokens (token, session_id, user_id, created_at_ms) VALUES (?, ?, ?, ?)')
    .run(token, sessionId, userId, Date.now());
  return token;
}

function accessToken(ctx, user, sessionId) {
  const now = Math.floor(Date.now() / 1000);
  const exp = now + ctx.config.accessTokenTtlSec;
  const claims = {
    aud: 'authenticated',
    exp,
    iat: now,
    iss: `${ctx.baseUrl()}/auth/v1`,
    sub: user.id,
    email: user.email,
    phone: '',
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: JSON.parse(user.user_metadata || '{}'),
    role: 'authenticated',
    aal: 'aal1',
    amr: [{ method: 'password', timestamp: now }],
    session_id: sessionId,
    is_anonymous: false,
  };
  return { token: signJwt(claims, ctx.jwtSecret), exp };
}

function sessionJson(ctx, user, sessionId, refreshToken) {
  const { token, exp } = accessToken(ctx, user, sessionId);
  return {
    access_token: token,
    token_type: 'bearer',
    expires_in: ctx.config.accessTokenTtlSec,
    expires_at: exp,
    refresh_token: refreshToken,
    user: userJson(user),
  };
}

function startSession(ctx, user) {
  const sessionId = randomUUID();
  ctx.db.prepare('INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)').run(sessionId, user.id, iso());
  ctx.db.prepare('UPDATE users SET last_sign_in_at = ? WHERE id = ?').run(iso(), user.id);
  return sessionJson(ctx, getUser(ctx, user.id), sessionId, newRefreshToken(ctx, sessionId, user.id));
}

// The signed-in user of a request, from its bearer token; null for the anonymous key.
export function authOf(ctx, req) {
  const token = bearer(req);
  if (!token || token === ctx.anonKey || token === req.headers.apikey) return { uid: null };
  const v = verifyJwt(token, ctx.jwtSecret);
  if (v.error) return { error: v.error === 'token has expired' ? 'JWT expired' : `invalid JWT: ${v.error}` };
  if (v.claims.role !== 'authenticated' || typeof v.claims.sub !== 'string') return { uid: null };
  return { uid: v.claims.sub, sessionId: v.claims.session_id ?? null };
}

// The signed-in user of a request whose session is still live: a signed-out session's access
// token is refused even before it expires.
export function liveAuthOf(ctx, req) {
  const a = authOf(ctx, req);
  if (a.error || !a.uid) return a;
  const s = a.sessionId && ctx.db.prepare('SELECT revoked FROM sessions WHERE id = ?').get(a.sessionId);
  if (!s || s.revoked || !getUser(ctx, a.uid)) return { error: 'invalid JWT: the session has ended' };
  return a;
}

// An e-mail link leads back to the site (or a page under it) only; anything else goes to the site.
function redirectTarget(ctx, wanted) {
  const site = ctx.siteUrl();
  if (!wanted) return site;
  try {
    const w = new URL(wanted);
    const s = new URL(site);
    const base = s.pathname.endsWith('/') ? s.pathname : `${s.pathname}/`;
    if (w.origin === s.origin && (w.pathname === s.pathname || w.pathname.startsWith(base)) && !w.username && !w.password) {
      return w.href.split('#')[0];
    }
  } catch {
    // not an address: the site
  }
  return site;
}

function userOfRequest(ctx, req) {
  const a = authOf(ctx, req);
  if (a.error) throw authError(403, 'bad_jwt', a.error);
  if (!a.uid) throw authError(401, 'no_authorization', 'This endpoint requires a valid Bearer token');
  const u = getUser(ctx, a.uid);
  if (!u) throw authError(403, 'user_not_found', 'User from sub claim in JWT does not exist');
  const s = a.sessionId && ctx.db.prepare('SELECT * FROM sessions WHERE id = ?').get(a.sessionId);
  if (!s || s.revoked) throw authError(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
  return { user: u, sessionId: a.sessionId };
}

function checkPassword(password) {
  if (typeof password !== 'string' || password.length < 6) {
    throw authError(422, 'weak_password', 'Password should be at least 6 characters.', {
      weak_password: { reasons: ['length'] },
    });
  }
}

function refresh(ctx, token) {
  const row = typeof token === 'string' && ctx.db.prepare('SELECT * FROM refresh_tokens WHERE token = ?').get(token);
  if (!row) throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
  const session = ctx.db.prepare('SELECT * FROM sessions WHERE id = ?').get(row.session_id);
  if (!session || session.revoked) {
    throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
  }
  const user = getUser(ctx, row.user_id);
  if (!user) throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
  if (row.revoked) {
    // Windows that share one stored session may refresh with the same token at once: within
    // the reuse interval they get the session's current token; later reuse ends the session.
    // With refuseRefreshReuse a token counts once, as on a backend without a reuse interval.
    const withinReuse = !ctx.config.refuseRefreshReuse && Date.now() - (row.revoked_at_ms ?? 0) <= ctx.config.refreshReuseIntervalSec * 1000;
    const active = ctx.db.prepare(
      'SELECT * FROM refresh_tokens WHERE session_id = ? AND revoked = 0 ORDER BY created_at_ms DESC LIMIT 1',
    ).get(row.session_id);
    if (withinReuse && active) return sessionJson(ctx, user, row.session_id, active.token);
    ctx.db.prepare('UPDATE sessions SET revoked = 1 WHERE id = ?').run(row.session_id);
    throw authError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
  }
  ctx.db.prepare('UPDATE refresh_tokens SET revoked = 1, revoked_at_ms = ? WHERE token = ?').run(Date.now(), token);
  return sessionJson(ctx, user, row.session_id, newRefreshToken(ctx, row.session_id, user.id));
}

export async function handleAuth(req, res, url, ctx) {
  const path = url.pathname.slice('/auth/v1'.length);
  const redirectTo = url.searchParams.get('redirect_to');
  const h = API_VERSION;

  if (req.method === 'POST' && path === '/token') {
    const grant = url.searchParams.get('grant_type');
    const body = await readJson(req);
    if (grant === 'password') {
      const address = req.socket.remoteAddress ?? '';
      refuseWhenLimited(ctx, address, Date.now());
      const u = body.email !== undefined ? userByEmail(ctx, body.email) : null;
      if (!u || !(await passwordMatches(body.password ?? '', u.password_hash))) {
        ctx.signInFailures.set(address, [...failuresOf(ctx, address, Date.now()), Date.now()]);
        throw authError(400, 'invalid_credentials', 'Invalid login credentials');
      }
      if (!u.email_confirmed_at) throw authError(400, 'email_not_confirmed', 'Email not confirmed');
      return send(res, 200, startSession(ctx, u), h);
    }
    if (grant === 'refresh_token') return send(res, 200, refresh(ctx, body.refresh_token), h);
    throw authError(400, 'validation_failed', 'Unsupported grant type');
  }

  if (req.method === 'POST' && path === '/signup') {
    const body = await readJson(req);
    const email = normEmail(body.email);
    if (!EMAIL_RE.test(email)) throw authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
    checkPassword(body.password);
    const existing = userByEmail(ctx, email);
    if (!ctx.config.confirmEmail) {
      if (existing) throw authError(422, 'user_already_exists', 'User already registered');
      const u = await createUser(ctx, { email, password: body.password, data: body.data, confirmed: true });
      return send(res, 200, startSession(ctx, u), h);
    }
    if (existing) {
      if (!existing.email_confirmed_at) sendMail(ctx, 'signup', email, redirectTo);
      // Like the hosted service, an address that is already registered is not revealed.
      return send(res, 200, { ...userJson(existing), id: randomUUID(), identities: [], user_metadata: {} }, h);
    }
    const u = await createUser(ctx, { email, password: body.password, data: body.data, confirmed: false });
    sendMail(ctx, 'signup', email, redirectTo);
    return send(res, 200, userJson(u), h);
  }

  if (req.method === 'POST' && path === '/resend') {
    const body = await readJson(req);
    if (body.type !== 'signup') throw authError(400, 'validation_failed', 'Missing one of these types: signup, email_change');
    const u = userByEmail(ctx, body.email);
    if (u && !u.email_confirmed_at) sendMail(ctx, 'signup', u.email, redirectTo);
    return send(res, 200, {}, h);
  }

  if (req.method === 'POST' && path === '/recover') {
    const body = await readJson(req);
    const u = userByEmail(ctx, body.email);
    if (u) {
      sendMail(ctx, 'recovery', u.email, redirectTo);
      ctx.db.prepare('UPDATE users SET recovery_sent_at = ? WHERE id = ?').run(iso(), u.id);
    }
    return send(res, 200, {}, h);
  }

  if (req.method === 'GET' && path === '/verify') {
    const token = url.searchParams.get('token');
    const type = url.searchParams.get('type');
    const mail = ctx.db.prepare('SELECT * FROM mail WHERE token = ? AND used = 0').get(String(token));
    const target = redirectTarget(ctx, mail?.redirect_to || redirectTo);
    if (!mail || mail.kind !== type) {
      res.writeHead(303, { Location: `${target}#error=access_denied&error_code=otp_expired` });
      return res.end();
    }
    ctx.db.prepare('UPDATE mail SET used = 1 WHERE seq = ?').run(mail.seq);
    const u = confirmEmail(ctx, mail.email);
    const s = startSession(ctx, u);
    const frag = new URLSearchParams({
      access_token: s.access_token, refresh_token: s.refresh_token, expires_in: String(s.expires_in),
      expires_at: String(s.expires_at), token_type: 'bearer', type,
    });
    res.writeHead(303, { Location: `${target}#${frag}` });
    return res.end();
  }

  if (req.method === 'GET' && path === '/user') {
    const { user } = userOfRequest(ctx, req);
    return send(res, 200, userJson(user), h);
  }

  if (req.method === 'POST' && path === '/logout') {
    const scope = url.searchParams.get('scope') ?? 'global';
    const { user, sessionId } = userOfRequest(ctx, req);
    if (scope === 'local') ctx.db.prepare('UPDATE sessions SET revoked = 1 WHERE id = ?').run(sessionId);
    else if (scope === 'others') ctx.db.prepare('UPDATE sessions SET revoked = 1 WHERE user_id = ? AND id <> ?').run(user.id, sessionId);
    else ctx.db.prepare('UPDATE sessions SET revoked = 1 WHERE user_id = ?').run(user.id);
    return send(res, 204, null, h);
  }

  if (req.method === 'GET' && (path === '/settings' || path === '/health')) {
    return send(res, 200, path === '/health'
      ? { name: 'standin-auth', version: '1' }
      : { external: { email: true }, disable_signup: false, mailer_autoconfirm: !ctx.config.confirmEmail }, h);
  }

  throw authError(404, 'not_found', `${req.method} ${path} is not served here`);
}
