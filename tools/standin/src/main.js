// Starts the stand-in: PORT (8787), HOST (127.0.0.1), STANDIN_DB (":memory:"),
// STANDIN_JWT_SECRET (kept in the database when not given), STANDIN_ANON_KEY (any key when not
// given), STANDIN_CONFIRM_EMAIL ("1": sign-up waits for an e-mail confirmation),
// STANDIN_ORIGINS (comma-separated origins allowed to call it; the application's own when not
// given), STANDIN_SITE_URL (where e-mail links may lead; the server's own address when not given),
// STANDIN_TEST_SECRET (only for tests: the test routes exist, for requests that send this
// secret in the X-Standin-Secret header).
import { APP_ORIGINS, createStandin } from './server.js';

const list = (text) => text.split(',').map((s) => s.trim()).filter(Boolean);

const standin = createStandin({
  dbPath: process.env.STANDIN_DB || ':memory:',
  jwtSecret: process.env.STANDIN_JWT_SECRET || undefined,
  anonKey: process.env.STANDIN_ANON_KEY || undefined,
  config: { confirmEmail: process.env.STANDIN_CONFIRM_EMAIL === '1' },
  origins: process.env.STANDIN_ORIGINS ? list(process.env.STANDIN_ORIGINS) : APP_ORIGINS,
  siteUrl: process.env.STANDIN_SITE_URL || undefined,
  testSecret: process.env.STANDIN_TEST_SECRET || undefined,
});
const url = await standin.listen(Number(process.env.PORT ?? 8787), process.env.HOST || '127.0.0.1');
console.log(`standin listening on ${url}${process.env.STANDIN_TEST_SECRET ? ' (with test routes)' : ''}`);
const stop = () => standin.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
