#!/usr/bin/env python3
"""The demo's web site: serves the saved article pages of demo/pages/
(<name>.html.gz as /news/<name>.html, text/html) so that the local article
service has a real page to read without leaving the machine."""

import gzip
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import demo_http  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pages")


class WebPagesHandler(demo_http.Handler):
    def do_GET(self):
        name = self.path.split("?", 1)[0]
        if name.startswith("/news/") and name.endswith(".html"):
            stem = os.path.basename(name)[:-len(".html")]
            path = os.path.join(PAGES, stem + ".html.gz")
            if "/" not in stem and os.path.isfile(path):
                with gzip.open(path) as page:
                    self.reply(200, page.read(), "text/html; charset=utf-8")
                return
        self.reply(404, "not found", "text/plain; charset=utf-8")


def main():
    parser = demo_http.common_arguments("Web site of saved article pages for the Corvana demo.")
    demo_http.serve("demo web site", WebPagesHandler, parser.parse_args(), None)


if __name__ == "__main__":
    sys.exit(main())
