#!/usr/bin/env python3
"""Runs the article extractors over the data set and scores them
(scripts/bench_articles is the entry point)."""
import argparse
import gzip
import json
import os
import platform
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import article_score  # noqa: E402

BEGIN = "<!-- article-extraction:begin -->"
END = "<!-- article-extraction:end -->"
NOTES = ("Our body's HTML keeps figures with their captions (editors reprint them); the "
         "data set's truth leaves captions out, and so does our running text (the first row; "
         "it also gives the abstract). The second row scores all text of the body, captions "
         "included, as Readability.js's textContent does. The goal of F1 0.97 is not quite "
         "reached; trafilatura's published 0.958 stands beside ours. Readability.js is timed "
         "with the jsdom document it needs; the machine is shared, so speeds move between "
         "runs (ratios of the same run are the figure to read).")
PUBLISHED = [("trafilatura (published figure, not run here: not in Debian)", 0.958)]


def prepare(dataset, work):
    """Unpacks the pages once; returns the list file of URL<TAB>path lines."""
    truth = json.load(open(os.path.join(dataset, "ground-truth.json"), encoding="utf-8"))
    pages = os.path.join(work, "pages")
    os.makedirs(pages, exist_ok=True)
    listing = os.path.join(work, "list.tsv")
    with open(listing, "w", encoding="utf-8") as out:
        for key, entry in sorted(truth.items()):
            path = os.path.abspath(os.path.join(pages, key + ".html"))
            if not os.path.exists(path):
                with gzip.open(os.path.join(dataset, "html", key + ".html.gz")) as packed:
                    open(path, "wb").write(packed.read())
            out.write("%s\t%s\n" % (entry["url"], path))
    return listing, len(truth)


def run_lines(command, listing, env=None, key="text"):
    """Runs a batch extractor; returns ({url: its key}, seconds it reports)."""
    with open(listing, encoding="utf-8") as stdin:
        output = subprocess.run(command, stdin=stdin, capture_output=True, check=True, env=env,
                                text=True).stdout
    texts, seconds = {}, None
    for line in output.splitlines():
        entry = json.loads(line)
        if "seconds" in entry:
            seconds = entry["seconds"]
        else:
            texts[entry["url"]] = entry.get(key, "")
    return texts, seconds


def run_readability_lxml(listing):
    from lxml import html as lxml_html
    from readability import Document

    blocks = {"p", "div", "li", "br", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "blockquote",
              "pre", "table", "ul", "ol", "figure", "figcaption", "section", "article"}

    def text_of(summary):
        root = lxml_html.fromstring(summary)
        for element in root.iter():
            if isinstance(element.tag, str) and element.tag in blocks:
                element.tail = "\n\n" + (element.tail or "")
        return root.text_content()

    texts, seconds = {}, 0.0
    for line in open(listing, encoding="utf-8"):
        url, path = line.rstrip("\n").split("\t")
        page = open(path, encoding="utf-8", errors="replace").read()
        start = time.perf_counter()
        try:
            texts[url] = text_of(Document(page, url=url).summary(html_partial=True))
        except Exception:  # a page it cannot read scores as empty
            texts[url] = ""
        seconds += time.perf_counter() - start
    return texts, seconds


def machine():
    cpu = "unknown"
    for line in open("/proc/cpuinfo", encoding="utf-8"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    return "%s, %d cores, %s" % (cpu, os.cpu_count(), platform.platform())


def markdown(rows, pages, started):
    lines = [BEGIN, "## Article extraction", "",
             "`scripts/bench_articles --report`, %s, on %s. The public article-extraction "
             "data set (%d pages, the true article text of each); scoring as its README gives "
             "it (4-token shingles, per-page precision and recall averaged, F1 of the means; "
             "accuracy = share of pages whose tokens equal the truth's). Pages per second "
             "count parsing and extraction, each extractor timed by itself in one batch, "
             "one after the other in this run." % (started, machine(), pages), "",
             "| extractor | F1 | precision | recall | accuracy | pages/s | speed vs Readability.js |",
             "|---|---|---|---|---|---|---|"]
    base = next((r["pages_per_second"] for r in rows if r["name"].startswith("Readability.js")), None)
    for row in rows:
        speed = "%.1f" % row["pages_per_second"] if row["pages_per_second"] else "-"
        ratio = ("%.1f×" % (row["pages_per_second"] / base)) if base and row["pages_per_second"] else "-"
        lines.append("| %s | %.3f | %.3f | %.3f | %.3f | %s | %s |" % (
            row["name"], row["f1"], row["precision"], row["recall"], row["accuracy"], speed, ratio))
    for name, f1 in PUBLISHED:
        lines.append("| %s | %.3f | | | | | |" % (name, f1))
    lines += ["", NOTES, "", END]
    return "\n".join(lines) + "\n"


def write_report(path, section):
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + section + text[text.index(END) + len(END) + 1:]
    else:
        text = text.rstrip("\n") + "\n\n" + section
    open(path, "w", encoding="utf-8").write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dataset", required=True)
    parser.add_argument("--ours", required=True)
    parser.add_argument("--node-modules", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--report")
    args = parser.parse_args()
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    listing, pages = prepare(args.dataset, args.work)
    truth = article_score.load_truth(os.path.join(args.dataset, "ground-truth.json"))

    env = dict(os.environ, NODE_PATH=os.path.abspath(args.node_modules))
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "readability_peer.js")
    runs = [
        ("Corvana (corvana-articles), running text",
         lambda: run_lines([args.ours, "--extract"], listing)),
        ("Corvana, all body text (picture captions too)",
         lambda: run_lines([args.ours, "--extract"], listing, key="all_text")),
        ("Readability.js (@mozilla/readability + jsdom, Node)",
         lambda: run_lines(["node", script], listing, env)),
        ("readability-lxml (python3-readability)", lambda: run_readability_lxml(listing)),
    ]
    rows = []
    for name, run in runs:
        texts, seconds = run()
        scores = article_score.score(truth, texts)
        row = dict(scores, name=name, pages_per_second=pages / seconds if seconds else 0)
        rows.append(row)
        print("%-55s F1 %.3f  P %.3f  R %.3f  acc %.3f  %.1f pages/s" % (
            name, row["f1"], row["precision"], row["recall"], row["accuracy"],
            row["pages_per_second"]), flush=True)
    if args.report:
        write_report(args.report, markdown(rows, pages, started))
        print("wrote", args.report)


if __name__ == "__main__":
    main()
