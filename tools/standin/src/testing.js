// The stand-in as tests start it: with its test routes (behind a secret made for this process)
// and answering the test's own pages, which are served from loopback addresses.
import { randomBytes } from 'node:crypto';
import { APP_ORIGINS, TEST_SECRET_HEADER, createStandin } from './server.js';

export const testSecret = randomBytes(16).toString('hex');
export const testHeaders = { [TEST_SECRET_HEADER]: testSecret };

export const isTestOrigin = (origin) =>
  APP_ORIGINS.includes(origin) || /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(origin);

export function createTestStandin(options = {}) {
  return createStandin({ testSecret, origins: isTestOrigin, ...options });
}
