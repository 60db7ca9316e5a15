// Profiles: secrets kept out of sync storage and export files, import
// checks, and the built-in profiles under the editor's own.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { exportProfiles, importProfiles, mergeProfiles, ProfileStore } from '../src/profiles.js';

const demo = JSON.parse(readFileSync(new URL('../../profiles/demo.json', import.meta.url), 'utf8'));
const withPairs = (name, classData) => ({ ...demo, name, cms: { ...demo.cms, classData } });

// chrome.storage's two areas in memory; sync refuses items over its quota
// per item, as the browser does.
function fakeStorage(syncItemLimit = 8192) {
  const area = limit => {
    const items = {};
    return {
      items,
      async get(keys) {
        if (keys === null) return structuredClone(items);
        const names = [keys].flat();
        return Object.fromEntries(names.filter(name => name in items).map(name => [name, structuredClone(items[name])]));
      },
      async set(values) {
        for (const [key, value] of Object.entries(values))
          if (JSON.stringify(value).length + key.length > limit) throw new Error('QUOTA_BYTES_PER_ITEM quota exceeded');
        Object.assign(items, structuredClone(values));
      },
      async remove(keys) {
        for (const key of [keys].flat()) delete items[key];
      },
    };
  };
  return { sync: area(syncItemLimit), local: area(Infinity) };
}

test('passwords stay in local storage and come back whole', async () => {
  const storage = fakeStorage();
  const store = new ProfileStore(storage, [demo]);
  const mine = withPairs('mine', [
    { key: 'name', value: 'editor' },
    { key: 'Password', value: 's3cret' },
    { key: 'api_token', value: 't0ken' },
    { key: 'category', value: 'culture' },
  ]);
  assert.equal(await store.save(mine), 'sync');

  const synced = JSON.stringify(storage.sync.items);
  assert.ok(!synced.includes('s3cret') && !synced.includes('t0ken'), synced);
  assert.ok(synced.includes('culture'));
  const [, own] = await store.profiles();
  assert.deepEqual(own.cms.classData, mine.cms.classData);
  assert.equal(own.builtIn, false);

  await store.remove('mine');
  assert.deepEqual(Object.keys(storage.sync.items), []);
  assert.deepEqual(Object.keys(storage.local.items), []);
});

test('a profile too large for sync storage is kept locally, and an edit moves it back', async () => {
  const storage = fakeStorage(2000);
  const store = new ProfileStore(storage, []);
  const big = withPairs('big', [{ key: 'note', value: 'x'.repeat(5000) }]);
  assert.equal(await store.save(big), 'local');
  assert.deepEqual((await store.profiles())[0].cms, big.cms);

  const small = withPairs('big', []);
  small.cms = { class: '1', classData: [], editUrl: 'https://cms.example.com/api' };
  assert.equal(await store.save(small), 'sync');
  assert.deepEqual((await store.profiles())[0].cms, small.cms);
});

test('an own profile takes the place of the built-in one of its name', () => {
  const own = { ...demo, description: 'mine' };
  const merged = mergeProfiles([demo, withPairs('other', [])], [own]);
  assert.deepEqual(merged.map(profile => [profile.name, profile.builtIn, profile.description]), [
    ['demo', false, 'mine'],
    ['other', true, demo.description],
  ]);
});

test('export leaves secrets out; import takes what export wrote and refuses faulty profiles', () => {
  const text = exportProfiles([demo]);
  assert.equal(JSON.parse(text)[0].cms.classData.find(pair => pair.key === 'password').value, '');

  const back = importProfiles(text);
  assert.deepEqual(back.errors, []);
  assert.deepEqual(back.profiles.map(profile => profile.name), ['demo']);

  const single = importProfiles(JSON.stringify(withPairs(' single ', [])));
  assert.deepEqual(single.profiles.map(profile => profile.name), ['single']);

  const mixed = importProfiles(JSON.stringify([demo, { name: 'broken', cms: { class: '0', editUrl: 'x' } }, 7]));
  assert.deepEqual(mixed.profiles.map(profile => profile.name), ['demo']);
  assert.equal(mixed.errors.length, 2);
  assert.match(mixed.errors[0], /profile 2 "broken": cms.editUrl/);

  assert.match(importProfiles('{"name": ').errors[0], /not a JSON file/);
});
