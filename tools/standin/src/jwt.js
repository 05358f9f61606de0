// HS256 tokens, the form the hosted backend's auth service issues.
import { createHmac, timingSafeEqual } from 'node:crypto';

const b64url = (buf) => Buffer.from(buf).toString('base64url');

// Node's decoder skips characters outside the alphabet and ignores padding and stray low bits,
// so several texts decode to one signature; a token is accepted only in its one canonical form.
function strictB64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) return null;
  const bytes = Buffer.from(text, 'base64url');
  return bytes.toString('base64url') === text ? bytes : null;
}

export function signJwt(claims, secret) {
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(claims));
  const sig = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${sig}`;
}

// Answers the claims of a well-signed, unexpired token, or an error text.
export function verifyJwt(token, secret, nowSec = Math.floor(Date.now() / 1000)) {
  const parts = typeof token === 'string' ? token.split('.') : [];
  if (parts.length !== 3) return { error: 'token is malformed' };
  const [head, body, sig] = parts.map(strictB64url);
  if (!head || !body || !sig) return { error: 'token is malformed' };
  let header;
  let claims;
  try {
    header = JSON.parse(head.toString('utf8'));
    claims = JSON.parse(body.toString('utf8'));
  } catch {
    return { error: 'token is malformed' };
  }
  if (header?.alg !== 'HS256') return { error: 'signing method is not HS256' };
  const want = createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest();
  const got = sig;
  if (got.length !== want.length || !timingSafeEqual(got, want)) return { error: 'signature is invalid' };
  if (typeof claims?.exp !== 'number' || claims.exp <= nowSec) return { error: 'token has expired' };
  return { claims };
}
