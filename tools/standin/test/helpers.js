import { createClient } from '@supabase/supabase-js';
import { createTestStandin, testHeaders } from '../src/testing.js';

export const ANON = 'test-anon-key';

export async function startStandin(config = {}) {
  const standin = createTestStandin({ dbPath: ':memory:', jwtSecret: 'test-secret-'.padEnd(40, 'x'), anonKey: ANON, config });
  const url = await standin.listen(0);
  const call = async (method, path, body) => {
    const r = await fetch(url + path, {
      method,
      headers: { ...testHeaders, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return text ? JSON.parse(text) : null;
  };
  return { standin, url, call, close: () => standin.close() };
}

// The real client library, without browser storage or a realtime socket.
export function client(url, options = {}) {
  return createClient(url, ANON, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, ...options.auth },
    realtime: { transport: class {} },
    global: options.global,
  });
}

export async function signedInClient(url, call, email, password = 'secret-pass') {
  const { users } = await call('POST', '/__standin/seed', { users: [{ email, password }] });
  const c = client(url);
  const { data, error } = await c.auth.signInWithPassword({ email, password });
  if (error) throw error;
  return { c, user: users[0], session: data.session };
}
