// The dictation service's own routes: "/api/dictate" (a signed-in user's recording, multipart),
// "/api/onboarding/transcribe" (a practice recording without an account, the bare WAV) and
// "/api/scratchpad/transform" (a signed-in user's note text, JSON). The transcripts are fixed
// texts of the configuration and the rewrite is deterministic; tests queue other answers through
// "/__standin/replies". Errors take the service's form { error, message, retryAfterSec }.
import { HttpError, readBody, send } from './http.js';
import { serviceError, serviceUser } from './audio.js';

export const SERVICE_PATHS = ['/api/dictate', '/api/onboarding/transcribe', '/api/scratchpad/transform'];

const MAX_AUDIO_BODY = 12 * 1024 * 1024;
const MAX_TERMS = 50;
const MAX_TERM_LENGTH = 64;
const MAX_TRANSFORM_TEXT = 6000;
const MAX_INSTRUCTION = 500;
const TRANSFORM_MODES = new Set(['concise', 'professional', 'casual', 'custom']);
const REPLAY_LIMIT = 500;

// --- WAV and multipart --------------------------------------------------------------------------

/** The format of a PCM WAV file, or null when the bytes are not one. */
export function readWav(buf) {
  if (!Buffer.isBuffer(buf) || buf.length < 12 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') return null;
  let fmt = null;
  let data = null;
  for (let at = 12; at + 8 <= buf.length;) {
    const id = buf.toString('ascii', at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    const body = at + 8;
    if (body + size > buf.length) return null;
    if (id === 'fmt ' && size >= 16) {
      fmt = { format: buf.readUInt16LE(body), channels: buf.readUInt16LE(body + 2), sampleRate: buf.readUInt32LE(body + 4), bitsPerSample: buf.readUInt16LE(body + 14) };
    } else if (id === 'data') {
      data = { offset: body, size };
    }
    at = body + size + (size % 2);
  }
  if (!fmt || !data) return null;
  const frameBytes = (fmt.channels * fmt.bitsPerSample) / 8;
  const samples = frameBytes > 0 ? Math.floor(data.size / frameBytes) : 0;
  return { ...fmt, samples, durationSec: fmt.sampleRate > 0 ? samples / fmt.sampleRate : 0, bytes: buf.length };
}

function checkAudio(buf) {
  const wav = readWav(buf);
  if (!wav) throw serviceError(400, 'INVALID_AUDIO', 'The recording is not a WAV file');
  if (wav.format !== 1 || wav.channels !== 1 || wav.sampleRate !== 16000 || wav.bitsPerSample !== 16) {
    throw serviceError(400, 'INVALID_AUDIO', 'Send 16 kHz, 16-bit, mono PCM audio');
  }
  if (wav.samples === 0) throw serviceError(422, 'AUDIO_TOO_SHORT', 'The recording holds no audio');
  return wav;
}

/** The parts of a multipart/form-data body: { name, filename, contentType, data }. */
export function parseMultipart(buf, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(String(contentType ?? ''));
  if (!/^multipart\/form-data/i.test(String(contentType ?? '')) || !m) return null;
  const delimiter = Buffer.from(`--${m[1] ?? m[2]}`);
  const parts = [];
  let at = buf.indexOf(delimiter);
  if (at < 0) return null;
  for (;;) {
    at += delimiter.length;
    if (buf.toString('ascii', at, at + 2) === '--') return parts;
    if (buf.toString('ascii', at, at + 2) !== '\r\n') return null;
    const headEnd = buf.indexOf('\r\n\r\n', at + 2);
    if (headEnd < 0) return null;
    const next = buf.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), headEnd + 4);
    if (next < 0) return null;
    const head = buf.toString('utf8', at + 2, headEnd);
    const disposition = /^content-disposition:(.*)$/im.exec(head)?.[1] ?? '';
    parts.push({
      name: /\bname="([^"]*)"/i.exec(disposition)?.[1] ?? null,
      filename: /\bfilename="([^"]*)"/i.exec(disposition)?.[1] ?? null,
      contentType: /^content-type:\s*(.*)$/im.exec(head)?.[1]?.trim() ?? null,
      data: buf.subarray(headEnd + 4, next),
    });
    at = next + 2;
  }
}

function termList(value, field) {
  if (!Array.isArray(value) || value.length > MAX_TERMS || value.some((t) => typeof t !== 'string' || t.length === 0 || t.length > MAX_TERM_LENGTH)) {
    throw serviceError(400, 'INVALID_OPTIONS', `${field} must be at most ${MAX_TERMS} terms of 1 to ${MAX_TERM_LENGTH} characters`);
  }
  return value;
}

function dictationOptions(text) {
  let o;
  try {
    o = JSON.parse(text);
  } catch {
    throw serviceError(400, 'INVALID_OPTIONS', 'options is not JSON');
  }
  if (!o || typeof o !== 'object' || Array.isArray(o)) throw serviceError(400, 'INVALID_OPTIONS', 'options must be an object');
  if (typeof o.language !== 'string' || !/^(auto|[a-z]{2,3}(-[A-Za-z0-9]+)*)$/.test(o.language)) {
    throw serviceError(400, 'INVALID_OPTIONS', 'language must be "auto" or a language code');
  }
  if (o.formattingMode !== 'raw' && o.formattingMode !== 'auto') throw serviceError(400, 'INVALID_OPTIONS', 'formattingMode must be "raw" or "auto"');
  return {
    language: o.language,
    vocabulary: termList(o.vocabulary, 'vocabulary'),
    snippetTriggers: termList(o.snippetTriggers, 'snippetTriggers'),
    formattingMode: o.formattingMode,
  };
}

// --- Deterministic texts ------------------------------------------------------------------------

const words = (text) => text.split(/\s+/).filter(Boolean);

/** The service's clean-up: one space between words, a capital first letter and a final stop. */
export function tidy(text) {
  const t = words(text).join(' ');
  if (!t) return '';
  const first = t[0].toLocaleUpperCase() + t.slice(1);
  return /[.!?…]$/.test(first) ? first : `${first}.`;
}

const FILLERS = new Set(['um', 'uh', 'eh', 'like', 'basically', 'actually', 'really', 'very', 'just', 'sebenarnya', 'sih', 'deh', 'dong']);

/** The rewrite of each mode, line by line, so that the result is predictable in tests. */
export function rewrite(text, mode, instruction) {
  const lines = text.trim().split('\n');
  let out;
  switch (mode) {
    case 'concise':
      out = lines.map((l) => words(l).filter((w) => !FILLERS.has(w.toLowerCase().replace(/[^\p{L}\p{N}]/gu, ''))).join(' '));
      break;
    case 'professional':
      out = lines.map((l) => tidy(l));
      break;
    case 'casual':
      out = lines.map((l) => words(l).join(' ').toLocaleLowerCase().replace(/[.]+$/, ''));
      break;
    default:
      out = [...lines, '', `[${instruction}]`];
  }
  const result = out.join('\n').trim();
  return result || text.trim();
}

// --- Routes -------------------------------------------------------------------------------------

export function createService(ctx) {
  let replies = [];
  const inFlight = new Set();
  const answered = new Map();

  function takeReply(path) {
    const i = replies.findIndex((r) => r.path === path);
    if (i < 0) return null;
    const r = replies[i];
    r.times -= 1;
    if (r.times <= 0) replies.splice(i, 1);
    return r;
  }

  // A queued reply: an error status answers its body (or a generic error body); a success status
  // answers the default answer with the body's fields laid over it.
  async function answer(res, path, makeDefault) {
    const r = takeReply(path);
    if (r?.delayMs > 0) await new Promise((done) => setTimeout(done, r.delayMs));
    const status = r?.status ?? 200;
    if (status >= 400) {
      send(res, status, r.body ?? { error: `HTTP_${status}`, message: 'Scripted failure', retryAfterSec: 0 });
      return null;
    }
    const body = { ...makeDefault(), ...(r?.body ?? {}) };
    send(res, status, body);
    return r ? null : body;
  }

  function note(entry, detail) {
    if (entry) entry.body = detail;
  }

  async function dictate(req, res, entry, raw) {
    const uid = serviceUser(ctx, req);
    const requestId = req.headers['x-request-id'];
    if (typeof requestId !== 'string' || requestId.trim() === '') throw serviceError(400, 'MISSING_REQUEST_ID', 'X-Request-ID is required');
    const parts = parseMultipart(raw, req.headers['content-type']);
    if (!parts) throw serviceError(400, 'INVALID_REQUEST', 'Send the recording as multipart/form-data');
    const audio = parts.find((p) => p.name === 'audio');
    const optionsPart = parts.find((p) => p.name === 'options');
    note(entry, {
      parts: parts.map((p) => p.name),
      audio: audio ? { filename: audio.filename, contentType: audio.contentType, ...readWav(Buffer.from(audio.data)) } : null,
      options: optionsPart ? safeJson(optionsPart.data.toString('utf8')) : null,
    });
    if (!audio || audio.filename === null) throw serviceError(400, 'INVALID_REQUEST', 'The "audio" file is missing');
    if (!optionsPart) throw serviceError(400, 'INVALID_REQUEST', 'The "options" part is missing');
    const audioBytes = Buffer.from(audio.data);
    const wav = checkAudio(audioBytes);
    const options = dictationOptions(optionsPart.data.toString('utf8'));

    const key = `${uid}\n${requestId}`;
    if (inFlight.has(key)) throw serviceError(409, 'REQUEST_IN_PROGRESS', 'This recording is still being processed', 2);
    inFlight.add(key);
    try {
      // A retry of an answered request gets the same answer and makes no second transcription.
      if (answered.has(key) && !replies.some((r) => r.path === '/api/dictate')) return send(res, 200, answered.get(key));
      const body = await answer(res, '/api/dictate', () => {
        const raw = ctx.config.dictationTranscript;
        const clean = options.formattingMode === 'raw' ? raw : tidy(raw);
        const keep = ctx.config.keepDictationAudio === true;
        if (keep) {
          ctx.db.prepare('INSERT OR REPLACE INTO audio (user_id, id, content_type, data, created_at_ms) VALUES (?, ?, ?, ?, ?)')
            .run(uid, requestId, 'audio/wav', audioBytes, Date.now());
        }
        return {
          requestId,
          success: true,
          rawText: raw,
          cleanText: clean,
          detectedLanguage: options.language === 'auto' ? 'id' : options.language,
          audioDurationSec: Math.round(wav.durationSec * 1000) / 1000,
          wordCount: words(clean).length,
          ...(keep ? { audioStorage: 'r2' } : {}),
          cleanupStatus: options.formattingMode === 'raw' ? 'skipped' : 'completed',
        };
      });
      // Only the service's own answers are replayed; a scripted one was meant for that request.
      if (body) {
        answered.set(key, body);
        if (answered.size > REPLAY_LIMIT) answered.delete(answered.keys().next().value);
      }
      return undefined;
    } finally {
      inFlight.delete(key);
    }
  }

  async function transcribe(req, res, entry, buf) {
    const type = String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    note(entry, { contentType: type, audio: readWav(buf) });
    if (type !== 'audio/wav') throw serviceError(415, 'UNSUPPORTED_MEDIA_TYPE', 'Send the recording as audio/wav');
    checkAudio(buf);
    await answer(res, '/api/onboarding/transcribe', () => ({ text: ctx.config.practiceTranscript }));
  }

  async function transform(req, res, entry, raw) {
    serviceUser(ctx, req);
    const requestId = req.headers['x-request-id'];
    if (typeof requestId !== 'string' || requestId.trim() === '') throw serviceError(400, 'MISSING_REQUEST_ID', 'X-Request-ID is required');
    const type = String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/json') throw serviceError(415, 'UNSUPPORTED_MEDIA_TYPE', 'Send the request as application/json');
    const body = safeJson(raw.toString('utf8'));
    note(entry, body);
    if (!body || typeof body !== 'object' || Array.isArray(body)) throw serviceError(400, 'INVALID_REQUEST', 'The body must be a JSON object');
    const text = typeof body.text === 'string' ? body.text.trim() : '';
    if (text.length < 1 || text.length > MAX_TRANSFORM_TEXT) throw serviceError(400, 'INVALID_TEXT', `text must hold 1 to ${MAX_TRANSFORM_TEXT} characters`);
    if (!TRANSFORM_MODES.has(body.mode)) throw serviceError(400, 'INVALID_MODE', 'mode must be concise, professional, casual or custom');
    let instruction = '';
    if (body.mode === 'custom') {
      instruction = typeof body.instruction === 'string' ? body.instruction.trim() : '';
      if (!instruction || instruction.length > MAX_INSTRUCTION) throw serviceError(400, 'INVALID_INSTRUCTION', `instruction must hold 1 to ${MAX_INSTRUCTION} characters`);
    } else if (body.instruction !== undefined) {
      throw serviceError(400, 'INVALID_INSTRUCTION', 'instruction is only taken with mode "custom"');
    }
    await answer(res, '/api/scratchpad/transform', () => ({ text: rewrite(text, body.mode, instruction) }));
  }

  return {
    handles: (path) => SERVICE_PATHS.includes(path),
    async handle(req, res, url, entry) {
      if (req.method !== 'POST') throw serviceError(405, 'METHOD_NOT_ALLOWED', `${req.method} is not allowed here`);
      // The whole body is read before any check, so that a refusal reaches the client as an answer.
      const raw = await readBody(req, MAX_AUDIO_BODY);
      if (url.pathname === '/api/dictate') return dictate(req, res, entry, raw);
      if (url.pathname === '/api/onboarding/transcribe') return transcribe(req, res, entry, raw);
      return transform(req, res, entry, raw);
    },
    /** Test-only: queue replies ({ path, status?, body?, delayMs?, times? }), list or drop them. */
    queue(list) {
      for (const r of list) {
        if (!r || !SERVICE_PATHS.includes(r.path)) throw new HttpError(400, { message: `replies are queued for ${SERVICE_PATHS.join(', ')}` });
        if (r.body !== undefined && (typeof r.body !== 'object' || r.body === null || Array.isArray(r.body))) {
          throw new HttpError(400, { message: 'a reply body is an object' });
        }
        replies.push({ path: r.path, status: r.status, body: r.body, delayMs: r.delayMs ?? 0, times: r.times ?? 1 });
      }
      return replies;
    },
    replies: () => replies,
    reset() {
      replies = [];
      answered.clear();
    },
  };
}

function safeJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
