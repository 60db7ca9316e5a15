// Request documents for Corvana and the checks that keep a bad profile from
// being sent. Plain functions without browser calls, shared by the service
// worker, the popup, the options page and the Node tests.

// corvana-handoff refuses larger requests.
export const MAX_REQUEST_BYTES = 16 * 1024 * 1024;
// Corvana keeps at most this many keywords.
export const MAX_KEYWORDS = 8;

const CLASSES = ['0', '1'];
const CONTENT_TEXTS = ['keywordSplitter', 'timeFormat', 'pageSeparator'];

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isHttpAddress(text) {
  if (typeof text !== 'string') return false;
  try {
    const address = new URL(text);
    return address.protocol === 'http:' || address.protocol === 'https:';
  } catch {
    return false;
  }
}

// Problems of a fill template (the array of rules): [{path, message}].
export function checkTemplate(template, path = 'fillin.template') {
  const problems = [];
  if (!Array.isArray(template)) return [{ path, message: 'must be an array of rules' }];
  template.forEach((rule, ruleIndex) => {
    const at = `${path}[${ruleIndex}]`;
    if (!isObject(rule)) {
      problems.push({ path: at, message: 'must be an object with "field" and "target"' });
      return;
    }
    if (typeof rule.field !== 'string' || rule.field === '')
      problems.push({ path: `${at}.field`, message: 'must name an article field' });
    if (!Array.isArray(rule.target) || rule.target.length === 0) {
      problems.push({ path: `${at}.target`, message: 'must be a non-empty array of places' });
      return;
    }
    rule.target.forEach((place, placeIndex) => {
      const placeAt = `${at}.target[${placeIndex}]`;
      if (!isObject(place)) {
        problems.push({ path: placeAt, message: 'must be an object with "css" and "type"' });
        return;
      }
      if (!Array.isArray(place.css) || place.css.length === 0)
        problems.push({ path: `${placeAt}.css`, message: 'must be a non-empty array of selectors' });
      else
        place.css.forEach((selector, selectorIndex) => {
          if (typeof selector !== 'string' || selector.trim() === '')
            problems.push({
              path: `${placeAt}.css[${selectorIndex}]`,
              message: 'must be a non-empty selector text',
            });
        });
      if (place.type !== undefined && typeof place.type !== 'string')
        problems.push({ path: `${placeAt}.type`, message: 'must be a text' });
    });
  });
  return problems;
}

// True when some rule puts the article's content somewhere: the editor page
// is filled over and over until the content is in.
function fillsContent(template) {
  return (
    Array.isArray(template) &&
    template.some(
      rule =>
        isObject(rule) &&
        typeof rule.field === 'string' &&
        rule.field.toLowerCase() === 'content' &&
        Array.isArray(rule.target) &&
        rule.target.some(place => isObject(place) && Array.isArray(place.css) && place.css.length > 0)
    )
  );
}

// Problems of the cms part of a profile: [{path, message}], empty when it
// can be sent.
export function checkCms(cms) {
  if (!isObject(cms)) return [{ path: 'cms', message: 'must be an object' }];
  const problems = [];
  if (!CLASSES.includes(cms.class))
    problems.push({ path: 'class', message: 'must be "0" (fill the editor page) or "1" (post directly)' });
  if (!isHttpAddress(cms.editUrl))
    problems.push({ path: 'editUrl', message: 'must be an http or https address' });

  if (cms.classData !== undefined) {
    if (!Array.isArray(cms.classData))
      problems.push({ path: 'classData', message: 'must be an array of key/value pairs' });
    else
      cms.classData.forEach((pair, index) => {
        if (!isObject(pair) || typeof pair.key !== 'string' || pair.key === '' || typeof pair.value !== 'string')
          problems.push({ path: `classData[${index}]`, message: 'needs a non-empty "key" and a text "value"' });
      });
  }

  const content = cms.content ?? {};
  if (!isObject(content)) problems.push({ path: 'content', message: 'must be an object' });
  else {
    const limit = content.keywords;
    // Corvana keeps only the low 8 bits of the number: 261 would become 5.
    if (limit !== undefined && !(Number.isInteger(limit) && limit >= 0 && limit <= MAX_KEYWORDS))
      problems.push({ path: 'content.keywords', message: `must be a whole number from 0 to ${MAX_KEYWORDS}` });
    for (const name of CONTENT_TEXTS)
      if (content[name] !== undefined && typeof content[name] !== 'string')
        problems.push({ path: `content.${name}`, message: 'must be a text' });
  }

  const fillin = cms.fillin ?? {};
  if (!isObject(fillin)) problems.push({ path: 'fillin', message: 'must be an object' });
  else {
    if (fillin.template !== undefined) problems.push(...checkTemplate(fillin.template));
    if (cms.class === '0' && !fillsContent(fillin.template))
      problems.push({
        path: 'fillin.template',
        message: 'needs a rule for the field "content": the editor page is filled until the content is in',
      });
    const code = fillin.code ?? {};
    if (!isObject(code)) problems.push({ path: 'fillin.code', message: 'must be an object' });
    else
      for (const name of ['before', 'after'])
        if (code[name] !== undefined && typeof code[name] !== 'string')
          problems.push({ path: `fillin.code.${name}`, message: 'must be a script text' });
  }
  return problems;
}

// Problems of a whole profile ({name, description, cms}).
export function checkProfile(profile) {
  if (!isObject(profile)) return [{ path: '', message: 'a profile must be an object' }];
  const problems = [];
  if (typeof profile.name !== 'string' || profile.name.trim() === '')
    problems.push({ path: 'name', message: 'must be a non-empty text' });
  if (profile.description !== undefined && typeof profile.description !== 'string')
    problems.push({ path: 'description', message: 'must be a text' });
  return problems.concat(checkCms(profile.cms).map(problem => ({ ...problem, path: `cms.${problem.path}` })));
}

// Problems of the data service settings ({home, tid, articlePath}).
export function checkService(service) {
  if (!isObject(service)) return [{ path: 'service', message: 'must be an object' }];
  const problems = [];
  if (!isHttpAddress(service.home)) problems.push({ path: 'home', message: 'must be an http or https address' });
  if (typeof service.tid !== 'string' || service.tid === '')
    problems.push({ path: 'tid', message: 'must be a non-empty text' });
  if (typeof service.articlePath !== 'string' || !service.articlePath.startsWith('/'))
    problems.push({ path: 'articlePath', message: 'must be a path starting with "/"' });
  return problems;
}

// The articles to send: pages and links with an http or https address, each
// address once, in the order given. Other addresses (the browser's own
// pages, files, javascript:) cannot be fetched by the data service.
export function articleTargets(candidates) {
  const seen = new Set();
  const targets = [];
  for (const candidate of candidates) {
    if (!candidate || !isHttpAddress(candidate.url)) continue;
    const url = new URL(candidate.url);
    url.hash = '';
    const address = url.href;
    if (seen.has(address)) continue;
    seen.add(address);
    targets.push({ url: address, title: typeof candidate.title === 'string' ? candidate.title.trim() : '' });
  }
  return targets;
}

export class RequestError extends Error {
  constructor(message, problems = []) {
    super(message);
    this.name = 'RequestError';
    this.problems = problems;
  }
}

export function describeProblems(problems) {
  return problems.map(problem => (problem.path ? `${problem.path}: ${problem.message}` : problem.message)).join('; ');
}

// The request document for targets ([{url, title}]) with the service and the
// profile, as README.md describes it. Throws RequestError when something is
// missing or wrong, so that nothing incomplete reaches Corvana.
export function buildRequest(service, profile, candidates) {
  const serviceProblems = checkService(service);
  if (serviceProblems.length)
    throw new RequestError(`data service settings: ${describeProblems(serviceProblems)}`, serviceProblems);
  const profileProblems = checkProfile(profile);
  if (profileProblems.length)
    throw new RequestError(
      `profile "${profile?.name ?? ''}": ${describeProblems(profileProblems)}`,
      profileProblems
    );
  const targets = articleTargets(candidates);
  if (targets.length === 0) throw new RequestError('no web page or link to send (only http and https addresses)');

  const cms = profile.cms;
  const content = cms.content ?? {};
  const code = cms.fillin?.code ?? {};
  const request = {
    type: 'REPRINT',
    data: {
      core: { home: service.home, tid: service.tid, api: { rtt_url: service.articlePath } },
      target: targets,
      cms: {
        class: cms.class,
        classData: (cms.classData ?? []).map(({ key, value }) => ({ key, value })),
        content: {
          keywords: content.keywords ?? 5,
          keywordSplitter: content.keywordSplitter ?? '',
          timeFormat: content.timeFormat ?? '',
          pageSeparator: content.pageSeparator ?? '',
        },
        editUrl: cms.editUrl,
        fillin: {
          template: cms.fillin?.template ?? [],
          code: { before: code.before ?? '', after: code.after ?? '' },
        },
      },
    },
  };
  if (new TextEncoder().encode(JSON.stringify(request)).length > MAX_REQUEST_BYTES)
    throw new RequestError('the request is larger than Corvana accepts (16 MiB)');
  return request;
}

// A fill template typed into the options page: {template} when it is a
// JSON array of valid rules, else {error, line, column} pointing at the
// fault (line and column count from 1; 0 when the fault has no place).
export function parseTemplateText(text) {
  let template;
  try {
    template = JSON.parse(text);
  } catch (error) {
    return { error: error.message, ...lineAndColumn(text, jsonFaultOffset(text)) };
  }
  const problems = checkTemplate(template, 'template');
  if (problems.length) {
    const place = placeOfPath(text, problems[0].path);
    return { error: describeProblems(problems), ...place };
  }
  return { template };
}

function lineAndColumn(text, offset) {
  const before = text.slice(0, Math.max(0, Math.min(offset, text.length)));
  const lines = before.split('\n');
  return { line: lines.length, column: lines[lines.length - 1].length + 1 };
}

// Offset of the first syntax fault of a JSON text: browsers word (and
// place) JSON.parse's errors differently, some without a position at all.
export function jsonFaultOffset(text) {
  let at = 0;
  const fail = () => {
    throw at;
  };
  const space = () => {
    while (at < text.length && ' \t\n\r'.includes(text[at])) at++;
  };
  const literal = word => {
    if (text.startsWith(word, at)) at += word.length;
    else fail();
  };
  const string = () => {
    if (text[at] !== '"') fail();
    for (at++; at < text.length; at++) {
      const c = text[at];
      if (c === '"') return void at++;
      if (c < ' ') fail();
      if (c === '\\') {
        at++;
        if (text[at] === 'u') {
          if (!/^[0-9a-fA-F]{4}$/.test(text.slice(at + 1, at + 5))) fail();
          at += 4;
        } else if (!'"\\/bfnrt'.includes(text[at] ?? 'x')) fail();
      }
    }
    fail();
  };
  const number = () => {
    const match = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(at));
    if (!match) fail();
    at += match[0].length;
  };
  const list = (close, item) => {
    at++;
    space();
    if (text[at] === close) return void at++;
    for (;;) {
      item();
      space();
      if (text[at] === close) return void at++;
      if (text[at] !== ',') fail();
      at++;
      space();
    }
  };
  const value = () => {
    space();
    const c = text[at];
    if (c === '{')
      list('}', () => {
        string();
        space();
        if (text[at] !== ':') fail();
        at++;
        value();
      });
    else if (c === '[') list(']', value);
    else if (c === '"') string();
    else if (c === 't') literal('true');
    else if (c === 'f') literal('false');
    else if (c === 'n') literal('null');
    else number();
  };
  try {
    value();
    space();
    return at < text.length ? at : -1;
  } catch (offset) {
    return typeof offset === 'number' ? offset : 0; // nested too deep to follow
  }
}

// Where the value at path (as in "template[2].target[0].css") starts in the
// JSON text: the nth opening of each array element, the member's name for
// object members. A rough pointer for the editor; {0, 0} when not found.
function placeOfPath(text, path) {
  const steps = path.match(/\[\d+\]|\.[^.[]+/g) ?? [];
  let offset = 0;
  let depthText = text;
  for (const step of steps) {
    if (step.startsWith('[')) {
      const index = Number(step.slice(1, -1));
      const at = nthElementStart(depthText, offset, index);
      if (at < 0) return { line: 0, column: 0 };
      offset = at;
    } else {
      const at = depthText.indexOf(JSON.stringify(step.slice(1)), offset);
      if (at < 0) return lineAndColumn(text, offset);
      offset = at;
    }
  }
  return lineAndColumn(text, offset);
}

// Offset of element index of the array that opens at or after offset.
function nthElementStart(text, offset, index) {
  let at = text.indexOf('[', offset);
  if (at < 0) return -1;
  let depth = 0;
  let element = 0;
  let inString = false;
  for (let i = at + 1; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
      continue;
    }
    if (depth === 0 && element === index && !/\s/.test(c)) return i;
    if (c === '"') inString = true;
    else if (c === '[' || c === '{') depth++;
    else if (c === ']' || c === '}') {
      if (depth === 0) return -1;
      depth--;
    } else if (c === ',' && depth === 0) element++;
  }
  return -1;
}
