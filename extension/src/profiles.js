// CMS profiles: the built-in ones shipped with the extension and the
// editor's own, kept in the browser's storage. Secrets (passwords and the
// like) stay in storage.local on this machine; everything else goes to
// storage.sync. The functions on plain objects are tested with Node.

import { checkProfile } from './request.js';

const PROFILE_PREFIX = 'profile:';
const SECRET_PREFIX = 'secret:';
export const SERVICE_KEY = 'service';
export const SELECTED_KEY = 'selectedProfile';

// The local article service of this machine.
export const DEFAULT_SERVICE = Object.freeze({ home: 'http://127.0.0.1:47380', tid: 'local', articlePath: '/api/article' });

// classData keys whose values are secrets.
export function isSecretKey(key) {
  return typeof key === 'string' && /pass(word)?|secret|token/i.test(key);
}

// {shared, secrets}: the profile without secret values (they are left
// empty) and the secret values by classData position.
export function splitSecrets(profile) {
  const secrets = {};
  const classData = (profile.cms?.classData ?? []).map((pair, index) => {
    if (!isSecretKey(pair.key)) return pair;
    secrets[index] = pair.value;
    return { ...pair, value: '' };
  });
  return { shared: { ...profile, cms: { ...profile.cms, classData } }, secrets };
}

export function joinSecrets(shared, secrets = {}) {
  const classData = (shared.cms?.classData ?? []).map((pair, index) =>
    isSecretKey(pair.key) && typeof secrets[index] === 'string' ? { ...pair, value: secrets[index] } : pair
  );
  return { ...shared, cms: { ...shared.cms, classData } };
}

// Profiles read from a file: one profile object or an array of them.
// {profiles, errors}: the valid ones, and a message for each refused one.
export function importProfiles(text) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { profiles: [], errors: [`not a JSON file: ${error.message}`] };
  }
  const list = Array.isArray(parsed) ? parsed : [parsed];
  const profiles = [];
  const errors = [];
  list.forEach((profile, index) => {
    const problems = checkProfile(profile);
    if (problems.length === 0) profiles.push(normalProfile(profile));
    else
      errors.push(
        `profile ${index + 1}${profile?.name ? ` "${profile.name}"` : ''}: ` +
          problems.map(problem => `${problem.path}: ${problem.message}`).join('; ')
      );
  });
  return { profiles, errors };
}

// The text of an export file: the profiles without their secrets.
export function exportProfiles(profiles) {
  return JSON.stringify(profiles.map(profile => splitSecrets(normalProfile(profile)).shared), null, 2) + '\n';
}

function normalProfile(profile) {
  return { name: profile.name.trim(), description: profile.description ?? '', cms: profile.cms };
}

// The built-in profiles first, then the editor's own (an own profile with
// the name of a built-in one takes its place).
export function mergeProfiles(builtIn, own) {
  const byName = new Map();
  for (const profile of builtIn) byName.set(profile.name, { ...profile, builtIn: true });
  for (const profile of own) byName.set(profile.name, { ...profile, builtIn: false });
  return [...byName.values()];
}

// Storage: the profiles of one storage area's contents.
export function profilesInStorage(syncItems, localItems) {
  const own = [];
  const names = new Set([...Object.keys(syncItems), ...Object.keys(localItems)]);
  for (const key of names) {
    if (!key.startsWith(PROFILE_PREFIX)) continue;
    // A profile too large for sync storage is kept locally instead.
    const shared = localItems[key] ?? syncItems[key];
    const name = key.slice(PROFILE_PREFIX.length);
    own.push(joinSecrets(shared, localItems[SECRET_PREFIX + name]));
  }
  return own.sort((a, b) => a.name.localeCompare(b.name));
}

// The browser's storage, kept out of the functions above.
export class ProfileStore {
  constructor(storage, builtIn) {
    this.storage = storage;
    this.builtIn = builtIn;
  }

  async service() {
    const items = await this.storage.sync.get(SERVICE_KEY);
    return { ...DEFAULT_SERVICE, ...(items[SERVICE_KEY] ?? {}) };
  }

  async saveService(service) {
    await this.storage.sync.set({ [SERVICE_KEY]: service });
  }

  async profiles() {
    const [syncItems, localItems] = await Promise.all([this.storage.sync.get(null), this.storage.local.get(null)]);
    return mergeProfiles(this.builtIn, profilesInStorage(syncItems, localItems));
  }

  // Saves a checked profile; "sync" or "local" tells where its shared part
  // went (local when sync storage refused it, for instance as too large).
  async save(profile) {
    const { shared, secrets } = splitSecrets(normalProfile(profile));
    const key = PROFILE_PREFIX + shared.name;
    await this.storage.local.set({ [SECRET_PREFIX + shared.name]: secrets });
    try {
      await this.storage.sync.set({ [key]: shared });
      await this.storage.local.remove(key);
      return 'sync';
    } catch {
      await this.storage.local.set({ [key]: shared });
      return 'local';
    }
  }

  async remove(name) {
    await this.storage.sync.remove(PROFILE_PREFIX + name);
    await this.storage.local.remove([PROFILE_PREFIX + name, SECRET_PREFIX + name]);
  }

  async selected() {
    return (await this.storage.local.get(SELECTED_KEY))[SELECTED_KEY] ?? '';
  }

  async select(name) {
    await this.storage.local.set({ [SELECTED_KEY]: name });
  }
}
