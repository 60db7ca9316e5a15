#!/usr/bin/env python3
"""Writes the CMS fill profiles profiles/<name>.json from the scripts in this
folder, so that the scripts are kept and reviewed as JavaScript.

    make_profiles.py            write the profiles
    make_profiles.py --check    exit 1 when a written profile differs
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

# Article field -> the staging text area it is written into.
STAGED = [("urltitle", "title"), ("hkey", "hkey"), ("urlname", "urlname"),
          ("sitename", "sitename"), ("authors", "authors"), ("urltime", "urltime"),
          ("keywords", "keywords"), ("abstract", "abstract"),
          # Last: the content rule decides whether an attempt succeeded.
          ("content", "content")]

WORDPRESS_READY = (
    "(window.wp && wp.data && wp.blocks && wp.blocks.getBlockType('core/paragraph') &&"
    " wp.data.select('core/editor') && wp.data.select('core/editor').getCurrentPostId())"
    " || document.querySelector('form#post #title')")

PROFILES = {
    "dokuwiki": {
        "name": "DokuWiki",
        "description": "DokuWiki's page editor (?do=edit): the article as DokuWiki markup in "
                       "#wiki__text, one page per article named by its key, an edit summary.",
        "editUrl": "https://wiki.example.com/doku.php?id=reprints:new&do=edit",
        "ready": "document.getElementById('wiki__text')",
        "articlePage": "location.hash === '#reprint'",
        "after": ["dokuwiki_page.js", "article.js", "wiki_markup.js", "dokuwiki_apply.js"],
        "timeFormat": "%Y-%m-%d %H:%M",
    },
    "mediawiki": {
        "name": "MediaWiki",
        "description": "MediaWiki's source editor (action=edit): the article as wikitext in "
                       "#wpTextbox1, one page per article named by its title, an edit summary.",
        "editUrl": "https://wiki.example.com/index.php?title=Reprints/New&action=edit",
        "ready": "document.getElementById('wpTextbox1')",
        "articlePage": "location.hash === '#reprint'",
        "after": ["mediawiki_page.js", "article.js", "wiki_markup.js", "mediawiki_apply.js"],
        "timeFormat": "%Y-%m-%d %H:%M",
    },
    "wordpress": {
        "name": "WordPress",
        "description": "WordPress's block editor (post-new.php): title, content as blocks, "
                       "excerpt, tags and publication date through the editor's data API; "
                       "the classic editor's fields otherwise. Log in in the tab first.",
        "editUrl": "https://blog.example.com/wp-admin/post-new.php",
        "ready": WORDPRESS_READY,
        # Every post-new.php is a new post: the article stays there.
        "articlePage": "true",
        "after": ["no_page.js", "article.js", "wordpress_apply.js"],
        "timeFormat": "%Y-%m-%dT%H:%M:%S",
    },
}


def source(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as text:
        return text.read()


def function_body(parts):
    return "(function () {\n" + "".join(parts) + "})();\n"


def profile(key):
    recipe = PROFILES[key]
    staging = source("staging.js").replace("STAGED_FIELDS", json.dumps([to for _, to in STAGED]))
    staging = staging.replace("READY_EXPRESSION", "(function () {\n  try {\n    return " + recipe["ready"] +
                              ";\n  } catch (notReady) {\n    return false;\n  }\n})()")
    staging = staging.replace("ARTICLE_PAGE", "(" + recipe["articlePage"] + ")")
    after = [source(name) for name in recipe["after"]]
    return {
        "name": recipe["name"],
        "description": recipe["description"],
        "cms": {
            "class": "0",
            "classData": [],
            "content": {"keywords": 8, "keywordSplitter": ",", "timeFormat": recipe["timeFormat"],
                        "pageSeparator": "<hr>"},
            "editUrl": recipe["editUrl"],
            "fillin": {
                "template": [{"field": field, "target": [{"css": ["#corvana-" + to],
                                                          "type": "value"}]}
                             for field, to in STAGED],
                "code": {"before": function_body([staging]), "after": function_body(after)},
            },
        },
    }


def main():
    check = sys.argv[1:] == ["--check"]
    stale = []
    for key in sorted(PROFILES):
        text = json.dumps(profile(key), ensure_ascii=False, indent=2) + "\n"
        path = os.path.join(OUT, key + ".json")
        if check:
            with open(path, encoding="utf-8") as old:
                if old.read() != text:
                    stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
    for path in stale:
        print("%s is out of date: run profiles/src/make_profiles.py" % path, file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
