// The options page: the data service and the CMS profiles (edit, check,
// import, export).

import { checkProfile, checkService, describeProblems, parseTemplateText } from './request.js';
import { exportProfiles, importProfiles, isSecretKey } from './profiles.js';
import { profileStore } from './send.js';

const element = id => document.getElementById(id);
let store;
let profiles = [];

function status(id, text, ok) {
  element(id).textContent = text;
  element(id).className = `status ${ok ? 'ok' : 'error'}`;
}

async function showService() {
  const service = await store.service();
  const form = element('service');
  for (const name of ['home', 'tid', 'articlePath']) form.elements[name].value = service[name] ?? '';
}

async function saveService(event) {
  event.preventDefault();
  const form = element('service');
  const service = {
    home: form.elements.home.value.trim(),
    tid: form.elements.tid.value.trim(),
    articlePath: form.elements.articlePath.value.trim(),
  };
  const problems = checkService(service);
  if (problems.length) return status('service-status', describeProblems(problems), false);
  await store.saveService(service);
  status('service-status', 'Saved.', true);
}

function addPair(key = '', value = '') {
  const row = element('class-data').tBodies[0].insertRow();
  const keyInput = Object.assign(document.createElement('input'), { value: key, className: 'key' });
  const valueInput = Object.assign(document.createElement('input'), { value, className: 'value' });
  const maskIfSecret = () => (valueInput.type = isSecretKey(keyInput.value) ? 'password' : 'text');
  keyInput.addEventListener('input', maskIfSecret);
  maskIfSecret();
  const remove = Object.assign(document.createElement('button'), { type: 'button', textContent: '×', className: 'secondary' });
  remove.addEventListener('click', () => row.remove());
  row.insertCell().append(keyInput);
  row.insertCell().append(valueInput);
  row.insertCell().append(remove);
}

function showProfile(profile) {
  const form = element('profile');
  const cms = profile?.cms ?? {};
  const content = cms.content ?? {};
  form.elements.name.value = profile?.name ?? '';
  form.elements.description.value = profile?.description ?? '';
  form.elements.class.value = cms.class ?? '0';
  form.elements.editUrl.value = cms.editUrl ?? '';
  form.elements.keywords.value = content.keywords ?? 5;
  form.elements.keywordSplitter.value = content.keywordSplitter ?? ',';
  form.elements.timeFormat.value = content.timeFormat ?? '%Y-%m-%d %H:%M';
  form.elements.pageSeparator.value = content.pageSeparator ?? '';
  form.elements.template.value = JSON.stringify(cms.fillin?.template ?? [], null, 2);
  form.elements.before.value = cms.fillin?.code?.before ?? '';
  form.elements.after.value = cms.fillin?.code?.after ?? '';
  element('class-data').tBodies[0].replaceChildren();
  for (const pair of cms.classData ?? []) addPair(pair.key, pair.value);
  checkTemplateField();
  status('profile-status', '', true);
}

function checkTemplateField(pointAtFault = false) {
  const field = element('profile').elements.template;
  const parsed = parseTemplateText(field.value);
  if (parsed.template) {
    status('template-status', `${parsed.template.length} rule(s), valid.`, true);
    return parsed.template;
  }
  const place = parsed.line ? ` (line ${parsed.line}, column ${parsed.column})` : '';
  status('template-status', `${parsed.error}${place}`, false);
  if (pointAtFault && parsed.line) {
    field.focus();
    selectLineColumn(field, parsed.line, parsed.column);
  }
  return null;
}

// Selects the character at the fault.
function selectLineColumn(field, line, column) {
  const lines = field.value.split('\n');
  const offset = lines.slice(0, line - 1).reduce((sum, text) => sum + text.length + 1, 0) + column - 1;
  field.setSelectionRange(offset, offset + 1);
}

function profileOfForm() {
  const form = element('profile');
  const pairs = [...element('class-data').tBodies[0].rows].map(row => ({
    key: row.querySelector('.key').value.trim(),
    value: row.querySelector('.value').value,
  }));
  const keywords = form.elements.keywords.value === '' ? 5 : Number(form.elements.keywords.value);
  return {
    name: form.elements.name.value.trim(),
    description: form.elements.description.value,
    cms: {
      class: form.elements.class.value,
      classData: pairs.filter(pair => pair.key !== ''),
      content: {
        keywords,
        keywordSplitter: form.elements.keywordSplitter.value,
        timeFormat: form.elements.timeFormat.value,
        pageSeparator: form.elements.pageSeparator.value,
      },
      editUrl: form.elements.editUrl.value.trim(),
      fillin: {
        template: checkTemplateField(true) ?? form.elements.template.value,
        code: { before: form.elements.before.value, after: form.elements.after.value },
      },
    },
  };
}

async function refreshList(selectName) {
  profiles = await store.profiles();
  const list = element('profiles');
  list.replaceChildren(
    ...profiles.map(profile => new Option(profile.name + (profile.builtIn ? ' (built in)' : ''), profile.name))
  );
  list.value = selectName ?? profiles[0]?.name ?? '';
  showProfile(profiles.find(profile => profile.name === list.value));
}

async function saveProfile(event) {
  event.preventDefault();
  const profile = profileOfForm();
  const problems = checkProfile(profile);
  if (problems.length) return status('profile-status', `Not saved: ${describeProblems(problems)}`, false);
  const where = await store.save(profile);
  await refreshList(profile.name);
  status('profile-status', where === 'sync' ? 'Saved.' : 'Saved on this computer only (too large to sync).', true);
}

async function deleteProfile() {
  const profile = profiles.find(candidate => candidate.name === element('profiles').value);
  if (!profile) return;
  if (profile.builtIn) return status('profiles-status', 'A built-in profile cannot be deleted.', false);
  await store.remove(profile.name);
  await refreshList();
  status('profiles-status', `Deleted "${profile.name}".`, true);
}

function exportAll() {
  const blob = new Blob([exportProfiles(profiles)], { type: 'application/json' });
  const link = Object.assign(document.createElement('a'), {
    href: URL.createObjectURL(blob),
    download: 'corvana-profiles.json',
  });
  link.click();
  URL.revokeObjectURL(link.href);
}

async function importFile(event) {
  const [file] = event.target.files;
  if (!file) return;
  const { profiles: imported, errors } = importProfiles(await file.text());
  for (const profile of imported) await store.save(profile);
  await refreshList(imported[0]?.name);
  const summary = `Imported ${imported.length} profile(s).`;
  status('profiles-status', errors.length ? `${summary} Refused: ${errors.join(' ')}` : summary, errors.length === 0);
  event.target.value = '';
}

async function main() {
  store = await profileStore();
  await showService();
  await refreshList(await store.selected());
  element('service').addEventListener('submit', saveService);
  element('profile').addEventListener('submit', saveProfile);
  element('profile').elements.template.addEventListener('input', () => checkTemplateField());
  element('profiles').addEventListener('change', () =>
    showProfile(profiles.find(profile => profile.name === element('profiles').value))
  );
  element('new-profile').addEventListener('click', () => {
    element('profiles').value = '';
    showProfile({ name: '', cms: { class: '0', classData: [{ key: 'name', value: '' }, { key: 'password', value: '' }] } });
  });
  element('delete-profile').addEventListener('click', deleteProfile);
  element('export-profiles').addEventListener('click', exportAll);
  element('import-profiles').addEventListener('change', importFile);
  element('add-pair').addEventListener('click', () => addPair());
  document.body.dataset.ready = 'true';
}

main();
