// The REST API of the five tables, in the request and answer forms of the PostgREST server
// behind the hosted backend. Every table has row-level security: a user sees and writes only
// rows whose owner column is that user's id; the anonymous key sees nothing.
import { HttpError, readJson, send } from './http.js';
import { DEFAULTS, TABLES, UUID_RE, pgTimestamp } from './tables.js';

const OPS = { eq: '=', neq: '<>', gt: '>', gte: '>=', lt: '<', lte: '<=' };
const RESERVED = new Set(['select', 'order', 'offset', 'limit', 'on_conflict', 'columns']);

const pgError = (status, code, message, details = null, hint = null) =>
  new HttpError(status, { code, details, hint, message });

function tableOf(name) {
  const t = Object.prototype.hasOwnProperty.call(TABLES, name) ? TABLES[name] : null;
  if (!t) {
    throw pgError(404, 'PGRST205', `Could not find the table 'public.${name}' in the schema cache`);
  }
  return t;
}

function checkColumn(table, name, col) {
  if (!Object.prototype.hasOwnProperty.call(table.columns, col)) {
    throw pgError(400, '42703', `column ${name}.${col} does not exist`);
  }
  return col;
}

// A value from the URL, turned into what the column stores.
function fromText(type, text) {
  switch (type) {
    case 'bool':
      if (text === 'true') return 1;
      if (text === 'false') return 0;
      throw pgError(400, '22P02', `invalid input syntax for type boolean: "${text}"`);
    case 'int':
      if (!/^-?\d+$/.test(text)) throw pgError(400, '22P02', `invalid input syntax for type integer: "${text}"`);
      return Number(text);
    case 'float':
      if (Number.isNaN(Number(text)) || text.trim() === '') {
        throw pgError(400, '22P02', `invalid input syntax for type double precision: "${text}"`);
      }
      return Number(text);
    case 'uuid':
      if (!UUID_RE.test(text)) throw pgError(400, '22P02', `invalid input syntax for type uuid: "${text}"`);
      return text.toLowerCase();
    case 'timestamptz': {
      const ms = Date.parse(text);
      if (Number.isNaN(ms)) {
        throw pgError(400, '22007', `invalid input syntax for type timestamp with time zone: "${text}"`);
      }
      return pgTimestamp(ms);
    }
    default:
      return text;
  }
}

// A value from a JSON body, turned into what the column stores.
function fromJson(type, value) {
  if (value === null || value === undefined) return null;
  switch (type) {
    case 'bool':
      if (typeof value !== 'boolean') throw pgError(400, '22P02', `invalid input syntax for type boolean: "${value}"`);
      return value ? 1 : 0;
    case 'int':
      if (typeof value === 'number' && Number.isFinite(value)) return Math.round(value);
      return fromText('int', String(value));
    case 'float':
      if (typeof value === 'number' && Number.isFinite(value)) return value;
      return fromText('float', String(value));
    case 'uuid':
    case 'timestamptz':
      if (typeof value !== 'string') {
        throw pgError(400, '22P02', `invalid input syntax for type ${type === 'uuid' ? 'uuid' : 'timestamp with time zone'}: "${value}"`);
      }
      return fromText(type, value);
    default:
      return typeof value === 'string' ? value : typeof value === 'object' ? JSON.stringify(value) : String(value);
  }
}

function toJson(type, stored) {
  if (stored === null || stored === undefined) return null;
  return type === 'bool' ? stored === 1 : stored;
}

function splitList(text) {
  // in.(a,"b,c",d)
  const out = [];
  let cur = '';
  let quoted = false;
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    else if (ch === ',' && !quoted) {
      out.push(cur);
      cur = '';
    } else cur += ch;
  }
  out.push(cur);
  return out;
}

function parseFilters(name, table, params) {
  const where = [];
  const args = [];
  for (const [key, raw] of params) {
    if (RESERVED.has(key)) continue;
    if (key === 'or' || key === 'and' || key.includes('.')) {
      throw pgError(400, 'PGRST100', `"${key}" filters are not supported here`);
    }
    const col = checkColumn(table, name, key);
    const type = table.columns[col];
    let m = /^(not\.)?(eq|neq|gt|gte|lt|lte|in|is)\.(.*)$/s.exec(raw);
    if (!m) throw pgError(400, 'PGRST100', `failed to parse filter (${raw})`, `unexpected "${raw}"`);
    const [, not, op, value] = m;
    let clause;
    if (op === 'is') {
      const v = value.toLowerCase();
      if (v === 'null') clause = `"${col}" IS NULL`;
      else if (v === 'true' || v === 'false') {
        clause = `"${col}" IS ?`;
        args.push(v === 'true' ? 1 : 0);
      } else throw pgError(400, 'PGRST100', `failed to parse filter (${raw})`);
    } else if (op === 'in') {
      m = /^\((.*)\)$/s.exec(value);
      if (!m) throw pgError(400, 'PGRST100', `failed to parse filter (${raw})`);
      const items = m[1] === '' ? [] : splitList(m[1]).map((v) => fromText(type, v));
      clause = items.length ? `"${col}" IN (${items.map(() => '?').join(', ')})` : '0';
      args.push(...items);
    } else {
      clause = `"${col}" ${OPS[op]} ?`;
      args.push(fromText(type, value));
    }
    where.push(not ? `NOT (${clause})` : clause);
  }
  return { where, args };
}

function parseSelect(name, table, text) {
  if (text === undefined || text === null || text === '' || text === '*') return Object.keys(table.columns);
  return text.split(',').map((c) => {
    const col = c.replace(/^"|"$/g, '');
    if (col === '*') return null;
    return checkColumn(table, name, col);
  }).flatMap((c) => (c === null ? Object.keys(table.columns) : [c]));
}

function parseOrder(name, table, text) {
  if (!text) return '';
  const parts = text.split(',').map((p) => {
    const [col, ...mods] = p.split('.');
    checkColumn(table, name, col);
    let dir = 'ASC';
    let nulls = '';
    for (const mod of mods) {
      if (mod === 'asc') dir = 'ASC';
      else if (mod === 'desc') dir = 'DESC';
      else if (mod === 'nullsfirst') nulls = ' NULLS FIRST';
      else if (mod === 'nullslast') nulls = ' NULLS LAST';
      else throw pgError(400, 'PGRST100', `failed to parse order (${text})`);
    }
    // The database's default: NULLS LAST ascending, NULLS FIRST descending.
    if (!nulls) nulls = dir === 'ASC' ? ' NULLS LAST' : ' NULLS FIRST';
    return `"${col}" ${dir}${nulls}`;
  });
  return ` ORDER BY ${parts.join(', ')}`;
}

function nonNegativeInt(text, what) {
  if (text === null) return null;
  if (!/^\d+$/.test(text)) throw pgError(400, 'PGRST100', `failed to parse ${what} (${text})`);
  // Past the largest row count there is, a bigger limit or offset changes nothing.
  return Math.min(Number(text), Number.MAX_SAFE_INTEGER);
}

// A unique key taken by another row: what the hosted database answers.
function uniqueViolation(e, name) {
  if (e?.code === 'SQLITE_CONSTRAINT_PRIMARYKEY' || e?.code === 'SQLITE_CONSTRAINT_UNIQUE') {
    return pgError(409, '23505', `duplicate key value violates unique constraint "${name}_pkey"`);
  }
  return e;
}

function rowOut(table, cols, row) {
  const out = {};
  for (const c of cols) out[c] = toJson(table.columns[c], row[c]);
  return out;
}

function prefers(req) {
  const raw = String(req.headers.prefer ?? '');
  const set = new Set(raw.split(',').map((s) => s.trim()).filter(Boolean));
  return {
    representation: set.has('return=representation'),
    merge: set.has('resolution=merge-duplicates'),
    ignore: set.has('resolution=ignore-duplicates'),
    count: [...set].some((p) => p.startsWith('count=')),
  };
}

function wantsObject(req) {
  return String(req.headers.accept ?? '').includes('application/vnd.pgrst.object+json');
}

function answerRows(req, res, status, rows, prefer, total) {
  const headers = {};
  if (prefer.count) {
    headers['Content-Range'] = rows.length ? `0-${rows.length - 1}/${total ?? rows.length}` : `*/${total ?? 0}`;
  }
  if (wantsObject(req)) {
    if (rows.length !== 1) {
      throw pgError(406, 'PGRST116', 'JSON object requested, multiple (or no) rows returned',
        `The result contains ${rows.length} rows`);
    }
    send(res, status, rows[0], headers);
    return;
  }
  send(res, status, rows, headers);
}

function ownerClause(table, uid) {
  return { clause: `"${table.owner}" = ?`, arg: uid };
}

function requireUser(auth, name) {
  if (!auth.uid) throw pgError(401, '42501', `permission denied for table ${name}`);
}

function normaliseRow(name, table, body, uid, forInsert) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw pgError(400, 'PGRST102', 'All object keys must match');
  }
  const row = {};
  for (const [k, v] of Object.entries(body)) {
    if (!Object.prototype.hasOwnProperty.call(table.columns, k)) {
      throw pgError(400, 'PGRST204', `Could not find the '${k}' column of '${name}' in the schema cache`);
    }
    row[k] = fromJson(table.columns[k], v);
  }
  if (forInsert) {
    if (table.owner === 'user_id' && row.user_id === undefined) row.user_id = uid;
    for (const c of Object.keys(table.columns)) {
      if (row[c] === undefined && DEFAULTS[c]) {
        const d = DEFAULTS[c](name);
        if (d !== null) row[c] = table.columns[c] === 'bool' ? (d ? 1 : 0) : d;
      }
    }
    for (const c of table.required) {
      if (row[c] === undefined || row[c] === null) {
        throw pgError(400, '23502', `null value in column "${c}" of relation "${name}" violates not-null constraint`);
      }
    }
  }
  if (row[table.owner] !== undefined && row[table.owner] !== uid) {
    throw pgError(403, '42501', `new row violates row-level security policy for table "${name}"`);
  }
  return row;
}

export async function handleRest(req, res, url, ctx, auth) {
  let name;
  try {
    name = decodeURIComponent(url.pathname.slice('/rest/v1/'.length));
  } catch {
    throw pgError(400, 'PGRST100', 'malformed percent-encoding in the table name');
  }
  const table = tableOf(name);
  const { db } = ctx;
  const params = [...url.searchParams.entries()];
  const prefer = prefers(req);
  const { where, args } = parseFilters(name, table, params);
  const returning = parseSelect(name, table, url.searchParams.get('select'));

  if (req.method === 'GET' || req.method === 'HEAD') {
    if (!auth.uid) return answerRows(req, res, 200, [], prefer, 0);
    const own = ownerClause(table, auth.uid);
    const w = [own.clause, ...where];
    const a = [own.arg, ...args];
    const limit = nonNegativeInt(url.searchParams.get('limit'), 'limit');
    const offset = nonNegativeInt(url.searchParams.get('offset'), 'offset');
    let sql = `SELECT * FROM "${name}" WHERE ${w.join(' AND ')}${parseOrder(name, table, url.searchParams.get('order'))}`;
    const page = [];
    if (limit !== null || offset !== null) {
      sql += ' LIMIT ? OFFSET ?';
      page.push(limit ?? -1, offset ?? 0);
    }
    const rows = db.prepare(sql).all(...a, ...page).map((r) => rowOut(table, returning, r));
    let total;
    if (prefer.count) total = db.prepare(`SELECT COUNT(*) AS n FROM "${name}" WHERE ${w.join(' AND ')}`).get(...a).n;
    return answerRows(req, res, 200, rows, prefer, total);
  }

  if (req.method === 'POST') {
    requireUser(auth, name);
    const body = await readJson(req);
    const items = Array.isArray(body) ? body : [body];
    const conflict = url.searchParams.get('on_conflict') ?? 'id';
    if (conflict !== 'id') throw pgError(400, '42P10', 'there is no unique or exclusion constraint matching the ON CONFLICT target');
    const written = db.transaction(() => {
      const ids = [];
      for (const item of items) {
        const row = normaliseRow(name, table, item, auth.uid, true);
        const existing = db.prepare(`SELECT * FROM "${name}" WHERE id = ?`).get(row.id);
        if (existing) {
          if (existing[table.owner] !== auth.uid) {
            throw pgError(403, '42501', `new row violates row-level security policy for table "${name}"`);
          }
          if (prefer.ignore) continue;
          if (!prefer.merge) {
            throw pgError(409, '23505', `duplicate key value violates unique constraint "${name}_pkey"`,
              `Key (id)=(${row.id}) already exists.`);
          }
          // Only the columns the request names are replaced.
          const given = Object.keys(item).filter((k) => k !== 'id');
          if (given.length) {
            db.prepare(`UPDATE "${name}" SET ${given.map((c) => `"${c}" = ?`).join(', ')} WHERE id = ?`)
              .run(...given.map((c) => row[c]), row.id);
          }
        } else {
          const cols = Object.keys(row);
          db.prepare(`INSERT INTO "${name}" (${cols.map((c) => `"${c}"`).join(', ')}) VALUES (${cols.map(() => '?').join(', ')})`)
            .run(...cols.map((c) => row[c]));
        }
        ids.push(row.id);
      }
      return ids.map((id) => db.prepare(`SELECT * FROM "${name}" WHERE id = ?`).get(id));
    })();
    if (!prefer.representation) return send(res, 201, null);
    return answerRows(req, res, 201, written.map((r) => rowOut(table, returning, r)), prefer);
  }

  if (req.method === 'PATCH' || req.method === 'DELETE') {
    // Like the safe-update guard of the hosted database: no filter, no write.
    if (where.length === 0) {
      throw pgError(400, '21000', `${req.method === 'PATCH' ? 'UPDATE' : 'DELETE'} requires a WHERE clause`);
    }
    requireUser(auth, name);
    const own = ownerClause(table, auth.uid);
    const w = [own.clause, ...where].join(' AND ');
    const a = [own.arg, ...args];
    const changed = db.transaction(() => {
      const rows = db.prepare(`SELECT * FROM "${name}" WHERE ${w}`).all(...a);
      if (req.method === 'DELETE') {
        db.prepare(`DELETE FROM "${name}" WHERE ${w}`).run(...a);
        return rows;
      }
      return rows;
    });
    if (req.method === 'DELETE') {
      const rows = changed();
      if (!prefer.representation) return send(res, 204, null);
      return answerRows(req, res, 200, rows.map((r) => rowOut(table, returning, r)), prefer);
    }
    const body = await readJson(req);
    const row = normaliseRow(name, table, body, auth.uid, false);
    const cols = Object.keys(row);
    let updated;
    try {
      updated = db.transaction(() => {
        const ids = db.prepare(`SELECT id FROM "${name}" WHERE ${w}`).all(...a).map((r) => r.id);
        if (cols.length) {
          db.prepare(`UPDATE "${name}" SET ${cols.map((c) => `"${c}" = ?`).join(', ')} WHERE ${w}`)
            .run(...cols.map((c) => row[c]), ...a);
        }
        return ids.map((id) => db.prepare(`SELECT * FROM "${name}" WHERE id = ?`).get(row.id ?? id));
      })();
    } catch (e) {
      throw uniqueViolation(e, name);
    }
    if (!prefer.representation) return send(res, 204, null);
    return answerRows(req, res, 200, updated.map((r) => rowOut(table, returning, r)), prefer);
  }

  throw pgError(405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
}
