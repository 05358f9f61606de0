// Starts the stand-in: PORT (8787), HOST (127.0.0.1), STANDIN_DB (":memory:"),
// STANDIN_JWT_SECRET (kept in the database when not given), STANDIN_ANON_KEY (any key when not
// given), STANDIN_CONFIRM_EMAIL ("1": sign-up waits for an e-mail confirmation).
import { createStandin } from './server.js';

const standin = createStandin({
  dbPath: process.env.STANDIN_DB || ':memory:',
  jwtSecret: process.env.STANDIN_JWT_SECRET || undefined,
  anonKey: process.env.STANDIN_ANON_KEY || undefined,
  config: { confirmEmail: process.env.STANDIN_CONFIRM_EMAIL === '1' },
});
const url = await standin.listen(Number(process.env.PORT ?? 8787), process.env.HOST || '127.0.0.1');
console.log(`standin listening on ${url}`);
const stop = () => standin.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
