#!/usr/bin/env python3
"""Sample CMS of the demo: an editor page and a direct-post endpoint.

GET  /editor          the editor page (title, keywords, time, category, a checkbox,
                      author, source, summary and a rich-text editor in iframe#edit);
                      the page reports its field values to POST /filled whenever
                      they change, so what Corvana filled in is seen here. A first
                      visit "logs in": it sets a login cookie kept for a day
GET  /logins          the Cookie header of every editor page load, in order (JSON)
GET  /editor/frame    the rich-text editor's document (body contenteditable)
POST /filled          a page's field values (JSON); GET /filled lists the latest
                      values of every editor page seen
POST /api/articles    direct post: records what arrived (form or multipart body),
                      answers a success page
POST /publish         the editor page's own "发布" button, recorded the same way
GET  /received        every recorded post (JSON); --record FILE appends each as a line
"""

import html
import json
import sys
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import demo_http  # noqa: E402

EDITOR_PAGE = """<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>新建文章 - 示例内容管理系统</title>
<style>
  body { font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif; margin: 0;
         background: #eef1f5; color: #222; }
  header { background: #26476b; color: #fff; padding: 10px 24px; font-size: 18px; }
  main { max-width: 980px; margin: 16px auto; background: #fff; padding: 18px 24px;
         border: 1px solid #d5dae1; border-radius: 4px; }
  label { display: block; margin: 10px 0 4px; color: #555; font-size: 13px; }
  input[type=text], select, textarea { width: 100%; box-sizing: border-box; padding: 6px;
         border: 1px solid #bbb; border-radius: 3px; font-size: 14px; }
  .row { display: flex; gap: 16px; }
  .row > div { flex: 1; }
  .check { margin-top: 12px; }
  .check label { display: inline; color: #222; }
  iframe#edit { width: 100%; height: 300px; border: 1px solid #bbb; border-radius: 3px; }
  #status { color: #1d7a3a; font-size: 13px; min-height: 18px; }
  button { margin-top: 14px; padding: 7px 28px; background: #2d7be5; color: #fff;
           border: 0; border-radius: 3px; font-size: 14px; }
</style>
</head>
<body>
<header>示例内容管理系统 · 新建文章</header>
<main>
<form id="article" method="post" action="/publish">
  <div id="status"></div>
  <label for="title">标题</label>
  <input type="text" id="title" name="title">
  <div class="row">
    <div><label for="author">作者</label><input type="text" id="author" name="author"></div>
    <div><label for="source">来源</label><input type="text" id="source" name="source"></div>
  </div>
  <div class="row">
    <div><label for="keywords">关键词</label><input type="text" id="keywords" name="keywords"></div>
    <div><label for="pubtime">发布时间</label><input type="text" id="pubtime" name="pubtime"></div>
    <div><label for="category">栏目</label>
      <select id="category" name="category">
        <option value="">请选择栏目</option>
        <option value="culture">文化</option>
        <option value="city">城市生活</option>
        <option value="tech">科技</option>
      </select></div>
  </div>
  <div class="check"><input type="checkbox" id="hasimage" name="hasimage" value="1">
    <label for="hasimage">含图片</label></div>
  <label for="summary">摘要</label>
  <textarea id="summary" name="summary" rows="2"></textarea>
  <label>正文</label>
  <iframe id="edit" src="/editor/frame"></iframe>
  <input type="hidden" id="content" name="content">
  <button type="submit">发布</button>
</form>
</main>
<script>
(function () {
  // Reports the form's values to the server whenever they change, so the
  // demo and its tests see what was filled in without looking into the page.
  var page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var last = "";
  var sent = 0;
  function editorBody() {
    var frame = document.getElementById("edit");
    var doc = frame && frame.contentDocument;
    return doc && doc.body ? doc.body : null;
  }
  function snapshot() {
    var category = document.getElementById("category");
    var body = editorBody();
    return {
      page: page,
      title: document.getElementById("title").value,
      author: document.getElementById("author").value,
      source: document.getElementById("source").value,
      keywords: document.getElementById("keywords").value,
      pubtime: document.getElementById("pubtime").value,
      category: category.selectedIndex,
      category_text: category.selectedIndex >= 0 ? category.options[category.selectedIndex].text : "",
      hasimage: document.getElementById("hasimage").checked,
      summary: document.getElementById("summary").value,
      content: body ? body.innerHTML : "",
      status: document.getElementById("status").textContent
    };
  }
  function report() {
    var now = snapshot();
    var text = JSON.stringify(now);
    if (text !== last && (now.title || now.content)) {
      last = text;
      now.seq = ++sent;
      var request = new XMLHttpRequest();
      request.open("POST", "/filled");
      request.setRequestHeader("Content-Type", "application/json");
      request.send(JSON.stringify(now));
    }
  }
  setInterval(report, 250);
  // A new status line (a filler's last step) is reported at once, so that
  // the time to a filled page can be measured without the interval.
  new MutationObserver(report).observe(document.getElementById("status"),
                                       { childList: true, characterData: true, subtree: true });
  document.getElementById("article").addEventListener("submit", function () {
    var body = editorBody();
    document.getElementById("content").value = body ? body.innerHTML : "";
  });
})();
</script>
</body>
</html>
"""

EDITOR_FRAME = """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<style>body { font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; font-size: 15px; line-height: 1.7;
  margin: 10px; } img { max-width: 100%; }</style></head>
<body contenteditable="true"></body></html>
"""

ANSWER_PAGE = """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>发布成功</title></head>
<body><h1>发布成功</h1><p id="answer">{answer}</p></body></html>
"""


class State:
    def __init__(self, record_path):
        self.lock = threading.Lock()
        self.record_path = record_path
        self.received = []
        self.pages = {}  # page id -> latest field values, in order of first report
        self.editor_cookies = []  # Cookie header of each editor page load
        self.logins = 0


def parse_multipart(body, content_type):
    """Fields of a multipart/form-data body (text parts only)."""
    boundary = ""
    for part in content_type.split(";"):
        name, _, value = part.strip().partition("=")
        if name.lower() == "boundary":
            boundary = value.strip().strip('"')
    if not boundary:
        return {}
    fields = {}
    delimiter = b"--" + boundary.encode("latin-1")
    for part in body.split(delimiter)[1:]:
        if part.startswith(b"--"):
            break
        head, _, value = part.partition(b"\r\n\r\n")
        if value.endswith(b"\r\n"):
            value = value[:-2]
        name = ""
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                for item in line.split(";"):
                    key, _, text = item.strip().partition("=")
                    if key == "name":
                        name = text.strip('"')
        if name:
            fields[name] = value.decode("utf-8", "replace")
    return fields


class CmsHandler(demo_http.Handler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        state = self.server.state
        if path in ("/", "/editor"):
            cookie = self.headers.get("Cookie", "")
            headers = []
            with state.lock:
                state.editor_cookies.append(cookie)
                if "cms_login=" not in cookie:
                    state.logins += 1
                    headers.append(("Set-Cookie", "cms_login=editor-%d; Max-Age=86400; Path=/"
                                    % state.logins))
            self.reply(200, EDITOR_PAGE, "text/html; charset=utf-8", extra_headers=headers)
        elif path == "/logins":
            with state.lock:
                self.reply_json(state.editor_cookies)
        elif path == "/editor/frame":
            self.reply(200, EDITOR_FRAME, "text/html; charset=utf-8")
        elif path == "/filled":
            with state.lock:
                self.reply_json(list(state.pages.values()))
        elif path == "/received":
            with state.lock:
                self.reply_json(state.received)
        else:
            self.reply(404, "not found", "text/plain; charset=utf-8")

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        body = self.read_body()
        if body is None:
            return
        if path == "/filled":
            self.take_report(body)
        elif path in ("/api/articles", "/publish"):
            self.take_post(path, body)
        else:
            self.reply(404, "not found", "text/plain; charset=utf-8")

    def take_report(self, body):
        try:
            values = json.loads(body.decode("utf-8"))
        except ValueError:
            self.reply(400, "not JSON", "text/plain")
            return
        if not isinstance(values, dict):
            self.reply(400, "not an object", "text/plain")
            return
        state = self.server.state
        page = str(values.get("page", ""))
        with state.lock:
            # Reports may overtake each other on the way: the page numbers
            # them, and an older one never replaces a newer one.
            if values.get("seq", 0) >= state.pages.get(page, {}).get("seq", 0):
                state.pages[page] = values
        self.reply(204, b"", "text/plain")

    def take_post(self, path, body):
        content_type = self.headers.get("Content-Type", "")
        if content_type.lower().startswith("multipart/form-data"):
            fields = parse_multipart(body, content_type)
        else:
            form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
            fields = {name: values[0] for name, values in form.items()}
        state = self.server.state
        with state.lock:
            number = len(state.received) + 1
            answer = "文章《%s》已保存，编号 %d" % (fields.get("title", ""), number)
            record = {
                "number": number,
                "time": time.strftime("%Y-%m-%d %H:%M:%S"),
                "path": path,
                "content_type": content_type,
                "fields": fields,
                "body": body.decode("utf-8", "replace"),
                "answer": answer,
            }
            state.received.append(record)
            if state.record_path:
                with open(state.record_path, "a", encoding="utf-8") as out:
                    out.write(json.dumps(record, ensure_ascii=False) + "\n")
        self.reply(200, ANSWER_PAGE.format(answer=html.escape(answer)), "text/html; charset=utf-8")


def main():
    parser = demo_http.common_arguments("Sample CMS of the Corvana demo.")
    parser.add_argument("--record", help="append every received post to this file (JSON lines)")
    arguments = parser.parse_args()
    demo_http.serve("sample CMS", CmsHandler, arguments, State(arguments.record))


if __name__ == "__main__":
    sys.exit(main())
