import { test } from 'node:test';
import assert from 'node:assert/strict';
import { client, signedInClient, startStandin } from './helpers.js';

test('auth API through the client library', async (t) => {
  const s = await startStandin();
  t.after(() => s.close());

  await t.test('sign-up without confirmation answers a session with the user data', async () => {
    const c = client(s.url);
    const { data, error } = await c.auth.signUp({
      email: 'Ana@Example.com', password: 'secret-pass',
      options: { emailRedirectTo: 'https://site.example/auth/confirmed', data: { first_name: 'Ana', last_name: 'B' } },
    });
    assert.equal(error, null);
    assert.ok(data.session?.access_token);
    assert.equal(data.user.email, 'ana@example.com');
    assert.equal(data.user.user_metadata.first_name, 'Ana');
    const again = await c.auth.signUp({ email: 'ana@example.com', password: 'secret-pass' });
    assert.equal(again.error?.code, 'user_already_exists');
    // The account's profile row exists and is the user's own.
    const { data: prof } = await c.from('profiles').select('*').eq('id', data.user.id).maybeSingle();
    assert.equal(prof.first_name, 'Ana');
  });

  await t.test('sign-up with confirmation answers no session until the address is confirmed', async (st) => {
    await s.call('POST', '/__standin/config', { confirmEmail: true });
    st.after(() => s.call('POST', '/__standin/config', { confirmEmail: false }));
    const c = client(s.url);
    const { data, error } = await c.auth.signUp({
      email: 'cara@example.com', password: 'secret-pass',
      options: { emailRedirectTo: 'https://site.example/auth/confirmed' },
    });
    assert.equal(error, null);
    assert.equal(data.session, null);
    assert.equal(data.user.email, 'cara@example.com');
    const early = await c.auth.signInWithPassword({ email: 'cara@example.com', password: 'secret-pass' });
    assert.equal(early.error?.code, 'email_not_confirmed');
    const resent = await c.auth.resend({ type: 'signup', email: 'cara@example.com', options: { emailRedirectTo: 'https://site.example/auth/confirmed' } });
    assert.equal(resent.error, null);
    const mail = await s.call('GET', '/__standin/mail');
    const signupMail = mail.filter((m) => m.email === 'cara@example.com' && m.kind === 'signup');
    assert.equal(signupMail.length, 2);
    assert.equal(signupMail[1].redirect_to, 'https://site.example/auth/confirmed');
    await s.call('POST', '/__standin/confirm', { email: 'cara@example.com' });
    const later = await c.auth.signInWithPassword({ email: 'cara@example.com', password: 'secret-pass' });
    assert.equal(later.error, null);
    assert.ok(later.data.session.access_token);
  });

  await t.test('wrong password and weak password are refused with their codes', async () => {
    const c = client(s.url);
    const bad = await c.auth.signInWithPassword({ email: 'ana@example.com', password: 'nope-nope' });
    assert.equal(bad.error?.code, 'invalid_credentials');
    assert.equal(bad.error?.message, 'Invalid login credentials');
    const weak = await c.auth.signUp({ email: 'weak@example.com', password: '123' });
    assert.equal(weak.error?.code, 'weak_password');
  });

  await t.test('recovery records an e-mail with the redirect address', async () => {
    const c = client(s.url);
    const { error } = await c.auth.resetPasswordForEmail('ana@example.com', { redirectTo: 'https://site.example/auth/reset' });
    assert.equal(error, null);
    const mail = await s.call('GET', '/__standin/mail');
    assert.ok(mail.some((m) => m.kind === 'recovery' && m.redirect_to === 'https://site.example/auth/reset'));
  });

  await t.test('refresh rotates the token; a reused one is refused after the reuse interval', async (st) => {
    await s.call('POST', '/__standin/config', { refreshReuseIntervalSec: 0 });
    st.after(() => s.call('POST', '/__standin/config', { refreshReuseIntervalSec: 10 }));
    const { c, session } = await signedInClient(s.url, s.call, 'rot@example.com');
    const { data, error } = await c.auth.refreshSession();
    assert.equal(error, null);
    assert.notEqual(data.session.refresh_token, session.refresh_token);
    await new Promise((r) => setTimeout(r, 20));
    const other = client(s.url);
    const reuse = await other.auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(reuse.error?.code, 'refresh_token_already_used');
    // Reuse ends the session: the rotated token is refused too.
    const after = await client(s.url).auth.refreshSession({ refresh_token: data.session.refresh_token });
    assert.ok(after.error);
  });

  await t.test('with reuse refused, a second use of a token at once ends the session', async (st) => {
    await s.call('POST', '/__standin/config', { refuseRefreshReuse: true });
    st.after(() => s.call('POST', '/__standin/config', { refuseRefreshReuse: false }));
    const { session } = await signedInClient(s.url, s.call, 'once@example.com');
    const a = await client(s.url).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(a.error, null);
    const b = await client(s.url).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(b.error?.code, 'refresh_token_already_used');
    const after = await client(s.url).auth.refreshSession({ refresh_token: a.data.session.refresh_token });
    assert.ok(after.error, 'the rotated token died with the session');
  });

  await t.test('two windows refreshing with one token within the interval share the session', async () => {
    const { session } = await signedInClient(s.url, s.call, 'twin@example.com');
    const a = await client(s.url).auth.refreshSession({ refresh_token: session.refresh_token });
    const b = await client(s.url).auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(a.error, null);
    assert.equal(b.error, null);
    assert.equal(b.data.session.refresh_token, a.data.session.refresh_token);
  });

  await t.test('the user is read with the token; local sign-out ends that session only', async () => {
    const { c, user } = await signedInClient(s.url, s.call, 'out@example.com');
    const second = client(s.url);
    await second.auth.signInWithPassword({ email: 'out@example.com', password: 'secret-pass' });
    const { data } = await c.auth.getUser();
    assert.equal(data.user.id, user.id);
    const token = (await c.auth.getSession()).data.session.access_token;
    assert.equal((await c.auth.signOut({ scope: 'local' })).error, null);
    const r = await fetch(`${s.url}/auth/v1/user`, { headers: { apikey: 'test-anon-key', Authorization: `Bearer ${token}` } });
    assert.equal(r.status, 403);
    assert.equal((await r.json()).code, 'session_not_found');
    assert.equal((await second.auth.getUser()).data.user.id, user.id);
  });

  await t.test('a token signed with another secret or expired is refused', async (st) => {
    const { session } = await signedInClient(s.url, s.call, 'forge@example.com');
    const [h, b] = session.access_token.split('.');
    const forged = `${h}.${b}.${Buffer.from('x'.repeat(32)).toString('base64url')}`;
    const r = await fetch(`${s.url}/rest/v1/snippets?select=*`, { headers: { apikey: 'test-anon-key', Authorization: `Bearer ${forged}` } });
    assert.equal(r.status, 401);
    await s.call('POST', '/__standin/config', { accessTokenTtlSec: -1 });
    st.after(() => s.call('POST', '/__standin/config', { accessTokenTtlSec: 3600 }));
    const { session: old } = await signedInClient(s.url, s.call, 'old@example.com');
    const r2 = await fetch(`${s.url}/rest/v1/snippets?select=*`, { headers: { apikey: 'test-anon-key', Authorization: `Bearer ${old.access_token}` } });
    assert.equal(r2.status, 401);
    assert.equal((await r2.json()).message, 'JWT expired');
  });

  await t.test('requests without the API key are refused', async () => {
    const r = await fetch(`${s.url}/auth/v1/settings`);
    assert.equal(r.status, 401);
  });
});
