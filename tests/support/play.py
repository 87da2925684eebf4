#!/usr/bin/env python3
"""Takes a test through a running player over HTTP, as a browser would but without one.

usage: play.py URL LASTNAME FIRSTNAME

URL is the line the player printed (after "Nimbrel: "). Registers when asked, starts the
run, answers every question with its first option or a "1" in every blank, goes past the
messages and stops at the stop page, whose text it prints. Fails when the run does not end
within a hundred pages.
"""
import html.parser
import http.cookiejar
import sys
import urllib.parse
import urllib.request


class Page(html.parser.HTMLParser):
    """The one form of a page (action and fields to send) and its links."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.action = None
        self.fields = []
        self.links = []
        self.text = []
        self._select = None
        self._option = None
        self._textarea = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        name = a.get("name")
        if tag == "form":
            self.action = a.get("action")
        elif tag == "a" and a.get("href"):
            self.links.append(a["href"])
        elif tag == "input" and name:
            kind = a.get("type", "text")
            if kind in ("radio", "checkbox"):
                # The first option of a question, the defaults of other boxes.
                first = name.startswith("ANSW/") and not any(n == name for n, _ in self.fields)
                if first or (not name.startswith("ANSW/") and "checked" in a):
                    self.fields.append((name, a.get("value", "on")))
            elif kind == "submit":
                self.fields.append(("submit:" + name, a.get("value", "")))
            else:
                self.fields.append((name, a.get("value") or ("1" if name.startswith("ANSW/") else "")))
        elif tag == "select" and name:
            self._select = name
        elif tag == "option" and self._select:
            self._option = a.get("value")
        elif tag == "textarea" and name:
            self._textarea = name

    def handle_endtag(self, tag):
        if tag == "select":
            self._select = None
        elif tag == "textarea" and self._textarea:
            self.fields.append((self._textarea, ""))
            self._textarea = None

    def handle_data(self, data):
        if self._select and self._option is not None:
            value = self._option if self._option.strip() else data.strip()
            if value.strip() and not any(n == self._select for n, _ in self.fields):
                self.fields.append((self._select, value))
            self._option = None
        if data.strip():
            self.text.append(data.strip())


def main():
    url, lastname, firstname = sys.argv[1:4]
    base = url.split("/?")[0]
    opener = urllib.request.build_opener(
        urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def load(target, form=None):
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        with opener.open(urllib.request.Request(target, data=data), timeout=10) as r:
            page = Page()
            page.feed(r.read().decode("utf-8"))
            return page

    page = load(url)
    for _ in range(100):
        if page.action and page.action.endswith("/register"):
            values = {"lastname": lastname, "firstname": firstname}
            form = [(n, values.get(n, v)) for n, v in page.fields if not n.startswith("submit:")]
            page = load(base + page.action, form)
            continue
        runtest = [l for l in page.links if l.endswith("/runtest")]
        if runtest:
            page = load(base + runtest[0])
            continue
        if page.action and any(n == "submit:CMD/NEXT" for n, _ in page.fields):
            form = [(n, v) for n, v in page.fields if not n.startswith("submit:")]
            form.append(("CMD/NEXT", dict(page.fields)["submit:CMD/NEXT"]))
            page = load(base + page.action, form)
            continue
        print("\n".join(page.text))
        return 0
    sys.exit("play.py: the run did not end within 100 pages")


if __name__ == "__main__":
    sys.exit(main())
