// Runs in the page (chrome.scripting.executeScript): the links that the
// selection touches, as [{url, title}]. Self-contained, since only the
// function's source is sent to the page.
export function selectionLinks() {
  const selection = window.getSelection();
  const links = [];
  for (let i = 0; selection && i < selection.rangeCount; i++) {
    const range = selection.getRangeAt(i);
    const root = range.commonAncestorContainer;
    const element = root.nodeType === Node.ELEMENT_NODE ? root : root.parentElement;
    if (!element) continue;
    const around = element.closest('a[href]');
    const anchors = around ? [around] : Array.from(element.querySelectorAll('a[href]'));
    for (const anchor of anchors)
      if (range.intersectsNode(anchor)) links.push({ url: anchor.href, title: anchor.textContent.trim() });
  }
  return links;
}
