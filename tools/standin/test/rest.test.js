import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { client, signedInClient, startStandin } from './helpers.js';

test('REST API of the tables through the client library', async (t) => {
  const s = await startStandin();
  t.after(() => s.close());
  const a = await signedInClient(s.url, s.call, 'a@example.com');
  const b = await signedInClient(s.url, s.call, 'b@example.com');

  await t.test('upsert on id inserts, then replaces only the named columns', async () => {
    const id = randomUUID();
    const row = { id, user_id: a.user.id, trigger: 'sig', content: 'Best', category: 'personal', created_at: new Date(1000).toISOString() };
    const ins = await a.c.from('snippets').upsert(row, { onConflict: 'id' }).select('id');
    assert.equal(ins.error, null);
    assert.deepEqual(ins.data, [{ id }]);
    const upd = await a.c.from('snippets').upsert({ id, user_id: a.user.id, trigger: 'sig', content: 'Regards' }, { onConflict: 'id' });
    assert.equal(upd.error, null);
    const { data } = await a.c.from('snippets').select('*').eq('id', id).single();
    assert.equal(data.content, 'Regards');
    assert.equal(data.category, 'personal');
    assert.equal(Date.parse(data.created_at), 1000);
  });

  await t.test('filters, order and offset/limit', async () => {
    const rows = [3, 1, 2, 5, 4].map((n) => ({
      id: `00000000-0000-4000-8000-00000000000${n}`, user_id: a.user.id,
      created_at: new Date(n % 2 ? 5000 : n * 1000).toISOString(), raw_text: `r${n}`, clean_text: `c${n}`,
      duration_ms: n * 100, word_count: n, has_audio: n === 5, flagged: false,
    }));
    for (const r of rows) assert.equal((await a.c.from('dictation_history').upsert(r, { onConflict: 'id' })).error, null);
    const { data, error } = await a.c.from('dictation_history').select('id,created_at,has_audio')
      .eq('user_id', a.user.id).order('created_at', { ascending: false }).order('id', { ascending: false }).limit(3);
    assert.equal(error, null);
    assert.deepEqual(data.map((r) => r.id.slice(-1)), ['5', '3', '1']);
    assert.equal(data[0].has_audio, true);
    const page = await a.c.from('dictation_history').select('id').eq('user_id', a.user.id).order('id').range(1, 2);
    assert.deepEqual(page.data.map((r) => r.id.slice(-1)), ['2', '3']);
    const few = await a.c.from('dictation_history').select('id').gte('word_count', 4).in('id', rows.map((r) => r.id)).order('id');
    assert.deepEqual(few.data.map((r) => r.id.slice(-1)), ['4', '5']);
    const tail = await a.c.from('dictation_history').select('id').order('id').range(500, 999);
    assert.deepEqual(tail.data, []);
  });

  await t.test('each user sees and writes only their own rows', async () => {
    const id = randomUUID();
    await a.c.from('vocabulary_items').upsert({ id, user_id: a.user.id, word: 'Zelvon', category: 'General' });
    const seen = await b.c.from('vocabulary_items').select('*');
    assert.deepEqual(seen.data, []);
    const steal = await b.c.from('vocabulary_items').upsert({ id, user_id: b.user.id, word: 'mine' }, { onConflict: 'id' });
    assert.equal(steal.error?.code, '42501');
    const forge = await b.c.from('vocabulary_items').upsert({ id: randomUUID(), user_id: a.user.id, word: 'x' });
    assert.equal(forge.error?.code, '42501');
    const del = await b.c.from('vocabulary_items').delete().eq('id', id);
    assert.equal(del.error, null);
    const still = await a.c.from('vocabulary_items').select('word').eq('id', id);
    assert.deepEqual(still.data, [{ word: 'Zelvon' }]);
    const anon = await client(s.url).from('vocabulary_items').select('*');
    assert.deepEqual(anon.data, []);
  });

  await t.test('unfiltered updates and deletes are refused', async () => {
    const del = await a.c.from('vocabulary_items').delete();
    assert.equal(del.error?.code, '21000');
    const upd = await a.c.from('profiles').update({ first_name: 'X' });
    assert.equal(upd.error?.code, '21000');
    assert.equal((await a.c.from('vocabulary_items').select('id')).data.length, 1);
  });

  await t.test('update answers the updated row; delete by filter removes it', async () => {
    const { data, error } = await a.c.from('profiles').update({ first_name: 'Ada', updated_at: new Date().toISOString() })
      .eq('id', a.user.id).select().maybeSingle();
    assert.equal(error, null);
    assert.equal(data.first_name, 'Ada');
    const none = await b.c.from('profiles').update({ first_name: 'Eve' }).eq('id', a.user.id).select().maybeSingle();
    assert.equal(none.data, null);
    const ids = (await a.c.from('dictation_history').select('id')).data.length;
    assert.ok(ids > 0);
    assert.equal((await a.c.from('dictation_history').delete().eq('user_id', a.user.id)).error, null);
    assert.deepEqual((await a.c.from('dictation_history').select('id')).data, []);
  });

  await t.test('bad input is answered with the database error codes', async () => {
    const cases = [
      [{ id: 'not-a-uuid', user_id: a.user.id, word: 'w' }, '22P02'],
      [{ id: randomUUID(), user_id: a.user.id, word: 'w', created_at: 'yesterday' }, '22007'],
      [{ id: randomUUID(), user_id: a.user.id, word: 'w', colour: 'red' }, 'PGRST204'],
      [{ id: randomUUID(), user_id: a.user.id }, '23502'],
    ];
    for (const [row, code] of cases) {
      const r = await a.c.from('vocabulary_items').upsert(row);
      assert.equal(r.error?.code, code, JSON.stringify(row));
    }
    const unknownColumn = await a.c.from('vocabulary_items').select('id').eq('owner', 'x');
    assert.equal(unknownColumn.error?.code, '42703');
    const injected = await a.c.from('vocabulary_items').select('id').order('id;drop table users');
    assert.ok(injected.error);
  });
});

test('dictation service audio routes, scripted faults and the request log', async (t) => {
  const s = await startStandin({ audioDeleteBatch: 2 });
  t.after(() => s.close());
  const a = await signedInClient(s.url, s.call, 'a@example.com');
  const b = await signedInClient(s.url, s.call, 'b@example.com');
  const wav = Buffer.from('RIFF....WAVE');
  await s.call('POST', '/__standin/seed', {
    audio: ['h/1', 'h2', 'h3'].map((id) => ({ userId: a.user.id, id, base64: wav.toString('base64') })),
  });
  const api = (path, method, session) => fetch(s.url + path, {
    method, headers: { Authorization: `Bearer ${session.access_token}`, 'X-Client-Platform': 'desktop-windows' },
  });

  await t.test('one copy is read and deleted by its percent-encoded id, for its owner only', async () => {
    const r = await api('/api/audio/h%2F1', 'GET', a.session);
    assert.equal(r.status, 200);
    assert.deepEqual(Buffer.from(await r.arrayBuffer()), wav);
    const other = await api('/api/audio/h%2F1', 'GET', b.session);
    assert.equal(other.status, 404);
    const body = await other.json();
    assert.equal(typeof body.error, 'string');
    assert.equal(typeof body.message, 'string');
    assert.equal(body.retryAfterSec, 0);
    assert.equal((await api('/api/audio/h%2F1', 'DELETE', a.session)).status, 200);
    assert.equal((await api('/api/audio/h%2F1', 'GET', a.session)).status, 404);
    const anon = await fetch(`${s.url}/api/audio/h2`);
    assert.equal(anon.status, 401);
  });

  await t.test('delete-all works in batches until done', async () => {
    await s.call('POST', '/__standin/seed', { audio: ['x1', 'x2'].map((id) => ({ userId: a.user.id, id, base64: '' })) });
    const answers = [];
    for (let i = 0; i < 5; i += 1) {
      const j = await (await api('/api/audio/', 'DELETE', a.session)).json();
      answers.push(j);
      if (j.done) break;
    }
    assert.deepEqual(answers.map((j) => j.done), [false, true]);
    assert.ok(answers.every((j) => j.deleted > 0));
    assert.deepEqual(await (await api('/api/audio/', 'DELETE', a.session)).json(), { done: true, deleted: 0 });
  });

  await t.test('scripted status, latency and network failures; the log records requests', async () => {
    await s.call('DELETE', '/__standin/requests');
    await s.call('POST', '/__standin/faults', [
      { path: '/api/audio/', status: 503, body: { error: 'BUSY', message: 'Later', retryAfterSec: 30 }, times: 1 },
      { path: '/rest/v1/snippets', method: 'POST', network: true, times: 1 },
      { path: '/rest/v1/profiles', delayMs: 150, times: 1 },
    ]);
    const busy = await api('/api/audio/h2', 'GET', a.session);
    assert.equal(busy.status, 503);
    assert.deepEqual(await busy.json(), { error: 'BUSY', message: 'Later', retryAfterSec: 30 });
    const down = await a.c.from('snippets').upsert({ id: randomUUID(), user_id: a.user.id, trigger: 't', content: 'c' });
    assert.equal(down.status, 0);
    assert.ok(down.error);
    const t0 = Date.now();
    await a.c.from('profiles').select('*').eq('id', a.user.id);
    assert.ok(Date.now() - t0 >= 140);
    const log = await s.call('GET', '/__standin/requests');
    assert.deepEqual(log.map((e) => [e.method, e.path, e.status]), [
      ['GET', '/api/audio/h2', 503], ['POST', '/rest/v1/snippets', 0], ['GET', '/rest/v1/profiles', 200],
    ]);
    assert.ok(log.every((e) => e.userId === a.user.id && e.endedAt >= e.startedAt));
    assert.deepEqual((await s.call('GET', '/__standin/faults')).faults, []);
  });

  await t.test('reset empties everything', async () => {
    await s.call('POST', '/__standin/reset');
    const r = await client(s.url).auth.signInWithPassword({ email: 'a@example.com', password: 'secret-pass' });
    assert.equal(r.error?.code, 'invalid_credentials');
    assert.deepEqual(await s.call('GET', '/__standin/audio'), []);
  });
});
