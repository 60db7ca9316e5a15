#!/usr/bin/env python3
"""Hand-off to filled editor page: Corvana (headless, the real program) against
a long-lived browser-automation script doing the same fill (playwright-core
driving Debian's Chromium), both measured here, in the same run, against the
demo's sample data service and CMS.

  fill_bench.py --build-dir build-bench --peer-dir DIR [--rounds N]

Each round hands one request (one article) over and stops the clock when the
CMS has received the filled editor page (content in, status set by the
request's "after" script). Cold: no Corvana running, the hand-off starts it.
Warm: the running Corvana takes the request. The peer keeps its browser open
and, per round, fetches the article from the data service, opens the editor
page in a new tab and fills it. Prints one JSON object with the medians.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEMO = os.path.join(ROOT, "demo")


def start_server(script, work, name):
    port_file = os.path.join(work, name + ".port")
    process = subprocess.Popen([sys.executable, os.path.join(DEMO, "servers", script),
                                "--port-file", port_file],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(500):
        if os.path.exists(port_file):
            return process, int(open(port_file).read().strip())
        time.sleep(0.01)
    raise RuntimeError("%s did not start" % script)


def get_json(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))


def filled_count(cms_port):
    pages = get_json(cms_port, "/filled")
    return sum(1 for page in pages if page.get("content") and "已填好" in page.get("status", ""))


def wait_filled(cms_port, before, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if filled_count(cms_port) > before:
            return time.monotonic()
        time.sleep(0.002)
    raise RuntimeError("no filled page within %d s" % limit)


def request_text(data_port, cms_port):
    with open(os.path.join(DEMO, "requests", "editor-fill.json"), encoding="utf-8") as source:
        text = source.read()
    text = text.replace("@DATA_PORT@", str(data_port)).replace("@CMS_PORT@", str(cms_port))
    request = json.loads(text)
    request["data"]["target"] = request["data"]["target"][:1]  # one article, one tab
    return request


class Corvana:
    def __init__(self, build_dir, work):
        self.folder = os.path.join(work, "program")
        os.makedirs(os.path.join(self.folder, "template"))
        program = os.path.join(build_dir, "assistant")
        for name in ("Corvana", "corvana-handoff"):
            shutil.copy(os.path.join(program, name), self.folder)
        shutil.copy(os.path.join(ROOT, "assistant", "template", "ErrMsg.htm"),
                    os.path.join(self.folder, "template"))
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                        XDG_DATA_HOME=os.path.join(work, "data"),
                        XDG_CACHE_HOME=os.path.join(work, "cache"),
                        CORVANA_TEST_HANDOFF_SECTION="/corvana-bench-%d" % os.getpid(),
                        QT_QPA_PLATFORM="offscreen", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.pid = None

    def hand_off(self, request):
        body = json.dumps(request, ensure_ascii=False).encode("utf-8")
        frame = struct.pack("=I", len(body)) + body
        run = subprocess.run([os.path.join(self.folder, "corvana-handoff"), "--native-messaging"],
                             input=frame, env=self.env, capture_output=True, timeout=60)
        answer = json.loads(run.stdout[4:].decode("utf-8"))
        if answer.get("status") != "ok":
            raise RuntimeError("hand-off failed: %s" % answer)
        if answer.get("pid"):
            self.pid = int(answer["pid"])

    def stop(self):
        if not self.pid:
            return
        os.kill(self.pid, signal.SIGTERM)
        for _ in range(1000):
            try:
                os.kill(self.pid, 0)
            except OSError:
                break
            time.sleep(0.01)
        self.pid = None


def measure_corvana(build_dir, work, data_port, cms_port, rounds):
    corvana = Corvana(build_dir, work)
    request = request_text(data_port, cms_port)
    cold, warm = [], []
    try:
        for _ in range(rounds):
            before = filled_count(cms_port)
            start = time.monotonic()
            corvana.hand_off(request)
            cold.append(wait_filled(cms_port, before) - start)
            corvana.stop()
        corvana.hand_off(request)  # started once, then only woken
        wait_filled(cms_port, filled_count(cms_port) - 1)
        for _ in range(rounds):
            before = filled_count(cms_port)
            start = time.monotonic()
            corvana.hand_off(request)
            warm.append(wait_filled(cms_port, before) - start)
    finally:
        corvana.stop()
    return cold, warm


def measure_peer(peer_dir, data_port, cms_port, rounds):
    request = request_text(data_port, cms_port)
    run = subprocess.run(["node", os.path.join(HERE, "fill_peer.mjs"), json.dumps(request),
                          str(cms_port), str(rounds)],
                         env=dict(os.environ, NODE_PATH=os.path.join(peer_dir, "node_modules")),
                         cwd=peer_dir, capture_output=True, timeout=600)
    if run.returncode != 0:
        raise RuntimeError("peer failed: %s" % run.stderr.decode("utf-8", "replace"))
    return json.loads(run.stdout.decode("utf-8"))["warm"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--peer-dir", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    arguments = parser.parse_args()
    work = tempfile.mkdtemp(prefix="corvana-fill-bench-")
    servers = []
    try:
        data, data_port = start_server("data_service.py", work, "data")
        cms, cms_port = start_server("sample_cms.py", work, "cms")
        servers = [data, cms]
        cold, warm = measure_corvana(arguments.build_dir, work, data_port, cms_port,
                                     arguments.rounds)
        peer = measure_peer(arguments.peer_dir, data_port, cms_port, arguments.rounds)
    finally:
        for server in servers:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    result = {"rounds": arguments.rounds,
              "corvana_cold_s": statistics.median(cold),
              "corvana_warm_s": statistics.median(warm),
              "peer_warm_s": statistics.median(peer)}
    result["warm_ratio"] = result["corvana_warm_s"] / result["peer_warm_s"]
    result["cold_ratio"] = result["corvana_cold_s"] / result["peer_warm_s"]
    print(json.dumps(result, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
