#!/usr/bin/python3
"""quadrelix-web as its users meet it: a history of three units (stable,
drifting, exchanged) made by quadrelix-history import, the server on a free
loopback port, headless chromium through chromium-driver, and raw sockets for
the requests no browser sends. Screenshots go to $QX_WEB_SCREENSHOTS if set."""

import argparse
import http.client
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
DAY = 86400
START = 1_780_000_000  # the first read-out's time


def data_file(template, unit, cycles, stop_frw_offset, rng):
    """The fixture's file for `unit`: its lamps out, its counter and its 50
    forward stop angles around `stop_frw_offset` with a little noise."""
    lines = template.split("\r\n")
    lines[1] = unit
    out = []
    in_lamps = False
    for line in lines:
        if line.startswith("Error Common Fault:"):
            in_lamps = True
        if in_lamps and line.endswith(";yes;"):
            line = line[: -len("yes;")] + "no;"
        if line.startswith("Target inside Lock Angle:"):
            in_lamps = False
        if line.startswith("Number of Cycles:;"):
            line = "Number of Cycles:;%d;" % cycles
        m = re.fullmatch(r"(\d+);([^;]*);([^;]*);([^;]*);([^;]*);", line)
        if m and int(m.group(1)) < 50:
            noise = lambda: rng.uniform(-0.1, 0.1)
            line = "%s;%.1f;%.1f;%.1f;%.1f;" % (
                m.group(1), -0.7 + noise(), -0.5 + noise(), 0.5 + stop_frw_offset + noise(), 1.2 + noise())
        out.append(line)
    return "\r\n".join(out).encode("cp1252")


def select_readable(s):
    import select
    return bool(select.select([s], [], [], 0)[0])


class WebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qx-web-")
        # Where quadrelix-readout keeps its read-outs, too.
        cls.db = os.path.join(cls.dir, "xdg", "quadrelix", "history.sqlite")
        cls.runtime = os.path.join(cls.dir, "run")
        os.makedirs(cls.runtime, mode=0o700)
        cls.env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", XDG_DATA_HOME=os.path.join(cls.dir, "xdg"),
                       XDG_RUNTIME_DIR=cls.runtime)
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            cls.env.pop(k, None)
            os.environ.pop(k, None)
        os.environ["no_proxy"] = os.environ["NO_PROXY"] = "*"
        with open(ARGS.fixture, "rb") as f:
            cls.template = f.read().decode("cp1252")
        cls.rng = random.Random(7)
        files = os.path.join(cls.dir, "in")
        os.makedirs(files)
        plans = {
            "Press 1 stable": [(1000 * (i + 1), 0.0) for i in range(5)],
            # Ten read-outs make the drift rules' baseline; the stop then moves.
            "Press 2 drifting": [(1000 * (i + 1), 3.0 * max(0, i - 9)) for i in range(13)],
            "Press 3 exchanged": [(50000 + 1000 * i, 0.0) for i in range(3)] + [(100 + 100 * i, 0.0) for i in range(2)],
        }
        for u, plan in enumerate(plans):
            for i, (cycles, offset) in enumerate(plans[plan]):
                path = os.path.join(files, "u%d-%d.csv" % (u, i))
                cls.write_file(path, data_file(cls.template, plan, cycles, offset, cls.rng), START + i * DAY + u)
        cls.history("import", files)
        cls.units = list(plans)

        cls.server = subprocess.Popen([ARGS.web, "--history", cls.db, "--listen", "127.0.0.1:0"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cls.env, text=True)
        said = cls.server.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", said)
        assert m, "quadrelix-web said %r, %r" % (said, cls.server.stderr.read() if cls.server.poll() else "")
        cls.port = int(m.group(1))
        cls.base = "http://127.0.0.1:%d" % cls.port

        opts = webdriver.ChromeOptions()
        opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for a in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-proxy-server", "--disable-dev-shm-usage",
                  "--user-data-dir=" + os.path.join(cls.dir, "profile")):
            opts.add_argument(a)
        opts.add_experimental_option("prefs", {"download.default_directory": os.path.join(cls.dir, "downloads")})
        driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        cls.browser = webdriver.Chrome(service=Service(driver_path), options=opts)
        cls.browser.set_script_timeout(60)
        cls.browser.set_window_size(1280, 900)
        cls.shots = os.environ.get("QX_WEB_SCREENSHOTS")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.terminate()
        try:
            code = cls.server.wait(20)
        finally:
            if cls.server.poll() is None:
                cls.server.kill()
        err = cls.server.stderr.read()
        shutil.rmtree(cls.dir, ignore_errors=True)
        # SIGTERM stops it cleanly, with nothing the sanitizers object to.
        assert code == 0, "quadrelix-web ended with %s: %s" % (code, err[-3000:])

    @classmethod
    def write_file(cls, path, data, mtime):
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (mtime, mtime))

    @classmethod
    def history(cls, *args):
        r = subprocess.run([ARGS.history_cli, "--database", cls.db, *args], env=cls.env, capture_output=True)
        assert r.returncode == 0, (args, r.returncode, r.stderr)
        return r.stdout

    def setUp(self):
        self.assertIsNone(self.server.poll(), "the server went away")

    def tearDown(self):
        self.assertIsNone(self.server.poll(), "the server went away")

    def open(self, path):
        self.browser.get(self.base + path)
        WebDriverWait(self.browser, 10).until(lambda b: b.execute_script("return document.readyState") == "complete")

    def rows(self):
        return self.browser.find_elements(By.CSS_SELECTOR, "main tbody tr")

    def shoot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.browser.save_screenshot(os.path.join(self.shots, name + ".png"))

    # Named to run first (unittest runs tests by name): later ones keep more read-outs.
    def test_0_overview_worst_first_with_reason_and_filter(self):
        self.open("/")
        rows = self.rows()
        names = [r.find_element(By.CSS_SELECTOR, "th").text for r in rows]
        self.assertEqual(sorted(names), sorted(self.units))
        self.assertEqual(names[0], "Press 2 drifting")
        first = rows[0].text
        self.assertRegex(first, r"\b(alarm|warn)\b")
        self.assertIn("stop", first.lower())  # the reason names the drifting stop angle
        for r in rows[1:]:
            self.assertIn("pass", r.text)
        counts = self.browser.find_element(By.CSS_SELECTOR, ".counts").text
        self.assertIn("3 units", counts)

        box = self.browser.find_element(By.ID, "filter")
        box.send_keys("exchanged")
        shown = [r for r in self.rows() if r.is_displayed()]
        self.assertEqual([r.find_element(By.CSS_SELECTOR, "th").text for r in shown], ["Press 3 exchanged"])
        box.clear()
        box.send_keys("nothing of that name")
        self.assertEqual([r for r in self.rows() if r.is_displayed()], [])
        self.assertIn("0 of 3", self.browser.find_element(By.ID, "filter-count").text)

    def test_unit_page_table_and_readout_page(self):
        self.open("/")
        self.browser.find_element(By.LINK_TEXT, "Press 3 exchanged").click()
        WebDriverWait(self.browser, 10).until(lambda b: "/unit/" in b.current_url)
        rows = self.rows()
        self.assertEqual(len(rows), 5)
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "main thead th[scope=col]")), 9)
        segments = [r.find_elements(By.CSS_SELECTOR, "td")[5].text for r in rows]
        self.assertEqual(segments, ["2", "2", "1", "1", "1"])  # newest first; the exchange starts segment 2

        # The History window's four plots, drawn by its own code: loaded under
        # the page's policy, described in words, one dot per read-out and series.
        images = self.browser.find_elements(By.CSS_SELECTOR, "figure img")
        self.assertEqual(len(images), 4)
        for img in images:
            self.assertTrue(self.browser.execute_script("return arguments[0].complete && arguments[0].naturalWidth > 0", img))
            self.assertIn("read-out", img.get_attribute("alt"))
        stop = [i.get_attribute("src") for i in images if "/plot/stop-angles.svg" in i.get_attribute("src")][0]
        svg = self.raw_get(stop[len(self.base):]).decode("utf-8")
        self.assertEqual(svg.count("<circle"), 2 * 5)  # forward and backward, five read-outs

        rows[0].find_element(By.CSS_SELECTOR, "th a").click()
        WebDriverWait(self.browser, 10).until(lambda b: "/readout/" in b.current_url)
        lamps = {c.get_attribute("data-lamp"): c.text for c in self.browser.find_elements(By.CSS_SELECTOR, "[data-lamp]")}
        self.assertEqual(len(lamps), 31)
        self.assertTrue(all(v == "off" for v in lamps.values()), lamps)
        page = self.browser.find_element(By.TAG_NAME, "main").text
        self.assertIn("Number of Cycles", page)
        self.assertIn("Cycle times", page)

    def test_lit_lamps_and_download_equal_show(self):
        # The fixture as it is: lamps lit; kept under its own location.
        path = os.path.join(self.dir, "lit.csv")
        self.write_file(path, self.template.encode("cp1252"), START - DAY)
        self.history("import", path)
        ids = [int(m) for m in re.findall(r"\"readout\": (\d+)", self.api("/api/units"))]
        lit_id = max(ids)
        self.open("/readout/%d" % lit_id)
        common = self.browser.find_element(By.CSS_SELECTOR, "[data-lamp=common_fault]").text
        self.assertEqual(common, "on (fault)")
        self.shoot("readout-1280")
        for readout in ids:
            served = self.raw_get("/readout/%d/file" % readout)
            self.assertEqual(served, self.history("show", str(readout)))
        # The report of the lit read-out: three pages, its lamp among the texts.
        pdf = os.path.join(self.dir, "lit.pdf")
        with open(pdf, "wb") as f:
            f.write(self.raw_get("/readout/%d/report.pdf" % lit_id))
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Pages:\s+3\n")
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
        self.assertIn("Common Fault", text)

    def api(self, path):
        return self.raw_get(path).decode("utf-8")

    def raw_get(self, path):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request("GET", path)
        r = c.getresponse()
        body = r.read()
        self.assertEqual(r.status, 200, path)
        self.assertEqual(r.getheader("X-Content-Type-Options"), "nosniff")
        c.close()
        return body

    def test_new_readout_appears_live(self):
        for path in ("/", "/unit/Press%201%20stable"):
            self.open(path)
            WebDriverWait(self.browser, 10).until(
                lambda b: b.find_element(By.ID, "status").text.startswith("Live"))
            before = len(self.rows())
            if path == "/":
                self.browser.find_element(By.ID, "filter").send_keys("press")
            self.new_readouts = getattr(self, "new_readouts", 0) + 1
            f = os.path.join(self.dir, "new-%d.csv" % self.new_readouts)
            unit = "Press 4 new" if path == "/" else "Press 1 stable"
            self.write_file(f, data_file(self.template, unit, 9000 + self.new_readouts, 0.0, self.rng),
                            START + 10 * DAY + self.new_readouts)
            self.history("import", f)
            kept = time.monotonic()
            WebDriverWait(self.browser, 2.0, poll_frequency=0.05).until(lambda b: len(self.rows()) == before + 1)
            self.assertLess(time.monotonic() - kept, 2.0)
            if path == "/":  # the filter kept its words, and applies to the new rows
                self.assertEqual(self.browser.find_element(By.ID, "filter").get_attribute("value"), "press")
                self.assertTrue(all(("press" in r.get_attribute("textContent").lower()) == r.is_displayed() for r in self.rows()))

    def test_page_says_when_it_lost_the_server_and_comes_back(self):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()

        def start():
            p = subprocess.Popen([ARGS.web, "--history", self.db, "--listen", "127.0.0.1:%d" % port],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, text=True)
            self.assertIn("listening", p.stdout.readline())
            return p

        second = start()
        try:
            self.browser.get("http://127.0.0.1:%d/" % port)
            status = lambda b: b.find_element(By.ID, "status")
            WebDriverWait(self.browser, 10).until(lambda b: status(b).text.startswith("Live"))
            second.terminate()
            second.communicate(timeout=20)
            self.assertEqual(second.returncode, 0)
            WebDriverWait(self.browser, 10).until(lambda b: "Lost the server" in status(b).text)
            self.assertEqual(status(self.browser).get_attribute("class"), "lost")
            before = len(self.rows())
            f = os.path.join(self.dir, "while-away.csv")
            self.write_file(f, data_file(self.template, "Press 5 while away", 100, 0.0, self.rng), START + 20 * DAY)
            self.history("import", f)
            second = start()
            # Reconnected, it catches up with what was kept meanwhile.
            WebDriverWait(self.browser, 10).until(lambda b: len(self.rows()) == before + 1)
            self.assertTrue(status(self.browser).text.startswith("Live"))
        finally:
            second.terminate()
            second.communicate(timeout=20)

    def test_readout_of_the_simulated_unit_appears_live(self):
        links = os.path.join(self.runtime, "quadrelix", "ports")
        sim = subprocess.Popen([ARGS.sim, "--port", "7", "--links", links], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=self.env)
        try:
            for _ in range(100):
                if os.path.exists(os.path.join(links, "COM7")):
                    break
                time.sleep(0.1)
            self.open("/")
            WebDriverWait(self.browser, 10).until(lambda b: b.find_element(By.ID, "status").text.startswith("Live"))
            r = subprocess.run([ARGS.readout, "--port", "COM7", "--location", "Press 6 simulated", "--output",
                                os.path.join(self.dir, "sim.csv")], capture_output=True, env=self.env, timeout=120)
            kept = time.monotonic()
            self.assertEqual(r.returncode, 0, r.stderr)
            WebDriverWait(self.browser, 2.0, poll_frequency=0.05).until(
                lambda b: "Press 6 simulated" in b.find_element(By.TAG_NAME, "main").text)
            self.assertLess(time.monotonic() - kept, 2.0)
        finally:
            sim.terminate()
            sim.communicate(timeout=20)

    def test_narrow_and_wide_screens(self):
        for width in (360, 1920):
            self.browser.set_window_size(width, 900)
            for path in ("/", "/unit/Press%202%20drifting", "/readout/1"):
                self.open(path)
                inner = self.browser.execute_script("return document.documentElement.clientWidth")
                wider = self.browser.execute_script(
                    "return document.documentElement.scrollWidth > document.documentElement.clientWidth")
                self.assertFalse(wider, "%s at %d px scrolls sideways" % (path, width))
                # No element sticks out, other than what scrolls inside its own box.
                out = self.browser.execute_script("""
                    var w = arguments[0], bad = [];
                    document.querySelectorAll('body *').forEach(function (e) {
                      if (e.closest('.scroll')) return;
                      var r = e.getBoundingClientRect();
                      if (r.width > 0 && (r.right > w + 0.5 || r.left < -0.5)) bad.push(e.tagName + '.' + e.className);
                    });
                    return bad;""", inner)
                self.assertEqual(out, [], "%s at %d px" % (path, width))
                self.shoot("%s-%d" % ("overview" if path == "/" else path.strip("/").split("/")[0], width))
        self.browser.set_window_size(1280, 900)

    # Requests no browser sends: each gets a clear status, and the server goes on.
    def exchange(self, data, pace=None, read_timeout=30):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=read_timeout)
        try:
            if pace:
                for b in data:
                    s.sendall(bytes([b]))
                    time.sleep(pace)
            else:
                s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        reply = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
                if b"\r\n\r\n" in reply:
                    break
        except (ConnectionResetError, socket.timeout):
            pass
        s.close()
        return reply.split(b"\r\n", 1)[0].decode("latin-1")

    def test_bad_requests_get_a_clear_status(self):
        cases = [
            (b"GET /no/such/page HTTP/1.1\r\nHost: x\r\n\r\n", "404"),
            (b"GET /unit/../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "400"),
            (b"GET /static/../static/style.css HTTP/1.1\r\nHost: x\r\n\r\n", "400"),
            (b"GET /readout/99999 HTTP/1.1\r\nHost: x\r\n\r\n", "404"),
            (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n" + b"x" * 10485760, "413"),
            (b"DELETE /readout/1 HTTP/1.1\r\nHost: x\r\n\r\n", "405"),
            (b"GET / HTTP/1.1\r\n" + b"".join(b"X-H%d: v\r\n" % i for i in range(1000)) + b"\r\n", "431"),
        ]
        for request, status in cases:
            with self.subTest(request=request[:40]):
                line = self.exchange(request)
                self.assertTrue(line.startswith("HTTP/1.1 " + status), line)
                self.assertEqual(self.api("/api/units")[:1], "[")

    def test_endless_header_lines_are_cut_off(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        line = b"X-Flood: " + b"a" * 1000 + b"\r\n"
        reply = b""
        deadline = time.monotonic() + 15
        try:
            while time.monotonic() < deadline:
                s.sendall(line * 64)
                if select_readable(s):
                    break
        except OSError:  # refused further bytes: reset, or the window closed for good
            pass
        try:
            reply = s.recv(4096)
        except (ConnectionResetError, socket.timeout):
            pass
        s.close()
        self.assertTrue(reply.startswith(b"HTTP/1.1 431"), reply[:80])
        self.assertEqual(self.api("/api/units")[:1], "[")

    def test_slow_client_is_cut_off_and_others_are_served(self):
        import threading
        result = {}
        slow = threading.Thread(target=lambda: result.update(
            line=self.exchange(b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 40, pace=1.0)))
        slow.start()
        time.sleep(1.5)
        started = time.monotonic()
        self.assertIn("Press", self.api("/"))  # served meanwhile
        self.assertLess(time.monotonic() - started, 2.0)
        slow.join(60)
        self.assertFalse(slow.is_alive())
        self.assertTrue(result.get("line", "").startswith("HTTP/1.1 408"), result)

    def axe_source(self):
        """axe-core from the npm registry, into the test's own folder."""
        folder = os.path.join(self.dir, "npm")
        os.makedirs(folder, exist_ok=True)
        npm = shutil.which("npm")
        if not npm:
            self.skipTest("npm is missing: axe-core cannot be installed")
        r = subprocess.run([npm, "install", "--no-audit", "--no-fund", "--silent", "--prefix", folder, "axe-core"],
                           capture_output=True, timeout=240)
        script = os.path.join(folder, "node_modules", "axe-core", "axe.min.js")
        if r.returncode != 0 or not os.path.exists(script):
            self.skipTest("npm install axe-core failed: %s" % (r.stderr.decode(errors="replace")[-300:]))
        with open(script, encoding="utf-8") as f:
            return f.read()

    def test_axe_finds_no_wcag_21_a_or_aa_violation(self):
        axe = self.axe_source()
        for width in (360, 1280):
            self.browser.set_window_size(width, 900)
            for path in ("/", "/unit/Press%202%20drifting", "/readout/1", "/no/such/page"):
                with self.subTest(path=path, width=width):
                    self.open(path)
                    self.browser.execute_script(axe)
                    found = self.browser.execute_async_script("""
                        var done = arguments[arguments.length - 1];
                        axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}})
                          .then(function (r) { done(r.violations.map(function (v) {
                             return v.id + ': ' + v.help + ' at ' + v.nodes.map(function (n) { return n.target.join(' '); }).join(', ');
                          })); })
                          .catch(function (e) { done(['axe failed: ' + e]); });""")
                    self.assertEqual(found, [])
        self.browser.set_window_size(1280, 900)

    def test_https_with_users(self):
        import base64
        import ssl
        cert, key, users = (os.path.join(self.dir, n) for n in ("cert.pem", "key.pem", "users"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        hashed = subprocess.run(["openssl", "passwd", "-6", "right horse"], check=True, capture_output=True,
                                text=True).stdout.strip()
        with open(users, "w") as f:
            f.write("# who may look\nplanner:%s\n" % hashed)
        p = subprocess.Popen([ARGS.web, "--history", self.db, "--listen", "127.0.0.1:0", "--cert", cert, "--key", key,
                              "--users", users], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, text=True)
        try:
            port = int(re.search(r"https://127\.0\.0\.1:(\d+)/", p.stdout.readline()).group(1))
            context = ssl.create_default_context(cafile=cert)
            for login, status in [(None, 401), ("planner:wrong", 401), ("nobody:right horse", 401),
                                  ("planner:right horse", 200)]:
                with self.subTest(login=login):
                    c = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=10)
                    headers = {"Authorization": "Basic " + base64.b64encode(login.encode()).decode()} if login else {}
                    c.request("GET", "/api/units", headers=headers)
                    r = c.getresponse()
                    body = r.read()
                    self.assertEqual(r.status, status, body[:200])
                    if status == 401:
                        self.assertIn("Basic", r.getheader("WWW-Authenticate"))
                    else:
                        self.assertTrue(body.startswith(b"["))
                    c.close()
        finally:
            p.terminate()
            p.communicate(timeout=20)
        self.assertEqual(p.returncode, 0)

    def test_usage_and_start_errors(self):
        missing = os.path.join(self.dir, "nothing-here")
        bad_conf = os.path.join(self.dir, "bad.conf")
        with open(bad_conf, "w") as f:
            f.write("# fine\nlisten = 127.0.0.1:0\ncolour = red\n")
        cases = [
            (["--config", bad_conf], 2, "bad.conf:3"),
            (["--listen", "no-port"], 2, "HOST:PORT"),
            (["--listen", "127.0.0.1:70000"], 2, "HOST:PORT"),
            (["--bogus", "1"], 2, "unknown option --bogus"),
            (["--cert", "a.pem"], 2, "go together"),
            (["--listen", "127.0.0.1:0", "--listen", "127.0.0.1:0"], 2, "given twice"),
            (["--config", missing], 2, "cannot read the configuration file"),
            (["--history", missing], 4, "no history"),
            (["--history", self.db, "--users", missing], 4, "cannot read the users file"),
        ]
        for args, code, says in cases:
            with self.subTest(args=args):
                r = subprocess.run([ARGS.web, *args], capture_output=True, text=True, env=self.env, timeout=30)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(says, r.stderr)
        self.assertFalse(os.path.exists(missing))  # read-only: no history made

    def test_service_mark_changes_health_without_a_new_readout(self):
        units = self.api("/api/units")
        drifting = re.search(r'"unit": "Press 2 drifting", "level": "(\w+)", "readout": (\d+)', units)
        self.assertIn(drifting.group(1), ("warn", "alarm"))
        newest = drifting.group(2)
        self.history("service", newest)
        try:
            # Judged anew on the next look, though no read-out was added.
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and '"unit": "Press 2 drifting", "level": "pass"' not in self.api("/api/units"):
                time.sleep(0.2)
            self.assertIn('"unit": "Press 2 drifting", "level": "pass"', self.api("/api/units"))
        finally:
            self.history("service", newest, "--clear")
        self.assertIn('"unit": "Press 2 drifting", "level": "%s"' % drifting.group(1), self.api("/api/units"))

    def test_answers_are_compressed_with_gzip(self):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request("GET", "/", headers={"Accept-Encoding": "gzip, deflate, br"})
        r = c.getresponse()
        body = r.read()
        c.close()
        self.assertEqual(r.getheader("Content-Encoding"), "gzip")
        import gzip
        self.assertIn(b"Press 2 drifting", gzip.decompress(body))

    def test_metrics_pass_promtool(self):
        text = self.raw_get("/metrics")
        promtool = shutil.which("promtool")
        self.assertIsNotNone(promtool, "promtool (package prometheus) is missing")
        r = subprocess.run([promtool, "check", "metrics"], input=text, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for unit in self.units:
            self.assertIn(('unit="%s"' % unit).encode(), text)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--web", required=True)
    p.add_argument("--history-cli", required=True)
    p.add_argument("--fixture", required=True)
    p.add_argument("--readout", required=True)
    p.add_argument("--sim", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
