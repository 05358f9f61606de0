import Database from 'better-sqlite3';
import { randomBytes } from 'node:crypto';
import { schemaSql, TABLES } from './tables.js';

const AUTH_SQL = `
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  email_confirmed_at TEXT, confirmation_sent_at TEXT, recovery_sent_at TEXT,
  user_metadata TEXT NOT NULL DEFAULT '{}', created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  last_sign_in_at TEXT);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL, created_at TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token TEXT PRIMARY KEY, session_id TEXT NOT NULL, user_id TEXT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0, revoked_at_ms INTEGER, created_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS mail (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, email TEXT NOT NULL,
  redirect_to TEXT, token TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS audio (
  user_id TEXT NOT NULL, id TEXT NOT NULL, content_type TEXT NOT NULL, data BLOB NOT NULL,
  created_at_ms INTEGER NOT NULL, PRIMARY KEY (user_id, id));
`;

export function openDatabase(path) {
  const db = new Database(path);
  db.pragma('journal_mode = WAL');
  db.exec(AUTH_SQL);
  db.exec(schemaSql());
  return db;
}

// The signing secret: the setting when given, else one generated with the data and kept in it,
// so a persisted database keeps its sessions valid across restarts.
export function jwtSecretFor(db, configured) {
  if (configured) return configured;
  const row = db.prepare("SELECT value FROM meta WHERE key = 'jwt_secret'").get();
  if (row) return row.value;
  const secret = randomBytes(32).toString('base64url');
  db.prepare("INSERT INTO meta (key, value) VALUES ('jwt_secret', ?)").run(secret);
  return secret;
}

export function resetDatabase(db) {
  const names = ['users', 'sessions', 'refresh_tokens', 'mail', 'audio', ...Object.keys(TABLES)];
  db.transaction(() => {
    for (const n of names) db.prepare(`DELETE FROM "${n}"`).run();
  })();
}
