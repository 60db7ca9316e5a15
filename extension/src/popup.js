// The toolbar popup: the current page, the profile to send it with, and
// Corvana's answer.

import { articleTargets, checkProfile, checkService, describeProblems } from './request.js';
import { LAST_ANSWER_KEY, profileStore } from './send.js';

const element = id => document.getElementById(id);

function showAnswer(feedback) {
  const answer = element('answer');
  answer.textContent = feedback?.message ?? '';
  answer.className = `answer ${feedback?.state ?? ''}`;
  answer.dataset.state = feedback?.state ?? '';
}

async function main() {
  const store = await profileStore();
  const [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
  const [profiles, selected, service, stored] = await Promise.all([
    store.profiles(),
    store.selected(),
    store.service(),
    chrome.storage.local.get(LAST_ANSWER_KEY),
  ]);
  showAnswer(stored[LAST_ANSWER_KEY]);

  const pageIsArticle = tab && articleTargets([{ url: tab.url, title: tab.title }]).length > 0;
  element('page').textContent = tab ? tab.title || tab.url : '';
  if (!pageIsArticle) element('page').textContent += ' (not a web page Corvana can fetch)';

  const choice = element('profile');
  for (const profile of profiles) {
    const option = new Option(profile.name + (profile.builtIn ? ' (built in)' : ''), profile.name);
    option.title = profile.description ?? '';
    choice.add(option);
  }
  choice.value = profiles.some(profile => profile.name === selected) ? selected : profiles[0]?.name ?? '';

  const serviceProblems = checkService(service);
  const update = () => {
    const profile = profiles.find(candidate => candidate.name === choice.value);
    const problems = profile ? checkProfile(profile) : [{ path: '', message: 'no profile: add one in the options' }];
    const reasons = [];
    if (problems.length) reasons.push(`This profile cannot be sent: ${describeProblems(problems)}`);
    if (serviceProblems.length) reasons.push(`Data service settings: ${describeProblems(serviceProblems)}`);
    element('profile-problem').textContent = reasons.join(' ');
    element('profile-problem').hidden = reasons.length === 0;
    element('send-page').disabled = reasons.length > 0 || !pageIsArticle;
    element('send-window').disabled = reasons.length > 0;
  };
  choice.addEventListener('change', () => {
    store.select(choice.value);
    update();
  });
  update();

  const send = async message => {
    for (const button of document.querySelectorAll('button')) button.disabled = true;
    showAnswer({ state: 'sending', message: 'Sending…' });
    try {
      showAnswer(await chrome.runtime.sendMessage({ ...message, profile: choice.value }));
    } catch (error) {
      showAnswer({ state: 'error', message: String(error?.message ?? error) });
    }
    update();
  };
  element('send-page').addEventListener('click', () => send({ send: 'page', tabId: tab.id }));
  element('send-window').addEventListener('click', () => send({ send: 'window', windowId: tab.windowId }));
  element('options').addEventListener('click', event => {
    event.preventDefault();
    chrome.runtime.openOptionsPage();
    window.close();
  });
  document.body.dataset.ready = 'true';
}

main();
