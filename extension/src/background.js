// The extension's background: the context menus, and the sends they and the
// popup ask for.

import { sendTargets } from './send.js';
import { selectionLinks } from './selection_links.js';

const MENU_LINK = 'corvana-send-link';
const MENU_SELECTION = 'corvana-send-selection';
const MENU_WINDOW = 'corvana-send-window';

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.removeAll(() => {
    chrome.contextMenus.create({ id: MENU_LINK, title: 'Send this link to Corvana', contexts: ['link'] });
    chrome.contextMenus.create({
      id: MENU_SELECTION,
      title: 'Send the links of the selection to Corvana',
      contexts: ['selection'],
    });
    chrome.contextMenus.create({
      id: MENU_WINDOW,
      title: 'Send all tabs of this window to Corvana',
      contexts: ['page', 'action'],
    });
  });
});

async function windowTabs(windowId) {
  return (await chrome.tabs.query({ windowId })).map(tab => ({ url: tab.url, title: tab.title }));
}

async function linksOfSelection(tabId) {
  const [injection] = await chrome.scripting.executeScript({ target: { tabId }, func: selectionLinks });
  return injection?.result ?? [];
}

// What a menu entry sends; resolves to the feedback shown.
async function menuClicked(info, tab) {
  if (info.menuItemId === MENU_LINK)
    return sendTargets([{ url: info.linkUrl, title: info.linkText ?? info.selectionText ?? '' }]);
  if (info.menuItemId === MENU_SELECTION) {
    let links = [];
    try {
      links = await linksOfSelection(tab.id);
    } catch {
      // A page the extension may not read (the browser's own pages):
      // nothing to send, which sendTargets reports.
    }
    return sendTargets(links);
  }
  if (info.menuItemId === MENU_WINDOW) return sendTargets(await windowTabs(tab.windowId));
  return undefined;
}

chrome.contextMenus.onClicked.addListener((info, tab) => {
  menuClicked(info, tab);
});

// The popup's requests: {send: "page" | "window", tabId, windowId, profile}.
chrome.runtime.onMessage.addListener((message, sender, reply) => {
  if (!message || sender.id !== chrome.runtime.id) return false;
  const work =
    message.send === 'window'
      ? windowTabs(message.windowId).then(tabs => sendTargets(tabs, message.profile))
      : chrome.tabs.get(message.tabId).then(tab => sendTargets([{ url: tab.url, title: tab.title }], message.profile));
  work.then(reply, error => reply({ state: 'error', message: String(error?.message ?? error) }));
  return true; // answered later
});

// Reachable from the browser's debugging console of the service worker.
globalThis.corvana = { sendTargets, menuClicked, MENU_LINK, MENU_SELECTION, MENU_WINDOW };
