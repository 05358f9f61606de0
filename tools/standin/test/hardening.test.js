import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { request } from 'node:http';
import { connect } from 'node:net';
import { fileURLToPath } from 'node:url';
import { ANON, client, signedInClient, startStandin } from './helpers.js';

const mainJs = fileURLToPath(new URL('../src/main.js', import.meta.url));

// The server as `make run` starts it: its own process, no test setting in the environment.
async function startLikeMakeRun(env = {}) {
  const { STANDIN_TEST_SECRET: _, ...rest } = process.env;
  const child = spawn(process.execPath, [mainJs], { env: { ...rest, PORT: '0', ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  for await (const chunk of child.stdout) {
    out += chunk;
    const m = /listening on (http:\/\/\S+)/.exec(out);
    if (m) return { url: m[1], out, stop: () => { child.kill(); return once(child, 'exit'); } };
  }
  throw new Error(`the stand-in did not start: ${out}`);
}

test('started for real use, the server keeps its data to the application', async (t) => {
  const s = await startLikeMakeRun();
  t.after(() => s.stop());
  assert.doesNotMatch(s.out, /test routes/);

  await t.test('test routes do not exist', async () => {
    for (const [method, path] of [['GET', '/__standin/health'], ['GET', '/__standin/rows/scratchpad_notes'],
      ['GET', '/__standin/mail'], ['POST', '/__standin/reset'], ['POST', '/__standin/seed'], ['POST', '/__standin/config']]) {
      const r = await fetch(s.url + path, { method, headers: { 'X-Standin-Secret': 'guess' } });
      assert.equal(r.status, 404, `${method} ${path}`);
    }
  });

  await t.test('a foreign origin gets no answer and no permission to read one', async () => {
    for (const method of ['GET', 'OPTIONS', 'POST']) {
      const r = await fetch(`${s.url}/auth/v1/settings`, {
        method, headers: { Origin: 'http://pages.invalid', apikey: 'k', 'Access-Control-Request-Method': 'GET' },
      });
      assert.equal(r.status, 403, method);
      assert.equal(r.headers.get('access-control-allow-origin'), null, method);
    }
    const own = await fetch(`${s.url}/auth/v1/settings`, { headers: { Origin: 'zelvon://localhost', apikey: 'k' } });
    assert.equal(own.status, 200);
    assert.equal(own.headers.get('access-control-allow-origin'), 'zelvon://localhost');
    const preflight = await fetch(`${s.url}/rest/v1/snippets`, {
      method: 'OPTIONS', headers: { Origin: 'zelvon://localhost', 'Access-Control-Request-Method': 'POST' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), 'zelvon://localhost');
  });
});

test('started for tests, the test routes want the secret', async (t) => {
  const s = await startLikeMakeRun({ STANDIN_TEST_SECRET: 'the-test-secret' });
  t.after(() => s.stop());
  for (const [secret, status] of [[undefined, 401], ['the-test-secreT', 401], ['the-test-secret-', 401], ['the-test-secret', 200]]) {
    const r = await fetch(`${s.url}/__standin/health`, { headers: secret ? { 'X-Standin-Secret': secret } : {} });
    assert.equal(r.status, status, String(secret));
  }
});

test('sessions, e-mail links and malformed requests', async (t) => {
  const s = await startStandin();
  t.after(() => s.close());

  await t.test('a signed-out session\'s access token reads and writes no rows', async () => {
    const { c, session } = await signedInClient(s.url, s.call, 'out@example.com');
    const asOld = client(s.url, { global: { headers: { Authorization: `Bearer ${session.access_token}` } } });
    assert.equal((await asOld.from('snippets').insert({ id: crypto.randomUUID(), trigger: 'brb', content: 'be right back' })).error, null);
    await c.auth.signOut({ scope: 'local' });
    const read = await asOld.from('snippets').select('*');
    assert.equal(read.error?.code, 'PGRST301');
    const write = await asOld.from('snippets').insert({ id: crypto.randomUUID(), trigger: 'ty', content: 'thank you' });
    assert.equal(write.error?.code, 'PGRST301');
    const rows = await s.call('GET', '/__standin/rows/snippets');
    assert.deepEqual(rows.map((r) => r.trigger), ['brb']);
  });

  await t.test('verify sends the session only to the site', async (st) => {
    await s.call('POST', '/__standin/config', { confirmEmail: true });
    st.after(() => s.call('POST', '/__standin/config', { confirmEmail: false }));
    const verify = async (email, mailRedirect, linkRedirect) => {
      await client(s.url).auth.signUp({ email, password: 'secret-pass', options: { emailRedirectTo: mailRedirect } });
      const mail = (await s.call('GET', '/__standin/mail')).find((m) => m.email === email);
      const q = new URLSearchParams({ token: mail.token, type: 'signup', ...(linkRedirect ? { redirect_to: linkRedirect } : {}) });
      const r = await fetch(`${s.url}/auth/v1/verify?${q}`, { redirect: 'manual', headers: { apikey: ANON } });
      assert.equal(r.status, 303);
      return r.headers.get('location');
    };
    const site = s.url; // no site configured: the server's own address
    const cases = [
      ['v1@example.com', `${site}/auth/confirmed`, undefined, `${site}/auth/confirmed#`],
      ['v2@example.com', 'https://pages.invalid/steal', undefined, `${site}#`],
      ['v3@example.com', undefined, 'https://pages.invalid/steal', `${site}#`],
      ['v4@example.com', `http://x@127.0.0.1:${new URL(site).port}/auth/confirmed`, undefined, `${site}#`],
      ['v5@example.com', `${site}.pages.invalid/`, undefined, `${site}#`],
    ];
    for (const [email, mailRedirect, linkRedirect, want] of cases) {
      const location = await verify(email, mailRedirect, linkRedirect);
      assert.ok(location.startsWith(want), `${email}: ${location}`);
      assert.match(location, /access_token=/);
    }
  });

  await t.test('malformed requests get their error status, not 500 or a reset', async () => {
    const { session } = await signedInClient(s.url, s.call, 'errors@example.com');
    const headers = { apikey: ANON, Authorization: `Bearer ${session.access_token}`, 'Content-Type': 'application/json' };
    const ids = [crypto.randomUUID(), crypto.randomUUID()];
    for (const id of ids) {
      const r = await fetch(`${s.url}/rest/v1/vocabulary_items`, { method: 'POST', headers, body: JSON.stringify({ id, word: id }) });
      assert.equal(r.status, 201);
    }
    const cases = [
      ['GET', '/rest/v1/snip%E0%A4%A', undefined, 400],
      ['GET', '/rest/v1/vocabulary_items?limit=99999999999999999999999&offset=99999999999999999999', undefined, 200],
      ['GET', '/rest/v1/vocabulary_items?limit=99999999999999999999999', undefined, 200],
      ['PATCH', `/rest/v1/vocabulary_items?id=eq.${ids[1]}`, JSON.stringify({ id: ids[0] }), 409],
      ['POST', '/rest/v1/vocabulary_items', `[${'"x",'.repeat(3 * 1024 * 1024)}"x"]`, 413],
    ];
    for (const [method, path, body, status] of cases) {
      const r = await fetch(s.url + path, { method, headers, body });
      assert.equal(r.status, status, `${method} ${path}`);
      if (status === 200) assert.equal((await r.json()).length, path.includes('offset') ? 0 : 2);
    }
    // A body far over the limit from a raw client: the answer arrives while the client is still
    // sending, and the rest of the body is read away rather than met with a reset.
    const piece = Buffer.alloc(1024 * 1024, 0x20);
    const overLimit = 9; // MB: the first piece past the server's 8 MB limit
    const total = 20;
    const answer = await new Promise((resolve, reject) => {
      const socket = connect(Number(new URL(s.url).port), '127.0.0.1');
      socket.on('error', reject);
      let text = '';
      let answeredAfter = null;
      let sent = 0;
      const send = (upTo, then) => {
        while (sent < upTo) {
          sent += 1;
          if (!socket.write(piece)) return socket.once('drain', () => send(upTo, then));
        }
        return then();
      };
      socket.on('data', (c) => {
        text += c;
        if (answeredAfter === null && text.includes('\r\n\r\n')) {
          answeredAfter = sent;
          send(total, () => socket.end());
        }
      });
      socket.on('close', () => resolve({ status: Number(/^HTTP\/1\.1 (\d+)/.exec(text)?.[1]), answeredAfter, sent }));
      socket.write(`POST /rest/v1/vocabulary_items HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${ANON}\r\n` +
        `Authorization: ${headers.Authorization}\r\nContent-Type: application/json\r\nContent-Length: ${total * piece.length}\r\n\r\n`);
      send(overLimit, () => {});
    });
    assert.deepEqual(answer, { status: 413, answeredAfter: overLimit, sent: total });
  });
});

test('password sign-ins', async (t) => {
  const s = await startStandin();
  t.after(() => s.close());
  const seed = () => s.call('POST', '/__standin/seed', { users: [{ email: 'guess@example.com', password: 'right-pass' }] });
  const signIn = (password, localAddress) => new Promise((resolve, reject) => {
    const body = JSON.stringify({ email: 'guess@example.com', password });
    const req = request(`${s.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', localAddress, headers: { apikey: ANON, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, retryAfter: res.headers['retry-after'], body: JSON.parse(text || 'null') }));
    });
    req.on('error', reject);
    req.end(body);
  });

  await t.test('hashing does not hold up other requests', async (st) => {
    await seed();
    await s.call('POST', '/__standin/config', { signInFailuresPerWindow: 1000 });
    st.after(() => s.call('POST', '/__standin/reset'));
    // Forty sign-ins that reach the server together: connected first, then sent in one go.
    const { port } = new URL(s.url);
    const sockets = await Promise.all(Array.from({ length: 40 }, () => new Promise((resolve, reject) => {
      const socket = connect(Number(port), '127.0.0.1', () => resolve(socket));
      socket.on('error', reject);
    })));
    const body = JSON.stringify({ email: 'guess@example.com', password: 'wrong-pass' });
    const wire = `POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${ANON}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`;
    const attempts = sockets.map((socket) => new Promise((resolve) => {
      let text = '';
      socket.on('data', (c) => { text += c; });
      socket.on('close', () => resolve(Number(/^HTTP\/1\.1 (\d+)/.exec(text)?.[1])));
    }));
    // The event loop keeps turning while the hashes are computed. A hash computed on the loop
    // itself lets it turn only a few times per request, whatever the machine's speed.
    let turns = 0;
    let done = false;
    const spin = () => { turns += 1; if (!done) setImmediate(spin); };
    setImmediate(spin);
    for (const socket of sockets) socket.write(wire);
    const statuses = await Promise.all(attempts);
    done = true;
    assert.deepEqual(new Set(statuses), new Set([400]));
    assert.ok(turns > 40 * 25, `the event loop turned ${turns} times during 40 sign-ins`);
  });

  await t.test('failed sign-ins are limited per address', async (st) => {
    await seed();
    await s.call('POST', '/__standin/config', { signInFailuresPerWindow: 3 });
    st.after(() => s.call('POST', '/__standin/reset'));
    for (let i = 0; i < 3; i += 1) {
      const r = await signIn('wrong-pass', '127.0.0.1');
      assert.equal(r.status, 400);
      assert.equal(r.body.error_code, 'invalid_credentials');
    }
    // Over the limit even the right password is refused: guessing gains nothing from it.
    for (const password of ['wrong-pass', 'right-pass']) {
      const r = await signIn(password, '127.0.0.1');
      assert.equal(r.status, 429, password);
      assert.equal(r.body.error_code, 'over_request_rate_limit');
      assert.ok(Number(r.retryAfter) > 0 && Number(r.retryAfter) <= 300, `Retry-After ${r.retryAfter}`);
    }
    // Another address is not held back by these failures.
    assert.equal((await signIn('right-pass', '127.0.0.2')).status, 200);
  });
});

test('a token is accepted only in its canonical base64url form', async (t) => {
  const s = await startStandin();
  t.after(() => s.close());
  const { session } = await signedInClient(s.url, s.call, 'canon@example.com');
  const [head, body, sig] = session.access_token.split('.');
  // The signature is 32 bytes: 43 characters whose last one carries two unused bits.
  const last = sig.at(-1);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const strayBits = alphabet[alphabet.indexOf(last) ^ 1];
  const user = (token) => fetch(`${s.url}/auth/v1/user`, { headers: { apikey: ANON, Authorization: `Bearer ${token}` } });
  const cases = [
    ['as issued', `${head}.${body}.${sig}`, 200],
    ['padded signature', `${head}.${body}.${sig}=`, 403],
    ['signature in standard base64', `${head}.${body}.${sig.replace(/[-_]/g, (c) => (c === '-' ? '+' : '/'))}${/[-_]/.test(sig) ? '' : '='}`, 403],
    ['stray low bits', `${head}.${body}.${sig.slice(0, -1)}${strayBits}`, 403],
    ['a character outside the alphabet', `${head}.${body}.${sig.slice(0, 20)}.${sig.slice(20)}`, 403],
    ['padded claims', `${head}.${body}=.${sig}`, 403],
  ];
  for (const [name, token, status] of cases) {
    assert.equal((await user(token)).status, status, name);
  }
});
