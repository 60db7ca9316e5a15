// The per-browser manifests and the built-in profiles of the build.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { build, builtInProfiles, manifestFor } from '../build.mjs';

const readJson = url => JSON.parse(readFileSync(new URL(url, import.meta.url), 'utf8'));
const base = readJson('../src/manifest.json');
const ids = readJson('../ids.json');

// Chromium's id: the first 128 bits of the key's SHA-256, as letters a-p.
function chromiumId(key) {
  const digest = createHash('sha256').update(Buffer.from(key, 'base64')).digest('hex').slice(0, 32);
  return [...digest].map(digit => String.fromCharCode(97 + parseInt(digit, 16))).join('');
}

test('each browser gets its fixed id and its kind of background', () => {
  const chromium = manifestFor('chromium', base, ids);
  assert.equal(chromiumId(chromium.key), ids.chromium.id);
  assert.equal(chromium.background.service_worker, 'background.js');
  assert.equal(chromium.browser_specific_settings, undefined);

  const firefox = manifestFor('firefox', base, ids);
  assert.equal(firefox.key, undefined);
  assert.equal(firefox.browser_specific_settings.gecko.id, 'extension@corvana.app');
  assert.deepEqual(firefox.background, { scripts: ['background.js'], type: 'module' });
  for (const manifest of [chromium, firefox]) {
    assert.equal(manifest.manifest_version, 3);
    assert.ok(manifest.permissions.includes('nativeMessaging'));
  }
});

test('the build bundles every profile of profiles/ and refuses a faulty one', () => {
  const out = mkdtempSync(join(tmpdir(), 'corvana-extension-'));
  try {
    const shipped = builtInProfiles(new URL('../../profiles', import.meta.url).pathname);
    assert.ok(shipped.some(profile => profile.name === 'demo'));
    assert.equal(build(join(out, 'ext'), new URL('../../profiles', import.meta.url).pathname), shipped.length);
    for (const browser of ['chromium', 'firefox']) {
      assert.deepEqual(JSON.parse(readFileSync(join(out, 'ext', browser, 'builtin_profiles.json'), 'utf8')), shipped);
      assert.ok(readFileSync(join(out, 'ext', browser, 'background.js'), 'utf8').includes('sendTargets'));
    }

    const faulty = join(out, 'profiles');
    mkdirSync(faulty);
    writeFileSync(join(faulty, 'bad.json'), JSON.stringify({ name: 'bad', cms: { class: '0', editUrl: 'https://x.example/' } }));
    assert.throws(() => build(join(out, 'bad'), faulty), /bad\.json: cms\.fillin\.template/);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
