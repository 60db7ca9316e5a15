// Request building and the checks that keep bad profiles from being sent.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import {
  articleTargets,
  buildRequest,
  checkProfile,
  parseTemplateText,
  RequestError,
} from '../src/request.js';

const root = new URL('../../', import.meta.url);
const readJson = path => JSON.parse(readFileSync(new URL(path, root), 'utf8'));
const demoProfile = () => readJson('profiles/demo.json');
const service = { home: 'http://127.0.0.1:5000', tid: 'corvana-demo-tid', articlePath: '/api/article' };

test('the demo profile builds the request the demo hands over by hand', () => {
  const expected = readJson('demo/requests/editor-fill.json');
  const targets = expected.data.target.map(({ url, title }) => ({ url, title }));
  const request = buildRequest({ ...service }, demoProfile(), targets);

  assert.equal(request.type, 'REPRINT');
  assert.deepEqual(request.data.core, { home: service.home, tid: service.tid, api: { rtt_url: '/api/article' } });
  assert.deepEqual(request.data.target, targets);
  expected.data.cms.editUrl = demoProfile().cms.editUrl;
  assert.deepEqual(request.data.cms, expected.data.cms);
});

test('optional parts get the values Corvana would take anyway', () => {
  const profile = { name: 'plain', cms: { class: '1', editUrl: 'https://cms.example.com/post' } };
  const { cms } = buildRequest(service, profile, [{ url: 'https://a.example/x', title: 'X' }]).data;
  assert.deepEqual(cms.content, { keywords: 5, keywordSplitter: '', timeFormat: '', pageSeparator: '' });
  assert.deepEqual(cms.classData, []);
  assert.deepEqual(cms.fillin, { template: [], code: { before: '', after: '' } });
});

test('targets: only fetchable pages, each once, without fragments', () => {
  assert.deepEqual(
    articleTargets([
      { url: 'https://news.example.com/a.html#top', title: ' A ' },
      { url: 'https://news.example.com/a.html', title: 'A again' },
      { url: 'chrome://newtab/', title: 'New tab' },
      { url: 'about:blank' },
      { url: 'javascript:alert(1)', title: 'x' },
      { url: 'not an address' },
      null,
      { url: 'http://127.0.0.1:8080/b', title: 42 },
    ]),
    [
      { url: 'https://news.example.com/a.html', title: 'A' },
      { url: 'http://127.0.0.1:8080/b', title: '' },
    ]
  );
});

test('nothing is sent without a fetchable target, a complete service or a valid profile', () => {
  const cases = [
    [service, demoProfile(), [{ url: 'chrome://settings' }], /no web page or link/],
    [{ ...service, tid: '' }, demoProfile(), [{ url: 'https://a.example/' }], /data service settings: tid/],
    [{ ...service, home: 'ftp://x' }, demoProfile(), [{ url: 'https://a.example/' }], /home/],
    [{ ...service, articlePath: 'api' }, demoProfile(), [{ url: 'https://a.example/' }], /articlePath/],
    [service, { ...demoProfile(), cms: { ...demoProfile().cms, editUrl: '' } }, [{ url: 'https://a.example/' }], /editUrl/],
  ];
  for (const [settings, profile, targets, message] of cases)
    assert.throws(() => buildRequest(settings, profile, targets), error => error instanceof RequestError && message.test(error.message));
});

test('a request larger than corvana-handoff accepts is refused here', () => {
  const profile = demoProfile();
  profile.cms.fillin.code.after = 'x'.repeat(16 * 1024 * 1024);
  assert.throws(() => buildRequest(service, profile, [{ url: 'https://a.example/' }]), /larger than Corvana accepts/);
});

test('profile checks name the faulty part', () => {
  const withCms = change => {
    const profile = demoProfile();
    change(profile.cms);
    return profile;
  };
  const cases = [
    [{ ...demoProfile(), name: ' ' }, 'name'],
    [withCms(cms => (cms.class = 0)), 'cms.class'],
    [withCms(cms => (cms.class = '2')), 'cms.class'],
    [withCms(cms => (cms.editUrl = 'javascript:void(0)')), 'cms.editUrl'],
    [withCms(cms => cms.classData.push({ key: '', value: 'x' })), 'cms.classData[2]'],
    [withCms(cms => cms.classData.push({ key: 'category', value: 3 })), 'cms.classData[2]'],
    // Corvana keeps the low 8 bits: 261 would silently become 5.
    [withCms(cms => (cms.content.keywords = 261)), 'cms.content.keywords'],
    [withCms(cms => (cms.content.keywords = 2.5)), 'cms.content.keywords'],
    [withCms(cms => (cms.content.keywords = '5')), 'cms.content.keywords'],
    [withCms(cms => (cms.content.timeFormat = null)), 'cms.content.timeFormat'],
    [withCms(cms => (cms.fillin.template[1].target[0].css = [])), 'cms.fillin.template[1].target[0].css'],
    [withCms(cms => (cms.fillin.template[2].target[0].css = ['#a', ' '])), 'cms.fillin.template[2].target[0].css[1]'],
    [withCms(cms => (cms.fillin.template[0].field = '')), 'cms.fillin.template[0].field'],
    [withCms(cms => (cms.fillin.template[0].target = {})), 'cms.fillin.template[0].target'],
    [withCms(cms => (cms.fillin.code.after = 1)), 'cms.fillin.code.after'],
    // Filling the editor page goes on until the content is in.
    [withCms(cms => cms.fillin.template.pop()), 'cms.fillin.template'],
  ];
  for (const [profile, path] of cases)
    assert.deepEqual(
      checkProfile(profile).map(problem => problem.path),
      [path],
      JSON.stringify(profile.cms ?? profile.name).slice(0, 120)
    );
  assert.deepEqual(checkProfile(demoProfile()), []);
  // Posting directly needs no fill rules.
  assert.deepEqual(checkProfile({ name: 'post', cms: { class: '1', editUrl: 'https://cms.example.com/api' } }), []);
});

test('the template editor points at syntax and rule faults', () => {
  const cases = [
    ['[\n  {"field": "content",\n   "target": [}\n]', 3, 15],
    ['[\n  {"field": "content", "target": [ {"css": ["body"]} ]}', 2, 0],
    ['{"field": "content"}', 0, 0],
    ['[\n  {"field": "urltitle", "target": [{"css": ["#t"]}]},\n  {"field": "content", "target": [{"css": []}]}\n]', 3, 0],
  ];
  for (const [text, line, column] of cases) {
    const parsed = parseTemplateText(text);
    assert.ok(parsed.error, text);
    if (line) assert.equal(parsed.line, line, `${text}: ${parsed.error}`);
    if (column) assert.equal(parsed.column, column, `${text}: ${parsed.error}`);
  }
  assert.match(parseTemplateText('{"field": "content"}').error, /must be an array/);
  assert.equal(parseTemplateText(JSON.stringify(demoProfile().cms.fillin.template)).template.length, 9);
});
