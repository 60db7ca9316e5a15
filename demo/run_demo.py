#!/usr/bin/env python3
"""Runs the Corvana demo against an installed program folder (scripts/demo
builds and installs it first): starts the sample data service and the sample
CMS on free loopback ports, hands the sample requests to Corvana with
corvana-handoff, waits for the results and says what happened to each
article. Headless (no $DISPLAY / $WAYLAND_DISPLAY) it saves screenshots of
the tabs and stops everything at the end; with a display Corvana shows its
window and the demo stops when Enter is pressed.
"""

import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "servers"))
import devtools  # noqa: E402 (found through the path set above)

WAIT_SECONDS = 90
EDITOR_TITLES = ("图书馆里的机器人管理员", "春日的城市花园：社区里长出的绿色角落")
RETRY_TITLE = "迟到的新闻"
LOCAL_TITLE = "2020 Audi e-tron Sportback revealed as electric 4-door coupe"


def say(text=""):
    print(text, flush=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get_json(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as answer:
        return json.load(answer)


def wait_for(what, check, seconds=WAIT_SECONDS):
    """Calls check until it returns something true; that value, or None."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = check()
        except OSError:
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            say("  (gave up waiting for %s)" % what)
            return None
        time.sleep(0.3)


class Demo:
    def __init__(self, arguments):
        self.program_dir = os.path.abspath(arguments.program_dir)
        self.run_dir = os.path.abspath(arguments.run_dir)
        self.headless = arguments.headless or not (os.environ.get("DISPLAY") or
                                                   os.environ.get("WAYLAND_DISPLAY"))
        self.handoff = os.path.join(self.program_dir, "corvana-handoff")
        self.servers = []
        self.corvana_pid = None
        self.runtime_dir = None
        self.section = "/corvana-demo-%d" % os.getpid()
        self.devtools_port = free_port()
        self.shots = []
        self.window_shot = os.path.join(self.run_dir, "screenshots", "window.png")
        self.ok = True

    # -- set-up ---------------------------------------------------------------

    def environment(self):
        """Corvana's environment: a private instance place, hand-off section and
        browser profile, so that a Corvana in daily use is not disturbed."""
        env = dict(os.environ)
        self.runtime_dir = tempfile.mkdtemp(prefix="corvana-demo-")
        wayland = env.get("WAYLAND_DISPLAY")
        if wayland and not wayland.startswith("/") and env.get("XDG_RUNTIME_DIR"):
            # The display socket stays where it is while the runtime folder moves.
            env["WAYLAND_DISPLAY"] = os.path.join(env["XDG_RUNTIME_DIR"], wayland)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["CORVANA_TEST_HANDOFF_SECTION"] = self.section
        # A browser profile of its own, never the editor's logins and cache.
        env["XDG_DATA_HOME"] = os.path.join(self.runtime_dir, "data")
        env["XDG_CACHE_HOME"] = os.path.join(self.runtime_dir, "cache")
        # The demo reads the tabs (error text, screenshots) through the
        # browser's debugging port, on loopback and only in this demo.
        env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:%d" % self.devtools_port
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        # The local article service refuses pages on this machine unless
        # allowed; the demo's web site is on loopback.
        env["CORVANA_ARTICLES_ALLOW_PRIVATE"] = "1"
        if self.headless:
            env["QT_QPA_PLATFORM"] = "offscreen"
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--disable-gpu"
            # Corvana saves a picture of its window after the first fill.
            env["CORVANA_SCREENSHOT"] = self.window_shot
        return env

    def start_server(self, script, *extra):
        name = os.path.splitext(script)[0]
        port_file = os.path.join(self.run_dir, name + ".port")
        if os.path.exists(port_file):
            os.unlink(port_file)
        log = open(os.path.join(self.run_dir, "logs", name + ".log"), "w")
        process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "servers", script), "--port-file", port_file] +
            list(extra), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        log.close()
        self.servers.append(process)
        port = wait_for(name, lambda: os.path.exists(port_file) and
                        int(open(port_file).read().strip()), 15)
        if not port:
            raise RuntimeError("%s did not start (see %s)" % (name, log.name))
        return port

    def fill_requests(self):
        folder = os.path.join(self.run_dir, "requests")
        os.makedirs(folder, exist_ok=True)
        filled = {}
        for name in ("editor-fill", "direct-post", "failing-target", "local-article"):
            with open(os.path.join(HERE, "requests", name + ".json"), encoding="utf-8") as source:
                text = source.read()
            text = text.replace("@DATA_PORT@", str(self.data_port))
            text = text.replace("@CMS_PORT@", str(self.cms_port))
            text = text.replace("@WEB_PORT@", str(self.web_port))
            path = os.path.join(folder, name + ".json")
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            filled[name] = path
        return filled

    # -- hand-offs ------------------------------------------------------------

    def note_pid(self, text):
        found = re.search(r"pid (\d+)", text)
        if found and self.corvana_pid is None:
            self.corvana_pid = int(found.group(1))

    def hand_off_file(self, path, stdin=False):
        if stdin:
            with open(path, "rb") as source:
                result = subprocess.run([self.handoff, "-"], env=self.env, input=source.read(),
                                        capture_output=True, timeout=60)
            shown = "corvana-handoff - < %s" % os.path.relpath(path)
        else:
            result = subprocess.run([self.handoff, path], env=self.env, capture_output=True,
                                    timeout=60)
            shown = "corvana-handoff %s" % os.path.relpath(path)
        output = (result.stdout + result.stderr).decode("utf-8", "replace").strip()
        say("  $ %s\n    %s" % (shown, output))
        self.note_pid(output)
        return result.returncode == 0

    def hand_off_native(self, path):
        """The same as the browser extension does through native messaging."""
        with open(path, "rb") as source:
            message = source.read()
        frame = struct.pack("=I", len(message)) + message
        result = subprocess.run([self.handoff, "--native-messaging"], env=self.env, input=frame,
                                capture_output=True, timeout=60)
        answer = result.stdout
        text = answer[4:].decode("utf-8", "replace") if len(answer) >= 4 else "(no answer)"
        say("  $ corvana-handoff --native-messaging  < %s (as one framed message)\n"
            "    answer: %s" % (os.path.relpath(path), text))
        self.note_pid(text)
        return result.returncode == 0

    # -- observations ---------------------------------------------------------

    def filled_pages(self):
        return [page for page in get_json(self.cms_port, "/filled")
                if page.get("content") and "已填好" in page.get("status", "")]

    def error_page(self):
        for page in devtools.pages(self.devtools_port):
            if page.get("url", "").endswith("ErrMsg.htm"):
                return page
        return None

    def error_text(self):
        message = devtools.evaluate(
            self.devtools_port, "ErrMsg.htm",
            "[document.getElementById('message').textContent,"
            " document.getElementById('code').textContent,"
            " document.getElementById('url').textContent]", wait=5)
        return message if message and message[0] else None

    def window_shot_done(self):
        """The window's picture once Corvana has written all of it."""
        try:
            with open(self.window_shot, "rb") as picture:
                picture.seek(-12, os.SEEK_END)
                return self.window_shot if picture.read().startswith(b"\0\0\0\0IEND") else None
        except OSError:
            return None

    def screenshot(self, url_part, name):
        path = os.path.join(self.run_dir, "screenshots", name)
        try:
            if devtools.screenshot(self.devtools_port, url_part, path, wait=10):
                return path
        except OSError as error:
            say("  (no screenshot: %s)" % error)
        return None

    # -- the run --------------------------------------------------------------

    def run(self):
        for folder in ("logs", "screenshots"):
            os.makedirs(os.path.join(self.run_dir, folder), exist_ok=True)
        for old in os.listdir(os.path.join(self.run_dir, "screenshots")):
            os.unlink(os.path.join(self.run_dir, "screenshots", old))
        received_file = os.path.join(self.run_dir, "received.jsonl")
        if os.path.exists(received_file):
            os.unlink(received_file)
        self.env = self.environment()

        say("== Starting the sample servers (loopback)")
        self.data_port = self.start_server("data_service.py")
        self.cms_port = self.start_server("sample_cms.py", "--record", received_file)
        self.web_port = self.start_server("web_pages.py")
        say("  data service  http://127.0.0.1:%d  (answers the article requests)" % self.data_port)
        say("  sample CMS    http://127.0.0.1:%d/editor  (editor page; direct posts to "
            "/api/articles)" % self.cms_port)
        say("  web site      http://127.0.0.1:%d/news/  (a saved real article page)" %
            self.web_port)
        requests = self.fill_requests()

        mode = "headless" if self.headless else "in a window"
        say("\n== 1. Fill the CMS's editor page with two articles (Corvana starts, %s)" % mode)
        if not self.hand_off_file(requests["editor-fill"]):
            raise RuntimeError("the first hand-off failed; Corvana did not start")
        pages = wait_for("the editor tabs to be filled",
                         lambda: len(self.filled_pages()) >= 2 and self.filled_pages()) or []
        self.report_filled(pages)
        if self.headless:
            window = wait_for("Corvana's screenshot", self.window_shot_done, 20)
            self.shots.append(("Corvana's window", window))
            self.shots.append(("filled editor page", self.screenshot("/editor", "editor-page.png")))

        say("\n== 2. Post an article directly (CMS class \"1\"), handed over the way the "
            "browser extension does it")
        self.ok &= self.hand_off_native(requests["direct-post"])
        received = wait_for("the direct post", lambda: get_json(self.cms_port, "/received"))
        self.report_posted(received or [])

        say("\n== 3. An article the data service refuses")
        self.ok &= self.hand_off_file(requests["failing-target"], stdin=True)
        failure = wait_for("the error page", self.error_text, 60)
        self.report_failed(failure)
        if self.headless and failure:
            self.shots.append(("error page", self.screenshot("ErrMsg.htm", "error-page.png")))

        self.retry(failure)

        say("\n== 4. Reprint a real web page through the local article service "
            "(http://127.0.0.1:47380, run inside Corvana)")
        self.ok &= self.hand_off_file(requests["local-article"])
        local = wait_for("the local article's editor tab", lambda: [
            page for page in self.filled_pages() if page.get("title") == LOCAL_TITLE])
        self.report_local(local[0] if local else None)
        if self.headless and local:
            self.shots.append(("local article page",
                               self.screenshot("/editor", "local-article.png")))

        shots = [(what, path) for what, path in self.shots if path]
        if shots:
            say("\n== Screenshots")
            for what, path in shots:
                say("  %-19s %s" % (what, path))
        say("\n  Sent and answered (direct post): %s/reship.dat, %s/response.dat" %
            (self.program_dir, self.program_dir))
        say("  Posts the sample CMS received:   %s" % received_file)
        say("  Server logs:                     %s" % os.path.join(self.run_dir, "logs"))

        if not self.headless and sys.stdin.isatty():
            say("\nCorvana's window is open with the tabs. Press Enter to stop the demo.")
            try:
                input()
            except EOFError:
                pass

    def report_filled(self, pages):
        by_title = {page.get("title"): page for page in pages}
        for title in EDITOR_TITLES:
            page = by_title.get(title)
            if not page:
                say("  [not filled] %s" % title)
                self.ok = False
                continue
            content = page.get("content", "")
            say("  [filled in an editor tab] %s" % title)
            say("      作者 %s | 来源 %s | 关键词 %s | 时间 %s | 栏目 %s | 含图片 %s" % (
                page.get("author"), page.get("source"), page.get("keywords"),
                page.get("pubtime"), page.get("category_text"),
                "是" if page.get("hasimage") else "否"))
            say("      正文 %d 字符, %d 张图片%s%s" % (
                len(content), content.count("<img"),
                ", 图片经数据服务代理" if "picShow.do" in content else "",
                ", 含分页符" if "page-break" in content else ""))

    def report_local(self, page):
        if not page:
            say("  [not filled] %s" % LOCAL_TITLE)
            self.ok = False
            return
        content = page.get("content", "")
        say("  [filled in an editor tab] %s" % page.get("title"))
        say("      author %s | source %s | time %s | keywords %s" % (
            page.get("author"), page.get("source"), page.get("pubtime"), page.get("keywords")))
        say("      body %d characters, %d paragraphs, %d pictures" % (
            len(content), content.count("<p>"), content.count("<img")))

    def report_posted(self, received):
        if not received:
            say("  [not posted] 老茶馆的新客人")
            self.ok = False
        for post in received:
            say("  [posted directly] %s" % post.get("fields", {}).get("title", "?"))
            say("      the CMS answered: %s" % post.get("answer"))
            say("      fields it received: %s" % ", ".join(sorted(post.get("fields", {}))))

    def report_failed(self, failure):
        if not failure:
            say("  [no error page] %s" % RETRY_TITLE)
            self.ok = False
            return
        message, code, url = failure
        say("  [failed: error tab] %s" % url)
        say("      the error page says: %s (code %s)" % (message, code))

    def retry(self, failure):
        if not failure:
            return
        say("\n== The data service recovers; pressing 重试 (retry) on the error page")
        get_json(self.data_port, "/control/recover")
        try:
            devtools.evaluate(self.devtools_port, "ErrMsg.htm",
                              "document.getElementById('retry').click()", wait=5)
        except OSError as error:
            say("  (could not press retry: %s)" % error)
            self.ok = False
            return
        page = wait_for("the retried article", lambda: [
            p for p in get_json(self.cms_port, "/filled") if p.get("title") == RETRY_TITLE
            and p.get("content")], 60)
        gone = wait_for("the error tab to close", lambda: self.error_page() is None, 30)
        if page and gone:
            say("  [filled in the editor tab] %s  (the error tab was replaced)" % RETRY_TITLE)
        else:
            say("  [retry did not fill the editor]")
            self.ok = False

    # -- the end --------------------------------------------------------------

    def stop(self):
        if self.corvana_pid:
            stop_process(self.corvana_pid)
        for process in self.servers:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        reap_orphans()
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
        try:
            os.unlink("/dev/shm" + self.section)
        except OSError:
            pass


def become_subreaper():
    """Corvana runs in a session of its own once corvana-handoff has ended;
    as the subreaper of its processes this script can still wait for it."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def stop_process(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                return
        except ChildProcessError:
            # Not ours to wait for: watch it go instead.
            if not os.path.exists("/proc/%d" % pid):
                return
        time.sleep(0.1)
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def reap_orphans():
    """Collects the browser's helper processes that ended after Corvana."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser(description="Runs the Corvana demo.")
    parser.add_argument("--program-dir", required=True,
                        help="folder with Corvana, corvana-handoff, template/ and conf/")
    parser.add_argument("--run-dir", required=True,
                        help="folder for the demo's logs, filled requests and screenshots")
    parser.add_argument("--headless", action="store_true",
                        help="run without a window even when a display is there")
    arguments = parser.parse_args()
    become_subreaper()
    demo = Demo(arguments)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        demo.run()
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        say("\ndemo: %s" % error)
        demo.ok = False
    except KeyboardInterrupt:
        demo.ok = False
    finally:
        say("\n== Stopping Corvana and the sample servers")
        demo.stop()
    say("Demo %s." % ("finished: every article went where it should" if demo.ok
                      else "finished with problems (see above)"))
    return 0 if demo.ok else 1


if __name__ == "__main__":
    sys.exit(main())
