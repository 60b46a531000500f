"""Looks at the pages of the status service in a browser, as people on desks and with telephones do.

usage: status_pages_test.py STATUS_SERVICE [TEST ...]
"""
import os
import re
import sys
import time
import unittest

import status_service_test as service_test

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from browser import CHROMIUM, Browser  # noqa: E402
import png  # noqa: E402

LIVE = "document.querySelector('#state')?.textContent === 'live'"
GUIDE = "document.querySelector('article h1')"
READY = {"/": LIVE, "/screen": LIVE, "/guide": GUIDE}
STAND_STILL = "draw = show, show = () => {}"  # news of the service change nothing any more
DESK, TELEPHONE = {"width": 1280, "height": 900}, {"width": 390, "height": 844, "touch": True}

# Texts whose colour stands out from what is behind them by less than 4.5 to 1.
FAINT_TEXTS = """(() => {
  const light = ([r, g, b]) => [r, g, b].map(c => c / 255).map(c => c <= .04045 ? c / 12.92 : ((c + .055) / 1.055) ** 2.4)
    .reduce((sum, c, i) => sum + c * [.2126, .7152, .0722][i], 0);
  const channels = text => text.match(/[\\d.]+/g).map(Number), faint = [];
  const ground = at => { const c = at ? channels(getComputedStyle(at).backgroundColor) : [255, 255, 255];
    return c.length < 4 || c[3] === 1 ? c : ground(at.parentElement); };
  const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let seen = 0;
  while (texts.nextNode()) {
    const at = texts.currentNode.parentElement, range = document.createRange();
    range.selectNodeContents(texts.currentNode);
    if (!texts.currentNode.data.trim() || !range.getClientRects().length) continue;
    seen++;
    const [more, less] = [light(channels(getComputedStyle(at).color)), light(ground(at))].sort((a, b) => b - a);
    if ((more + .05) / (less + .05) < 4.5) faint.push([texts.currentNode.data.trim(), (more + .05) / (less + .05)]);
  }
  return seen > 4 ? faint : ["no text"];
})()"""

PLACES = "[...document.querySelectorAll(%r)].map(at => at.getBoundingClientRect()).map(at => [at.left, at.top, at.right, at.bottom])"


@unittest.skipUnless(CHROMIUM, "no Chromium is installed: the pages are not looked at")
class Pages(unittest.TestCase):
    def setUp(self):
        self.service = service_test.Service()
        self.addCleanup(self.service.stop)
        self.url = f"http://127.0.0.1:{self.service.port}"

    def look(self, path="/", **form):
        try:
            browser = Browser(**form)
        except OSError as error:
            self.skipTest(f"Chromium does not work here: {error}")
        self.addCleanup(browser.__exit__)
        browser.open(self.url + path, READY[path])
        return browser

    def tip(self, browser):
        return browser.run("document.querySelector('#tip').hidden ? null : document.querySelector('#tip').textContent")

    def test_all_fits(self):
        for form, columns in ((DESK, 4), (TELEPHONE, 2)):
            browser = self.look(**form)
            cards = browser.run(PLACES % ".card:not(.wide)")
            self.assertEqual([len({card[edge] for card in cards}) for edge in (0, 1)], [columns, 4 // columns], cards)
            for path in READY:
                browser.open(self.url + path, READY[path])
                self.assertEqual(browser.run("document.documentElement.scrollWidth"), form["width"], path)
            browser.open(self.url + "/", LIVE)
            browser.run(STAND_STILL)
            name = "ombrel_a_long_name_of_a_function_tag"
            browser.run(f"drawSites([{{site: '{name}:1234', blocks: 1, bytes: 999999999}}, ...before.sites])")
            lines = browser.run("[...document.querySelectorAll('#sites .term')].map(at => [at.textContent, at.offsetHeight])")
            self.assertGreater(len(lines), 4)
            self.assertEqual(len({height for _, height in lines}), 1, "each name on one line")
            self.assertEqual(browser.complaints, [])

    def test_names_are_explained(self):
        for form, kind in ((DESK, "mouseMoved"), (TELEPHONE, "tap")):
            browser = self.look(**form)
            browser.run(STAND_STILL)
            count = browser.run("document.querySelectorAll('.term').forEach((at, i) => at.id = 'term' + i) ??"
                                " document.querySelectorAll('.term').length")
            told = set()
            for number in range(count):
                browser.point(f"#term{number}", kind)
                told.add(self.tip(browser))
                left, _, right, _ = browser.run(PLACES % "#tip")[0]
                self.assertTrue(0 <= left < right <= form["width"], (number, left, right))
            self.assertNotIn(None, told)
            self.assertGreater(len(told), 12)
            browser.point("#uptime", kind)
            self.assertIsNone(self.tip(browser), "elsewhere")
        browser.press("Tab")
        browser.run("document.querySelector('.term').focus()")
        self.assertIn("running", self.tip(browser))
        browser.press("Escape")
        self.assertIsNone(self.tip(browser))

    def test_the_chart_has_numbers(self):
        browser = self.look(**TELEPHONE)
        browser.run(STAND_STILL)
        sizes = "before.size_history = [...Array(300).keys()].map(i => 1024 * i), before.count_history = before.size_history"
        for most, labels in ((0, ["0", "1 B", "2 B"]), (1000, ["0", "200 B", "400 B", "600 B", "800 B", "1000 B", "1200 B"]),
                             (1.9 * 2**20, ["0", "0.5 MiB", "1 MiB", "1.5 MiB", "2 MiB"])):
            browser.run(f"samples = [[{most}, 1]], drawHeap()")
            shown = browser.run("[...document.querySelectorAll('#scale span')].map(at => at.textContent)")
            self.assertEqual(shown, labels, most)
        browser.run(f"{sizes}, before.bytes = 307200, before.blocks = 1, draw(before)")
        self.assertEqual(browser.run("document.querySelector('#heap').textContent"), "300.0 KiB")
        readout = "document.querySelector('#readout').textContent"
        self.assertIn("now in 1 block, peak", browser.run(readout))
        browser.point("#plot", "tap")
        self.assertEqual(browser.run(readout), "2 min 30 s ago: 150.0 KiB in 153,600 blocks")
        browser.run("look(null), document.querySelector('#plot').focus()")
        browser.press("ArrowLeft")
        self.assertEqual(browser.run(readout), "1 s ago: 299.0 KiB in 306,176 blocks")

    def test_texts_stand_out(self):
        for scheme in ("light", "dark"):
            browser = self.look(scheme=scheme, **DESK)
            shown = "explain(document.querySelector('.term')), tell('disconnected', true), "
            self.assertEqual(browser.run(shown + FAINT_TEXTS), [], scheme)
            for path in READY:
                browser.open(self.url + path, READY[path])
                self.assertEqual(browser.run(FAINT_TEXTS), [], (scheme, path))

    def test_it_says_what_it_is_and_leads_to_the_guide(self):
        browser = self.look(**TELEPHONE)
        self.assertIn("a portability and utility library", browser.run("document.querySelector('.intro').textContent"))
        browser.point(".intro a", "tap")
        browser.wait_for(GUIDE)
        chapters = browser.run("[...document.querySelectorAll('article li a')].map(at => at.href)")
        self.assertEqual(len(chapters), 6)
        for chapter in chapters:
            browser.run(f"location.href = '{chapter}'")
            number = int(re.search(r"#(\d)_", chapter)[1])
            browser.wait_for(f"document.querySelector('h1').textContent.startsWith('{number}. ')")
            browser.wait_for("[...document.images].every(at => at.naturalWidth > 0)")
            self.assertEqual(browser.run("document.documentElement.scrollWidth"), TELEPHONE["width"], chapter)
            browser.run("document.querySelectorAll('pre, code').forEach(at => at.remove())")
            self.assertNotRegex(browser.run("document.querySelector('article').textContent"), r"\]\(|\*\*|`|<!|(?m:^#)")
        self.assertEqual(browser.complaints, [])

    def test_disconnected(self):
        for path in ("/", "/screen"):
            browser = self.look(path, **DESK)
            self.service.stop()
            browser.wait_for("document.querySelector('#state.lost')?.textContent.startsWith('disconnected')")
            self.setUp()

    def test_behind_a_log_in(self):
        login = service_test.Login()
        login.setUp()
        self.addCleanup(login.doCleanups)
        browser = self.look(**DESK)
        with login.serve() as service:
            for path, ready in READY.items():
                browser.call("Page.navigate", url=f"http://ann:secret%20of%20ann@127.0.0.1:{service.port}{path}")
                browser.wait_for(f"location.port === '{service.port}' && location.pathname === '{path}' && ({ready})")

    def test_the_screen_goes_on(self):
        browser = self.look("/screen", **DESK)
        browser.wait_for("frames >= 3")
        self.assertEqual(browser.run("[screen.canvas.width, screen.canvas.height]"), [800, 480])
        tag = browser.run("tag")
        browser.wait_for(f"tag !== '{tag}'")
        self.assertEqual(browser.complaints, [])


class Picture(unittest.TestCase):
    def test_the_present_frame_is_sent_once(self):
        with service_test.Service() as service:
            def ask(tags):
                head, _, picture = service.curl("/screen.png", "-i", "-H", f"If-None-Match: {tags}").partition(b"\r\n\r\n")
                return head[9:12], re.search(rb'\r\nETag: ("[\w-]+")', head)[1].decode(), picture

            code, tag, picture = ask('"x"')
            pixel = png.decode(picture)[2]
            self.assertEqual({pixel(543, y) for y in range(52, 200)}, {(0x22, 0x26, 0x2B)}, "nothing is before the heap's window")
            self.assertLess(len(picture), 32768, "beside 1,152,000 bytes of pixels")
            codes, end = set(), time.monotonic() + 60
            while time.monotonic() < end and len(codes) < 2:
                code, now, picture = ask(f'"x", W/{tag}')
                self.assertEqual((code == b"304", code == b"304"), (now == tag, picture == b""))
                codes.add(code)
                tag = now
            self.assertEqual(codes, {b"200", b"304"})
            self.assertEqual(ask("x")[0], b"200")


if __name__ == "__main__":
    service_test.SERVICE = sys.argv.pop(1)
    unittest.main(verbosity=2)
