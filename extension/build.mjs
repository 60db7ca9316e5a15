// Builds the unpacked extension for each browser from the one source in
// src/: the manifest gets the browser's own entries (Chromium's key, which
// fixes the extension id; Firefox's add-on id and background scripts) and
// builtin_profiles.json gathers the CMS profiles of profiles/*.json.
//
//   node extension/build.mjs --out DIR [--profiles DIR]
//
// writes DIR/chromium/ and DIR/firefox/. A profile that fails the checks
// the extension applies before sending stops the build.

import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkProfile, describeProblems } from './src/request.js';

const here = dirname(fileURLToPath(import.meta.url));
export const BROWSERS = ['chromium', 'firefox'];

const readJson = path => JSON.parse(readFileSync(path, 'utf8'));

// The manifest for browser ("chromium" or "firefox") from the shared one.
export function manifestFor(browser, base, ids) {
  const manifest = structuredClone(base);
  if (browser === 'chromium') {
    manifest.key = ids.chromium.key;
  } else if (browser === 'firefox') {
    // Firefox runs background pages, not service workers.
    manifest.background = { scripts: [base.background.service_worker], type: base.background.type };
    manifest.browser_specific_settings = {
      gecko: { id: ids.firefox.id, strict_min_version: ids.firefox.strict_min_version },
    };
  } else {
    throw new Error(`unknown browser ${browser}`);
  }
  return manifest;
}

// The profiles of folder, checked, by name.
export function builtInProfiles(folder) {
  let names = [];
  try {
    names = readdirSync(folder).filter(name => name.endsWith('.json'));
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  return names.sort().map(name => {
    const profile = readJson(join(folder, name));
    const problems = checkProfile(profile);
    if (problems.length) throw new Error(`${join(folder, name)}: ${describeProblems(problems)}`);
    return profile;
  });
}

function copyTree(from, to) {
  mkdirSync(to, { recursive: true });
  for (const name of readdirSync(from)) {
    const source = join(from, name);
    if (statSync(source).isDirectory()) copyTree(source, join(to, name));
    else if (name !== 'manifest.json') copyFileSync(source, join(to, name));
  }
}

export function build(out, profilesFolder) {
  const base = readJson(join(here, 'src', 'manifest.json'));
  const ids = readJson(join(here, 'ids.json'));
  const profiles = builtInProfiles(profilesFolder);
  for (const browser of BROWSERS) {
    const target = join(out, browser);
    rmSync(target, { recursive: true, force: true });
    copyTree(join(here, 'src'), target);
    writeFileSync(join(target, 'manifest.json'), JSON.stringify(manifestFor(browser, base, ids), null, 2) + '\n');
    writeFileSync(join(target, 'builtin_profiles.json'), JSON.stringify(profiles, null, 2) + '\n');
  }
  return profiles.length;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const option = name => {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : undefined;
  };
  const out = option('--out');
  if (!out) {
    console.error('usage: node build.mjs --out DIR [--profiles DIR]');
    process.exit(2);
  }
  try {
    const count = build(out, option('--profiles') ?? join(here, '..', 'profiles'));
    console.log(`extension built in ${out} with ${count} built-in profile(s)`);
  } catch (error) {
    console.error(`extension build failed: ${error.message}`);
    process.exit(1);
  }
}
