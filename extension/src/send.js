// Sending a request to Corvana through the native host, and showing the
// answer as the toolbar badge. Shared by the service worker and the popup.

import { HOST_NAME, describeAnswer } from './answer.js';
import { buildRequest, RequestError } from './request.js';
import { ProfileStore } from './profiles.js';

export const LAST_ANSWER_KEY = 'lastAnswer';

let builtInProfiles;

// The profiles shipped with the extension (generated from profiles/*.json
// when the extension is built).
export async function loadBuiltInProfiles() {
  if (!builtInProfiles) {
    const answer = await fetch(chrome.runtime.getURL('builtin_profiles.json'));
    builtInProfiles = answer.ok ? await answer.json() : [];
  }
  return builtInProfiles;
}

export async function profileStore() {
  return new ProfileStore(chrome.storage, await loadBuiltInProfiles());
}

async function sendNative(request) {
  try {
    return { answer: await chrome.runtime.sendNativeMessage(HOST_NAME, request) };
  } catch (error) {
    return { error: error?.message ?? String(error) };
  }
}

async function show(feedback) {
  await chrome.action.setBadgeText({ text: feedback.badge.text });
  await chrome.action.setBadgeBackgroundColor({ color: feedback.badge.color });
  await chrome.action.setTitle({ title: `Corvana: ${feedback.message}` });
  await chrome.storage.local.set({ [LAST_ANSWER_KEY]: { ...feedback, at: Date.now() } });
}

// Builds the request for targets ([{url, title}]) with the named profile
// (the selected one when name is empty), hands it to Corvana and shows the
// answer. Resolves to the feedback ({state, message, badge}); never throws.
export async function sendTargets(targets, profileName = '') {
  let feedback;
  try {
    const store = await profileStore();
    const name = profileName || (await store.selected());
    const profiles = await store.profiles();
    const profile = profiles.find(candidate => candidate.name === name) ?? (name ? undefined : profiles[0]);
    if (!profile) throw new RequestError(`no CMS profile named "${name}": choose one in the popup or the options`);
    const request = buildRequest(await store.service(), profile, targets);
    const { answer, error } = await sendNative(request);
    feedback = describeAnswer(answer, error);
    feedback.targets = request.data.target.length;
  } catch (error) {
    feedback = describeAnswer(null, null);
    feedback.message = error instanceof RequestError ? error.message : `Could not send: ${error?.message ?? error}`;
  }
  await show(feedback);
  return feedback;
}
