#!/usr/bin/env python3
"""Sample data service of the demo: answers Corvana's article requests.

POST <any path>  form body ctype=2&tid=..&urlname=..[&hkey=..][&urltitle=..]&automerge=1
                 -> {"retcode":1,"retmsg":"","data":[{article fields}]} (gzip when asked)
GET /picShow.do?imageurl=..&tid=..  -> a small PNG (pictures of platform articles)
GET /images/<name>.png              -> a small PNG (pictures of other articles)
GET /control/fail | /control/recover -> articles whose address contains "fail" are
                 refused (retcode 3, the start state) or served
GET /requests    -> what was asked so far (JSON), for scripts and tests
GET /pages/ and /pages/<name>.html -> the sample articles as web pages on
                 loopback (a list of links, and one page each), so that a browser
                 extension can send them; the service answers for these addresses
                 with the article they show
"""

import hashlib
import html
import json
import sys
import threading
import urllib.parse

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import demo_http  # noqa: E402

TID = "corvana-demo-tid"
SEPARATOR = "<VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR>"


def articles(home):
    """The sample articles by address. home is this service's own address."""
    return {
        "https://mp.weixin.qq.com/s/corvana-demo-garden": {
            "urltitle": "春日的城市花园：社区里长出的绿色角落",
            "subtitle": "三个街坊、一块空地和一个春天",
            "quotetitle": "社区花园",
            "urltime": 1711947600000,  # milliseconds, sent as a number
            "sitename": "城市生活观察",
            "srcname": "城市生活观察公众号",
            "authors": "林小雨",
            "keywords": "城市;花园;社区;绿化;春天;邻里;生活",
            "abstract_content": "一块闲置多年的空地，在街坊们的手里变成了开满鲜花的社区花园。",
            "coverpic": "https://mmbiz.qpic.cn/corvana_demo/garden-cover.png",
            "content": (
                "<p>清晨七点，老王已经提着水壶来到了小区东侧的那块空地。"
                "三年前，这里还堆满了建筑垃圾。</p>"
                '<p><img src="https://mmbiz.qpic.cn/corvana_demo/garden-1.png"></p>'
                "<p>如今，月季、薄荷和向日葵在这里各占一角，孩子们放学后也常来浇水。</p>"
                + SEPARATOR +
                "<p>社区居委会为花园配了工具柜，街坊们轮流值班，"
                "每周六上午还有一场小小的种子交换会。</p>"
                '<p><img src="https://mmbiz.qpic.cn/corvana_demo/garden-2.png"></p>'
                "<p>“花园不大，但大家在这里认识了彼此。”老王说。</p>"
            ),
            "imageflag": "1",
            "tableflag": "0",
            "catalog": "2",
            "pagecount": "2",
            "pageno": "1",
        },
        "https://news.example.com/tech/robot-librarian.html": {
            "urltitle": "图书馆里的机器人管理员",
            "subtitle": "",
            "urltime": 1712552400000,
            "sitename": "示例科技新闻",
            "srcname": "示例科技新闻网",
            "authors": "陈一鸣",
            "keywords": "图书馆;机器人;阅读",
            "abstract_content": "市图书馆引入的盘点机器人，一夜能清点十万册图书。",
            "content": (
                "<p>每天闭馆以后，市图书馆的三楼就交给了一位特别的管理员。</p>"
                '<p><img src="' + home + '/images/robot.png"></p>'
                "<p>它沿着书架缓缓移动，用射频识别读取每一本书的位置，"
                "把放错架的图书记录下来，第二天早上交给馆员处理。</p>"
            ),
            "imageflag": "1",
            "tableflag": "0",
            "catalog": "3",
            "pagecount": "1",
            "pageno": "1",
        },
        "https://news.example.com/culture/old-tea-house.html": {
            "urltitle": "老茶馆的新客人",
            "urltime": 1713157200000,
            "sitename": "示例文化频道",
            "srcname": "示例文化频道",
            "authors": "周晓",
            "keywords": "茶馆;传统;年轻人;周末",
            "abstract_content": "周末的老茶馆里，年轻人越来越多。",
            "content": "<p>周末的午后，老街上的茶馆坐满了人，其中不少是年轻面孔。</p>"
                       "<p>他们说，在这里能慢下来。</p>",
            "imageflag": "0",
            "tableflag": "0",
            "catalog": "1",
        },
        # Every construct a CMS profile turns into markup, and text that
        # reads as wiki markup but must stay text.
        "https://news.example.com/culture/library-rules.html": {
            "urltitle": "图书馆的新规则",
            "urltime": 1712898000000,
            "sitename": "示例文化频道",
            "authors": "陈一鸣",
            "keywords": "图书馆;规则",
            "abstract_content": "新书、期刊和借阅的几条新规则。",
            "content": (
                "<h2>整理规则</h2>"
                "<p>馆员把<strong>新书</strong>放在<em>入口</em>处，详见"
                '<a href="https://news.example.com/library/rules.html">借阅规则</a>。</p>'
                "<ul><li>第一层：期刊<ul><li>当月的期刊</li></ul></li><li>第二层：图书</li></ul>"
                "<ol><li>先登记</li><li>再上架</li></ol>"
                "<p>原样的文字：a**b**c、[[不是链接]]、{{不是图片}}、"
                "&lt;b&gt;不是粗体&lt;/b&gt;</p>"
            ),
            "imageflag": "0",
            "catalog": "1",
        },
        "https://news.example.com/fail/late-news.html": {
            "urltitle": "迟到的新闻",
            "urltime": 1713762000000,
            "sitename": "示例新闻",
            "authors": "吴迟",
            "keywords": "重试;网络",
            "content": "<p>这篇文章第一次没有取到，重试以后才到。</p>",
            "imageflag": "0",
            "catalog": "1",
        },
    }


# The sample articles shown as loopback pages: page name -> article address.
PAGES = {
    "garden.html": "https://mp.weixin.qq.com/s/corvana-demo-garden",
    "robot-librarian.html": "https://news.example.com/tech/robot-librarian.html",
    "old-tea-house.html": "https://news.example.com/culture/old-tea-house.html",
}


def page_article(urlname, home):
    """The article address behind one of this service's own pages, or urlname."""
    prefix = home + "/pages/"
    if urlname.startswith(prefix):
        return PAGES.get(urlname[len(prefix):].split("#")[0], urlname)
    return urlname


def page_html(title, body):
    return ('<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>%s</title>'
            "</head><body><h1>%s</h1>%s</body></html>" % (html.escape(title), html.escape(title), body))


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.failing = True
        self.requests = []
        self.pictures = []


class DataServiceHandler(demo_http.Handler):
    def do_POST(self):
        body = self.read_body()
        if body is None:
            return
        form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
        field = {name: values[0] for name, values in form.items()}
        urlname = field.get("urlname", "")
        state = self.server.state
        with state.lock:
            state.requests.append({
                "path": self.path,
                "form": field,
                "accept_encoding": self.headers.get("Accept-Encoding", ""),
            })
            failing = state.failing
        self.reply_json(self.answer(field, urlname, failing), allow_gzip=True)

    def answer(self, field, urlname, failing):
        if field.get("ctype") != "2" or not field.get("tid"):
            return {"retcode": 2, "retmsg": "请求参数不完整"}
        if "fail" in urlname and failing:
            return {"retcode": 3, "retmsg": "文章正在整理中，请稍后重试"}
        home = "http://127.0.0.1:%d" % self.server.server_address[1]
        article = articles(home).get(page_article(urlname, home))
        if article is None:
            return {"retcode": 4, "retmsg": "没有找到这篇文章"}
        record = dict(article)
        record["urlname"] = urlname
        record["hkey"] = field.get("hkey") or hashlib.md5(urlname.encode()).hexdigest()
        return {"retcode": 1, "retmsg": "", "data": [record]}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        state = self.server.state
        if url.path == "/picShow.do" or url.path.startswith("/images/"):
            name = query.get("imageurl", url.path)
            with state.lock:
                state.pictures.append({"path": url.path, "query": query})
            digest = hashlib.md5(name.encode()).digest()
            color = bytes((80 + digest[0] % 150, 120 + digest[1] % 120, 80 + digest[2] % 150))
            stripe = bytes(min(255, c + 40) for c in color)
            self.reply(200, demo_http.png(240, 120, color, stripe), "image/png")
        elif url.path in ("/control/fail", "/control/recover"):
            with state.lock:
                state.failing = url.path == "/control/fail"
            self.reply_json({"failing": url.path == "/control/fail"})
        elif url.path.startswith("/pages/"):
            self.reply_page(url.path[len("/pages/"):])
        elif url.path == "/requests":
            with state.lock:
                self.reply_json({"failing": state.failing, "requests": state.requests,
                                 "pictures": state.pictures})
        else:
            self.reply(404, "not found", "text/plain; charset=utf-8")

    def reply_page(self, name):
        home = "http://127.0.0.1:%d" % self.server.server_address[1]
        known = articles(home)
        if name == "":
            links = "".join('<li><a href="%s">%s</a></li>' % (page, html.escape(known[address]["urltitle"]))
                            for page, address in PAGES.items())
            self.reply(200, page_html("示例文章", "<ul>%s</ul>" % links), "text/html; charset=utf-8")
        elif name in PAGES:
            article = known[PAGES[name]]
            self.reply(200, page_html(article["urltitle"], article["content"]), "text/html; charset=utf-8")
        else:
            self.reply(404, "not found", "text/plain; charset=utf-8")


def main():
    parser = demo_http.common_arguments("Sample data service of the Corvana demo.")
    arguments = parser.parse_args()
    demo_http.serve("sample data service", DataServiceHandler, arguments, State())


if __name__ == "__main__":
    sys.exit(main())
