#!/usr/bin/env python3
"""Scores extracted article texts against the data set's truth, the way the
data set's README gives it: 4-token shingles, per-page tp/fp/fn normalised,
precision and recall averaged over pages, F1 of the means, and accuracy as
the share of pages whose token list equals the truth's.

usage: article_score.py GROUND_TRUTH.json RESULTS.jsonl
RESULTS.jsonl: one {"url": ..., "text": ...} per line.
"""
import collections
import json
import re
import sys

TOKEN = re.compile(r"\w+", re.UNICODE)


def shingles(text):
    tokens = TOKEN.findall(text or "")
    if not tokens:
        return collections.Counter(), tokens
    if len(tokens) < 4:
        return collections.Counter([tuple(tokens)]), tokens
    return collections.Counter(tuple(tokens[i:i + 4]) for i in range(len(tokens) - 3)), tokens


def score(truth_by_url, predicted_by_url):
    precisions, recalls, exact = [], [], 0
    for url, truth in truth_by_url.items():
        true_shingles, true_tokens = shingles(truth)
        pred_shingles, pred_tokens = shingles(predicted_by_url.get(url, ""))
        tp = sum((true_shingles & pred_shingles).values())
        fp = sum((pred_shingles - true_shingles).values())
        fn = sum((true_shingles - pred_shingles).values())
        total = tp + fp + fn
        if total:
            tp, fp, fn = tp / total, fp / total, fn / total
        if fp == 0 and fn == 0:
            precision = recall = 1.0
        else:
            precision = tp / (tp + fp) if tp + fp > 0 else 0.0
            recall = tp / (tp + fn) if tp + fn > 0 else 0.0
        if tp + fp > 0:
            precisions.append(precision)
        if tp + fn > 0:
            recalls.append(recall)
        exact += true_tokens == pred_tokens
    p = sum(precisions) / len(precisions) if precisions else 0.0
    r = sum(recalls) / len(recalls) if recalls else 0.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    return {"f1": f1, "precision": p, "recall": r, "accuracy": exact / len(truth_by_url)}


def load_truth(path):
    return {v["url"]: v["articleBody"] for v in json.load(open(path, encoding="utf-8")).values()}


def load_results(path):
    results = {}
    for line in open(path, encoding="utf-8"):
        if line.strip():
            entry = json.loads(line)
            if "url" in entry:
                results[entry["url"]] = entry.get("text", "")
    return results


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(json.dumps(score(load_truth(sys.argv[1]), load_results(sys.argv[2]))))
