import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { signedInClient, startStandin } from './helpers.js';
import { parseMultipart, readWav, rewrite } from '../src/service.js';
import { testHeaders } from '../src/testing.js';

/** A PCM WAV file of `samples` frames (a ramp, so the bytes are not all zero). */
function wav({ samples = 1600, rate = 16000, channels = 1, bits = 16 } = {}) {
  const frame = (channels * bits) / 8;
  const b = Buffer.alloc(44 + samples * frame);
  b.write('RIFF', 0, 'ascii');
  b.writeUInt32LE(36 + samples * frame, 4);
  b.write('WAVEfmt ', 8, 'ascii');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(channels, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * frame, 28);
  b.writeUInt16LE(frame, 32);
  b.writeUInt16LE(bits, 34);
  b.write('data', 36, 'ascii');
  b.writeUInt32LE(samples * frame, 40);
  if (bits === 16) for (let i = 0; i < samples * channels; i += 1) b.writeInt16LE((i % 200) * 100 - 10000, 44 + 2 * i);
  return b;
}

const defaultOptions = { language: 'auto', vocabulary: ['Zelvon'], snippetTriggers: ['sig'], formattingMode: 'auto' };

function dictationForm(audio = wav(), options = defaultOptions) {
  const form = new FormData();
  form.append('audio', new Blob([audio], { type: 'audio/wav' }), 'recording.wav');
  form.append('options', typeof options === 'string' ? options : JSON.stringify(options));
  return form;
}

async function json(r) {
  const text = await r.text();
  return text ? JSON.parse(text) : null;
}

test('dictation service routes', async (t) => {
  const s = await startStandin();
  t.after(() => s.close());
  const a = await signedInClient(s.url, s.call, 'dictate@example.com');
  const token = a.session.access_token;
  const headers = (extra = {}) => ({ Authorization: `Bearer ${token}`, 'X-Client-Platform': 'desktop-windows', ...extra });
  const dictate = (body = dictationForm(), id = randomUUID(), h = headers()) =>
    fetch(`${s.url}/api/dictate`, { method: 'POST', headers: { ...h, ...(id ? { 'X-Request-ID': id } : {}) }, body });
  const transform = (body, h = headers({ 'X-Request-ID': randomUUID() })) =>
    fetch(`${s.url}/api/scratchpad/transform`, { method: 'POST', headers: { ...h, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const transcribe = (body = wav(), type = 'audio/wav') =>
    fetch(`${s.url}/api/onboarding/transcribe`, { method: 'POST', headers: { 'Content-Type': type }, body });
  t.afterEach(async () => {
    await s.call('DELETE', '/__standin/replies');
    await s.call('POST', '/__standin/config', { keepDictationAudio: true });
  });

  await t.test('a dictation answers the fixed transcript for its request id and keeps the recording', async () => {
    const id = randomUUID();
    const audio = wav({ samples: 8000 });
    const r = await dictate(dictationForm(audio), id);
    assert.equal(r.status, 200);
    const body = await json(r);
    assert.deepEqual(body, {
      requestId: id,
      success: true,
      rawText: 'ini dikte percobaan dari server lokal',
      cleanText: 'Ini dikte percobaan dari server lokal.',
      detectedLanguage: 'id',
      audioDurationSec: 0.5,
      wordCount: 6,
      audioStorage: 'r2',
      cleanupStatus: 'completed',
    });
    const copy = await fetch(`${s.url}/api/audio/${id}`, { headers: headers() });
    assert.equal(copy.status, 200);
    assert.deepEqual(Buffer.from(await copy.arrayBuffer()), audio);
    const kept = await fetch(`${s.url}/__standin/audio/${id}`, { headers: testHeaders });
    assert.deepEqual([kept.status, kept.headers.get('content-type')], [200, 'audio/wav']);
    assert.deepEqual(Buffer.from(await kept.arrayBuffer()), audio);
    assert.equal((await fetch(`${s.url}/__standin/audio/${randomUUID()}`, { headers: testHeaders })).status, 404);

    const log = (await s.call('GET', '/__standin/requests')).filter((e) => e.path === '/api/dictate');
    const entry = log.at(-1);
    assert.equal(entry.requestId, id);
    assert.equal(entry.platform, 'desktop-windows');
    assert.equal(entry.userId, a.user.id);
    assert.deepEqual(entry.body.parts, ['audio', 'options']);
    assert.deepEqual(entry.body.options, defaultOptions);
    assert.equal(entry.body.audio.filename, 'recording.wav');
    assert.equal(entry.body.audio.sampleRate, 16000);
  });

  await t.test('raw formatting keeps the transcript as spoken; a chosen language is answered back', async () => {
    await s.call('POST', '/__standin/config', { keepDictationAudio: false });
    const id = randomUUID();
    const body = await json(await dictate(dictationForm(wav(), { ...defaultOptions, language: 'en', formattingMode: 'raw' }), id));
    assert.equal(body.cleanText, 'ini dikte percobaan dari server lokal');
    assert.equal(body.detectedLanguage, 'en');
    assert.equal(body.audioStorage, undefined);
    assert.equal((await fetch(`${s.url}/api/audio/${id}`, { headers: headers() })).status, 404);
  });

  await t.test('the signed-in routes refuse requests without a live session; practice needs none', async () => {
    const other = await signedInClient(s.url, s.call, 'gone@example.com');
    await other.c.auth.signOut();
    const cases = [
      ['no token', {}],
      ['the publishable key', { Authorization: 'Bearer test-anon-key' }],
      ['a forged token', { Authorization: 'Bearer abc.def.ghi' }],
      ['a signed-out session', { Authorization: `Bearer ${other.session.access_token}` }],
    ];
    for (const [name, h] of cases) {
      const d = await dictate(dictationForm(), randomUUID(), h);
      assert.equal(d.status, 401, name);
      assert.equal((await json(d)).error, 'UNAUTHORIZED', name);
      const tr = await transform({ text: 'hello', mode: 'casual' }, { ...h, 'X-Request-ID': randomUUID() });
      assert.equal(tr.status, 401, name);
      assert.equal((await fetch(`${s.url}/api/audio/x`, { headers: h })).status, 401, name);
    }
    const p = await transcribe();
    assert.equal(p.status, 200);
    assert.deepEqual(await json(p), { text: 'Aku sampai sepuluh menit lagi. Sampai ketemu!' });
  });

  await t.test('malformed dictations are refused with the service error body', async () => {
    const form = (build) => {
      const f = new FormData();
      build(f);
      return f;
    };
    const cases = [
      ['no request id', dictationForm(), null, 400, 'MISSING_REQUEST_ID'],
      ['not multipart', JSON.stringify(defaultOptions), randomUUID(), 400, 'INVALID_REQUEST'],
      ['no audio part', form((f) => f.append('options', JSON.stringify(defaultOptions))), randomUUID(), 400, 'INVALID_REQUEST'],
      ['no options part', form((f) => f.append('audio', new Blob([wav()]), 'recording.wav')), randomUUID(), 400, 'INVALID_REQUEST'],
      ['not a WAV file', dictationForm(Buffer.from('hello world, not audio')), randomUUID(), 400, 'INVALID_AUDIO'],
      ['44.1 kHz audio', dictationForm(wav({ rate: 44100 })), randomUUID(), 400, 'INVALID_AUDIO'],
      ['stereo audio', dictationForm(wav({ channels: 2 })), randomUUID(), 400, 'INVALID_AUDIO'],
      ['no samples', dictationForm(wav({ samples: 0 })), randomUUID(), 422, 'AUDIO_TOO_SHORT'],
      ['options not JSON', dictationForm(wav(), '{'), randomUUID(), 400, 'INVALID_OPTIONS'],
      ['unknown formatting', dictationForm(wav(), { ...defaultOptions, formattingMode: 'fancy' }), randomUUID(), 400, 'INVALID_OPTIONS'],
      ['51 vocabulary terms', dictationForm(wav(), { ...defaultOptions, vocabulary: Array.from({ length: 51 }, (_, i) => `w${i}`) }), randomUUID(), 400, 'INVALID_OPTIONS'],
      ['a 65-character trigger', dictationForm(wav(), { ...defaultOptions, snippetTriggers: ['x'.repeat(65)] }), randomUUID(), 400, 'INVALID_OPTIONS'],
    ];
    for (const [name, body, id, status, code] of cases) {
      const r = await dictate(body, id);
      assert.equal(r.status, status, name);
      const err = await json(r);
      assert.equal(err.error, code, name);
      assert.equal(typeof err.message, 'string', name);
      assert.equal(err.retryAfterSec, 0, name);
    }
  });

  await t.test('queued replies answer in turn; a success reply is laid over the default answer', async () => {
    await s.call('POST', '/__standin/replies', [
      { path: '/api/dictate', status: 503 },
      { path: '/api/dictate', status: 429, body: { error: 'RATE_LIMITED', message: 'Slow down', retryAfterSec: 30 } },
      { path: '/api/dictate', body: { cleanText: 'Scripted.' } },
    ]);
    const id = randomUUID();
    const first = await dictate(dictationForm(), id);
    assert.equal(first.status, 503);
    assert.deepEqual(await json(first), { error: 'HTTP_503', message: 'Scripted failure', retryAfterSec: 0 });
    const second = await dictate(dictationForm(), id);
    assert.equal(second.status, 429);
    assert.deepEqual(await json(second), { error: 'RATE_LIMITED', message: 'Slow down', retryAfterSec: 30 });
    const third = await json(await dictate(dictationForm(), id));
    assert.equal(third.requestId, id);
    assert.equal(third.cleanText, 'Scripted.');
    assert.equal(third.rawText, 'ini dikte percobaan dari server lokal');
    // The queue is empty again: the default answer.
    assert.equal((await json(await dictate())).cleanText, 'Ini dikte percobaan dari server lokal.');
    assert.deepEqual((await s.call('GET', '/__standin/replies')).replies, []);
  });

  await t.test('a request id being processed is refused; an answered one is answered again', async () => {
    await s.call('POST', '/__standin/replies', { path: '/api/dictate', delayMs: 300 });
    const id = randomUUID();
    const slow = dictate(dictationForm(), id);
    await new Promise((r) => setTimeout(r, 100));
    const busy = await dictate(dictationForm(), id);
    assert.equal(busy.status, 409);
    assert.equal((await json(busy)).error, 'REQUEST_IN_PROGRESS');
    assert.equal((await slow).status, 200);
    const again = randomUUID();
    const done = await json(await dictate(dictationForm(), again));
    await s.call('POST', '/__standin/config', { dictationTranscript: 'something else' });
    try {
      assert.deepEqual(await json(await dictate(dictationForm(), again)), done);
      assert.equal((await json(await dictate())).cleanText, 'Something else.');
    } finally {
      await s.call('POST', '/__standin/config', { dictationTranscript: 'ini dikte percobaan dari server lokal' });
    }
  });

  await t.test('practice transcription takes the bare WAV; replies script its failures', async () => {
    assert.equal((await transcribe(wav(), 'application/octet-stream')).status, 415);
    assert.equal((await transcribe(Buffer.from('nope'))).status, 400);
    await s.call('POST', '/__standin/replies', [
      { path: '/api/onboarding/transcribe', status: 422 },
      { path: '/api/onboarding/transcribe', body: { text: '  I will be there in 10 minutes.  ' } },
    ]);
    assert.equal((await transcribe()).status, 422);
    assert.deepEqual(await json(await transcribe()), { text: '  I will be there in 10 minutes.  ' });
    const entry = (await s.call('GET', '/__standin/requests')).filter((e) => e.path === '/api/onboarding/transcribe').at(-1);
    assert.equal(entry.userId, null);
    assert.equal(entry.contentType, 'audio/wav');
    assert.equal(entry.body.audio.samples, 1600);
  });

  await t.test('transform rewrites deterministically by mode and checks the request', async () => {
    const ok = [
      [{ text: '  um so this is  really just a test  ', mode: 'concise' }, 'so this is a test'],
      [{ text: 'hello team\nsee you', mode: 'professional' }, 'Hello team.\nSee you.'],
      [{ text: 'Hello Team.\nSee You.', mode: 'casual' }, 'hello team\nsee you'],
      [{ text: 'Draft', mode: 'custom', instruction: '  make it French ' }, 'Draft\n\n[make it French]'],
      [{ text: 'x'.repeat(6000), mode: 'casual' }, 'x'.repeat(6000)],
    ];
    for (const [body, text] of ok) {
      const r = await transform(body);
      assert.equal(r.status, 200, body.mode);
      assert.deepEqual(await json(r), { text }, body.mode);
    }
    const bad = [
      ['blank text', { text: '   ', mode: 'concise' }, 'INVALID_TEXT'],
      ['6,001 characters', { text: 'x'.repeat(6001), mode: 'concise' }, 'INVALID_TEXT'],
      ['unknown mode', { text: 'a', mode: 'poetic' }, 'INVALID_MODE'],
      ['custom without instruction', { text: 'a', mode: 'custom', instruction: ' ' }, 'INVALID_INSTRUCTION'],
      ['custom with 501 characters', { text: 'a', mode: 'custom', instruction: 'i'.repeat(501) }, 'INVALID_INSTRUCTION'],
      ['instruction with a preset', { text: 'a', mode: 'casual', instruction: 'x' }, 'INVALID_INSTRUCTION'],
    ];
    for (const [name, body, code] of bad) {
      const r = await transform(body);
      assert.equal(r.status, 400, name);
      assert.equal((await json(r)).error, code, name);
    }
    const noId = await transform({ text: 'a', mode: 'casual' }, headers());
    assert.equal((await json(noId)).error, 'MISSING_REQUEST_ID');
    await s.call('POST', '/__standin/replies', { path: '/api/scratchpad/transform', body: { text: '' } });
    assert.deepEqual(await json(await transform({ text: 'a', mode: 'casual' })), { text: '' });
    const entry = (await s.call('GET', '/__standin/requests')).filter((e) => e.path === '/api/scratchpad/transform').at(-1);
    assert.deepEqual(entry.body, { text: 'a', mode: 'casual' });
  });

  await t.test('replies are only queued for the service routes', async () => {
    const r = await fetch(`${s.url}/__standin/replies`, { method: 'POST', headers: testHeaders, body: JSON.stringify({ path: '/api/audio/' }) });
    assert.equal(r.status, 400);
    assert.equal((await fetch(`${s.url}/api/dictate`, { method: 'GET' })).status, 405);
  });
});

test('WAV and multipart readers', () => {
  assert.deepEqual(readWav(wav({ samples: 10 })), { format: 1, channels: 1, sampleRate: 16000, bitsPerSample: 16, samples: 10, durationSec: 10 / 16000, bytes: 64 });
  const truncated = wav({ samples: 10 }).subarray(0, 50);
  assert.equal(readWav(truncated), null);
  const body = Buffer.from('--b\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--b\r\nContent-Disposition: form-data; name="f"; filename="x.wav"\r\nContent-Type: audio/wav\r\n\r\n--b-\r\n\r\n--b--\r\n');
  const parts = parseMultipart(body, 'multipart/form-data; boundary=b');
  assert.deepEqual(parts.map((p) => [p.name, p.filename, p.contentType, p.data.toString()]), [['a', null, null, '1'], ['f', 'x.wav', 'audio/wav', '--b-\r\n']]);
  assert.equal(parseMultipart(body, 'application/json'), null);
  assert.equal(rewrite('um uh', 'concise'), 'um uh');
});
