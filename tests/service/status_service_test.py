"""Drives the status service over loopback: curl for the good requests, raw sockets for the bad ones.

usage: status_service_test.py STATUS_SERVICE [TEST ...]

SILENT_NAMES in the environment is what makes names ending in ".silent" hang, for the test of them.
"""
import contextlib
import email.utils
import hashlib
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.dom.minidom

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import mixed_requests  # noqa: E402
import png  # noqa: E402

SERVICE = ""
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser") or shutil.which("google-chrome")
CROWD = 500


class Service:
    """The service on a free port, ended by a signal, with its output kept."""

    def __init__(self, *arguments, descriptors=None, number=signal.SIGTERM, preloaded=None):
        def limit():
            if descriptors is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))

        self.number = number
        arguments = arguments or ("127.0.0.1", "0")
        self.process = subprocess.Popen([SERVICE, *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, preexec_fn=limit,
                                        env={**os.environ, "LD_PRELOAD": preloaded} if preloaded else None)
        self.greeting = self.process.stdout.readline()
        found = re.search(r"http://.*:(\d+)/", self.greeting)
        if found is None:
            raise AssertionError(f"the service did not start: {self.greeting}{self.process.stdout.read()}")
        self.port = int(found.group(1))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def stop(self):
        """Ends it; the output and the seconds that took."""
        if self.process.poll() is not None:
            return "", 0
        begin = time.monotonic()
        self.process.send_signal(self.number)
        output, _ = self.process.communicate(timeout=20)
        return output, time.monotonic() - begin

    def connect(self, host="127.0.0.1"):
        return socket.create_connection((host, self.port), timeout=20)

    def raw(self, data, end_input=False):
        """What the service says to these bytes until it closes."""
        with self.connect() as client:
            client.sendall(data)
            if end_input:
                client.shutdown(socket.SHUT_WR)
            return read_all(client)

    def status_when(self, holds):
        """The first status that holds; a busy machine may take its time."""
        end = time.monotonic() + 60
        while time.monotonic() < end:
            status = self.figures()
            if holds(status):
                return status
            time.sleep(0.1)
        raise AssertionError(status)

    def curl(self, path, *options):
        return subprocess.check_output(["curl", "-sS", "--max-time", "30", *options,
                                        f"http://127.0.0.1:{self.port}{path}"])

    def figures(self):
        return json.loads(self.curl("/status.json"))

    def status(self, path, *options):
        return self.curl(path, "-o", os.devnull, "-w", "%{http_code}", *options).decode()


def read_all(client):
    answer = b""
    with contextlib.suppress(ConnectionResetError):
        while part := client.recv(65536):
            answer += part
    return answer


def request(path, *headers, method="GET"):
    return "\r\n".join([f"{method} {path} HTTP/1.1", "Host: test", *headers, "", ""]).encode()


@contextlib.contextmanager
def crowd(service, count, data):
    """Clients that have all asked the same, or data of their number, until the end of the block."""
    with contextlib.ExitStack() as stack:
        clients = [stack.enter_context(service.connect()) for _ in range(count)]
        for number, client in enumerate(clients):
            client.sendall(data(number) if callable(data) else data)
        yield clients


@contextlib.contextmanager
def together(*functions):
    """Runs each in a thread of its own beside the block."""
    threads = [threading.Thread(target=function) for function in functions]
    for thread in threads:
        thread.start()
    yield
    for thread in threads:
        thread.join()


def run_to_its_end(*arguments):
    """The exit code and the output of a service that does not begin to serve."""
    ended = subprocess.run([SERVICE, *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=20, check=False)
    return ended.returncode, ended.stdout


ONE_HEAP = request("/heap", "Connection: close")


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service()
        cls.addClassCleanup(cls.service.stop)

    def test_documents(self):
        self.assertIn(b"<title>libombrel_tuk", self.service.curl("/"))
        first = self.service.figures()
        later = self.service.status_when(lambda status: len(status["size_history"]) > len(first["size_history"]))
        self.assertEqual(first["version"], "5.0.1.3")
        self.assertGreater(later["uptime"], first["uptime"])
        self.assertGreater(later["requests"], first["requests"])
        self.assertEqual(sum(site["blocks"] for site in later["sites"]), later["blocks"])
        document = xml.dom.minidom.parseString(self.service.curl("/version.xml"))
        self.assertEqual(document.documentElement.tagName, "application")
        self.assertRegex(self.service.curl("/heap").decode(),
                         r"^\d+ live blocks, \d+ bytes, peak \d+\n *\d+ bytes in +\d+ blocks  \w+:\d+\n")
        head, _, body = self.service.raw(request("/heap", "Connection: close", method="HEAD")).partition(b"\r\n\r\n")
        self.assertRegex(head, rb"200 OK(.|\n)*Content-Length: [1-9]")
        date = email.utils.parsedate_to_datetime(re.search(rb"\r\nDate: (\w{3}, \d\d \w{3} \d{4} [0-9:]{8} GMT)\r\n", head)[1].decode())
        self.assertLess(abs(date.timestamp() - time.time()), 60)
        self.assertEqual(body, b"")

    def test_echo(self):
        for size in (0, 1, 4096, 8192, 8193, 1024 * 1024):
            sent = os.urandom(size)
            with tempfile.NamedTemporaryFile() as file:
                file.write(sent)
                file.flush()
                for options in ([], ["-H", "Transfer-Encoding: chunked"]):
                    self.assertEqual(self.service.curl("/echo", "--data-binary", f"@{file.name}", *options), sent)

    def test_statuses(self):
        for expected, *asked in (
            ("404", "/nothing"), ("404", "/heap/"), ("404", "/guide/nothing"), ("200", "/guide/README.md"), ("405", "/heap", "-X", "DELETE"), ("405", "/heap", "-d", "x"),
            ("405", "/echo"), ("400", "/lookup"), ("400", "/slow?ms=x"), ("400", "/slow?ms=99999"), ("200", "/%68eap"),
        ):
            self.assertEqual(self.service.status(*asked), expected, asked)

    def test_names(self):
        self.assertIn(b"127.0.0.1", self.service.curl("/lookup?name=localhost"))
        self.assertEqual(self.service.curl("/lookup?name=192.0.2.7"), b"192.0.2.7\n")
        self.assertIn(b"waited 20 ms", self.service.curl("/slow?ms=20"))
        self.assertIn(self.service.status("/lookup?name=no.such.name.invalid"), ("404", "504"))

    def test_pipeline_keeps_its_order(self):
        paths = ["/slow?ms=150", "/heap", "/nothing", "/version.xml"] * 3
        data = b"".join(map(request, paths)) + request("/echo", "Connection: close")
        codes = re.findall(rb"HTTP/1.1 (\d+)", self.service.raw(data))
        self.assertEqual(codes, [b"200", b"200", b"404", b"200"] * 3 + [b"405"])


class Screen(unittest.TestCase):
    def test_the_picture_changes(self):
        with Service() as service:
            first = service.curl("/screen.png")
            width, height, pixel = png.decode(first)
            self.assertEqual((width, height), (800, 480))
            # The colour bars and the desktop.
            self.assertEqual([pixel(x, 60) for x in (570, 770)], [(255, 255, 255), (0, 0, 255)])
            self.assertEqual(pixel(0, 0), (16, 52, 72))
            deadline = time.monotonic() + 60
            while (now := service.curl("/screen.png")) == first and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertNotEqual(now, first)
            png.decode(now)
            # Its memory is given back once nobody looks any more.
            self.assertGreater(service.figures()["peak"], 800 * 480 * 4)
            service.status_when(lambda status: status["bytes"] < 800 * 480 * 4)
            self.assertIn("heap: 0 live blocks", service.stop()[0])


class BadClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(number=signal.SIGINT)

    @classmethod
    def tearDownClass(cls):
        output, _ = cls.service.stop()
        assert "heap: 0 live blocks" in output, output

    def test_bad_requests(self):
        head_limit, body_limit = 8192, 1024 * 1024
        echo = lambda *headers: request("/echo", *headers, method="POST")
        chunked = echo("Transfer-Encoding: chunked")
        for expected, data in (
            ("400", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n"),
            ("400", b"GET\r\n\r\n"),
            ("400", b"GET / HTTP/1.1\r\n\r\n"),
            ("400", b"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"),
            ("400", b"GET / HTTP/1.1\r\nHost: a\r\n folded: b\r\n\r\n"),
            ("400", b"GET / HTTP/1.1\r\nHost: a\r\nName : b\r\n\r\n"),
            ("400", b"GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n"),
            ("400", b"GET /\x00 HTTP/1.1\r\nHost: a\r\n\r\n"),
            ("400", b"GET / HT"),
            ("400", echo("Content-Length: 10") + b"abc"),
            ("400", echo("Content-Length: -1")),
            ("400", echo("Content-Length: 3", "Content-Length: 4")),
            ("400", echo("Content-Length: 3", "Transfer-Encoding: chunked")),
            ("400", chunked + b"-5\r\nabcde\r\n0\r\n\r\n"),
            ("400", chunked + b"2\r\nabcde\r\n0\r\n\r\n"),
            ("501", echo("Transfer-Encoding: gzip")),
            ("505", b"GET / HTTP/3.7\r\nHost: x\r\n\r\n"),
            ("200", chunked + b"1\r\nx\r\n0\r\nTrailer: " + b"t" * 100 + b"\r\n\r\n"),
            ("200", request("/heap")),
            ("200", b"GET /heap HTTP/1.0\r\n\r\n"),
            ("431", b"GET / HTTP/1.1\r\nX: " + b"a" * head_limit + b"\r\n\r\n"),
            ("413", echo(f"Content-Length: {body_limit + 1}")),
            ("413", echo("Content-Length: 9999999999")),
            ("413", chunked + (b"80000\r\n" + b"x" * 0x80000 + b"\r\n") * 3),
            ("", b""),
        ):
            answer = self.service.raw(data, end_input=True)
            self.assertEqual(answer[9:12].decode(), expected, (data[:60], answer[:80]))
            self.assertLessEqual(answer.count(b"HTTP/1.1 "), 1, data[:60])

    def test_framing_has_one_reading(self):
        """What could be read in two ways is refused, with whatever stands behind it."""
        echo = lambda field, body=b"0\r\n\r\n": b"POST /echo HTTP/1.1\r\nHost: a\r\n" + field + b"\r\n\r\n" + body
        chunked = lambda line: echo(b"Transfer-Encoding: chunked", line + b"\r\nhello\r\n0\r\n\r\n")
        bad_fields = [b"Transfer-Encoding: " + value for value in (
            b"\x0bchunked", b"chunked\x0b", b"\x0cchunked", b"chunked\x0c", b"\rchunked", b"chunked\r", b"chunked, chunked",
            b"chunked\r\nTransfer-Encoding: chunked", b"chunked\0", b"", b"chunked\r\nContent-Length: 5", b'"chunked"',
        )] + [b"Content-Length: " + value for value in (
            b"\x0b5", b"5\x0c", b"5\r", b"+5", b"0x5", b"5 5", b"5, 6", b"5\0", b"5\r\nContent-Length: 6", b"",
        )] + [name + b": 5" for name in (
            b"Content-Length\x0b", b"Content-Length\r", b"Content-Length ", b"N@me", b"N ame", b"", b"N\0", b"N\x80",
        )] + [b"X: a\rb", b"X: a\0b", b"X: a\nY: b", b"X: a\x0bb", b"X"]
        bad_hosts = (b"a b", b"a/b", b"a?b", b"a@b", b"a:x", b"[::1", b"a\x7f", b"a,b", b"a\r\nHost: a")
        bad = [("400", echo(field)) for field in bad_fields] + [("501", echo(b"Transfer-Encoding: gzip, chunked"))]
        bad += [("400", chunked(line)) for line in (
            b"5 x", b"5\x0b", b"0x5", b"+5", b"5;\0", b"5\n", b" 5", b"", b"5;a=\x0b", b"FFFFFFFFFFFFFFFFF")]
        bad += [("400", b"GET /heap HTTP/1.1\r\nHost: " + host + b"\r\n\r\n") for host in bad_hosts]
        bad += [("400", line + b"\r\nHost: a\r\n\r\n") for line in (
            b"GET /heap  HTTP/1.1", b"GET\t/heap HTTP/1.1", b"GET /heap HTTP/1.1 ", b"GET heap HTTP/1.1", b"G@T /heap HTTP/1.1")]
        bad += [
            ("400", b"GET /heap HTTP/1.1\nHost: a\n\n"),
            ("400", b"POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
            ("400", request("/slow?ms=1%00") ),
            ("400", request("/lookup?name=127.0.0.1%00.example")),
        ]
        for expected, data in bad:
            closes = data.startswith(b"GET /slow") or data.startswith(b"GET /lookup")
            answer = self.service.raw(data + (b"" if closes else ONE_HEAP), end_input=True)
            self.assertEqual(answer[9:12].decode(), expected, (data, answer[:80]))
            self.assertEqual(answer.count(b"HTTP/1.1 "), 1, data)
        answer = self.service.raw(b"GET http://x?a=/heap HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        self.assertNotIn(b"live blocks", answer)

    def test_begun_bodies_cost_no_memory(self):
        head = request("/echo", "Transfer-Encoding: chunked", method="POST")
        before = self.service.figures()["bytes"]
        with crowd(self.service, CROWD, head):
            status = self.service.status_when(lambda status: status["open"] > CROWD)
            self.assertLess(status["bytes"] - before, CROWD * 16384)

    def test_a_steady_reader_gets_all(self):
        """However slowly; only one who takes nothing is cut off."""
        with socket.socket() as client:
            client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            client.connect(("127.0.0.1", self.service.port))
            client.settimeout(60)
            count, size = 1000, len(self.service.curl("/"))
            client.sendall(request("/") * (count - 1) + request("/", "Connection: close"))
            taken, end = 0, time.monotonic() + 13
            while part := client.recv(1000 if time.monotonic() < end else 65536):
                taken += len(part)
                if time.monotonic() < end:
                    time.sleep(0.2)
            self.assertGreater(taken, count * size)

    def test_answers_to_a_client_that_does_not_read(self):
        """Many pipelined requests, nothing read: the service keeps a bound and goes on with the others."""
        with self.service.connect() as client:
            client.settimeout(1)
            with contextlib.suppress(TimeoutError, socket.timeout):
                for _ in range(4000):
                    client.sendall(request("/") * 8)
            self.assertLess(self.service.figures()["bytes"], 4 * 1024 * 1024)

    def test_vanishing_clients(self):
        for data in (request("/slow?ms=300"), request("/lookup?name=localhost"), b"GET /", request("/") * 50):
            for _ in range(20):
                client = self.service.connect()
                client.sendall(data)
                client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
                client.close()
        self.service.status_when(lambda status: status["open"] == 1)

    def test_a_flood_of_names_keeps_a_bound(self):
        ask = lambda number: request(f"/lookup?name=n{number}.invalid", "Connection: close")
        with Service() as service, crowd(service, CROWD, ask) as clients:
            self.assertIn(read_all(clients[-1])[9:12], (b"404", b"503"))
            self.assertLess(service.stop()[1], 10)
            self.assertEqual(service.process.returncode, 0)

    def test_stalled_clients_get_408(self):
        begin = time.monotonic()
        answers = []

        def stall(data):
            with self.service.connect() as client:
                client.sendall(data)
                answers.append(read_all(client)[9:12])

        def drip_empty_lines():
            with self.service.connect() as client, contextlib.suppress(ConnectionError):
                while time.monotonic() - begin < 60:
                    client.sendall(b"\r\n")
                    time.sleep(0.2)

        body = request("/echo", "Content-Length: 10", method="POST") + b"abc"
        with together(lambda: stall(b"GET / HTTP/1.1\r\nHost:"), lambda: stall(body), drip_empty_lines):
            self.assertEqual(self.service.status("/heap"), "200")
        self.assertEqual(answers, [b"408", b"408"])
        self.assertLess(time.monotonic() - begin, 60)


class Crowds(unittest.TestCase):
    def test_many_at_once(self):
        with Service() as service, crowd(service, CROWD, request("/slow?ms=500")) as clients:
            self.assertEqual(service.figures()["open"], CROWD + 1, "slow answers hold up nobody")
            for client in clients:
                self.assertIn(b"200 OK", client.recv(4096))
                client.sendall(ONE_HEAP)
            for client in clients:
                self.assertIn(b"live blocks", read_all(client))
                client.close()
            output, seconds = service.stop()
            self.assertIn("heap: 0 live blocks", output)
            self.assertLess(seconds, 10)

    def test_many_requests_hold_no_memory(self):
        with Service() as service:
            def after(requests):
                mixed_requests.send(service.port, requests)
                blocks = service.status_when(lambda status: status["open"] == 1)["blocks"]
                with open(f"/proc/{service.process.pid}/statm", encoding="ascii") as pages:
                    mapped, resident = (int(word) * 4096 for word in pages.read().split()[:2])
                return blocks, resident, mapped

            blocks, resident, mapped = after(2000)
            more_blocks, more_resident, _ = after(20000)
            self.assertEqual(blocks, more_blocks)
            if mapped < 1 << 40:  # sanitizers, which map so much, keep what was freed
                self.assertLess(more_resident - resident, 2 << 20)

    def test_nobody_is_refused_while_there_is_room(self):
        """Clients that arrive while others are being accepted."""
        with Service() as service:
            def come_and_go():
                for _ in range(300):
                    with service.connect() as client:
                        client.sendall(ONE_HEAP)
                        self.assertIn(b"200 OK", read_all(client))

            with together(*[come_and_go] * 4):
                pass
            self.assertEqual(service.figures()["refused"], 0)

    def test_more_clients_than_descriptors(self):
        with Service(descriptors=64) as service:
            with crowd(service, 100, ONE_HEAP) as clients:
                self.assertEqual({read_all(client)[9:12] for client in clients}, {b"200", b"503"})
            self.assertEqual(service.status("/heap"), "200")
            self.assertIn("heap: 0 live blocks", service.stop()[0])

    def test_clients_that_are_gone_hold_no_descriptor(self):
        """They end their side and break off while their answers are being made."""
        with Service(descriptors=64) as service:
            for _ in range(3):
                with crowd(service, 40, request("/slow?ms=60000")) as clients:
                    for client in clients:
                        client.shutdown(socket.SHUT_WR)
                    service.status_when(lambda status: status["requests"] >= 40)
                    for client in clients:
                        client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
                service.status_when(lambda status: status["open"] == 1)
            self.assertIn("heap: 0 live blocks", service.stop()[0])

    def test_ends_at_once_with_clients_waiting(self):
        for number in (signal.SIGINT, signal.SIGTERM):
            with Service(number=number) as service, crowd(service, 10, request("/slow?ms=60000")):
                service.status_when(lambda status: status["open"] == 11)
                output, seconds = service.stop()
                self.assertEqual(service.process.returncode, 0, output)
                self.assertIn("heap: 0 live blocks", output)
                self.assertLess(seconds, 10)

    def test_addresses(self):
        try:
            with socket.create_server(("::1", 0), family=socket.AF_INET6) as server:
                free_port = server.getsockname()[1]
        except OSError:
            self.skipTest("no IPv6 here")
        with Service("[::1]:0") as service:
            with service.connect("::1") as client:
                client.sendall(ONE_HEAP)
                self.assertIn(b"200 OK", read_all(client))
        with Service(f"[::1]:{free_port}", "0") as service:
            self.assertEqual(service.port, free_port)
        for arguments, code, message in (
            (("256.1.1.1", "0"), 1, "cannot listen"),
            (("127.0.0.1", "65536"), 2, "usage"),
            (("127.0.0.1", "8080x"), 2, "usage"),
            (("127.0.0.1", ""), 2, "usage"),
            (("--help",), 0, "usage"),
            (("192.0.2.1", "0"), 1, "an address of this machine"),
        ):
            ended, output = run_to_its_end(*arguments)
            self.assertEqual(ended, code, arguments)
            self.assertIn(message, output)

    def test_it_is_open_to_others_only_when_asked(self):
        for arguments, url, everybody in (
            (("localhost", "0"), "http://localhost:", False),
            (("127.0.0.2", "0"), "http://127.0.0.2:", False),
            (("0.0.0.0", "0"), "http://localhost:", True),
        ):
            with Service(*arguments) as service:
                self.assertIn(url, service.greeting)
                # Loop-back addresses that it was not given stand for the addresses of the other machines.
                with socket.socket() as stranger:
                    self.assertEqual(stranger.connect_ex(("127.0.0.3", service.port)) == 0, everybody, arguments)
                if everybody or arguments[0] == "localhost":
                    self.assertEqual(service.status("/heap"), "200")

    def test_a_port_in_use_is_said(self):
        with Service() as service:
            code, output = run_to_its_end("localhost", str(service.port))
            self.assertEqual(code, 1)
            self.assertRegex(output, f"port {service.port}: Address (already )?in use")
            self.assertIn("another port: localhost ", output)


class SilentNames(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("SILENT_NAMES"), "nothing makes names hang here")
    def test_names_of_one_client_hold_up_no_other(self):
        with Service(preloaded=os.environ["SILENT_NAMES"]) as service:
            names = lambda number: request(f"/lookup?name=n{number}.silent", "Connection: close")
            with crowd(service, 64, names) as clients:
                service.status_when(lambda status: status["requests"] > 64)
                with socket.create_connection(("127.0.0.1", service.port), timeout=8, source_address=("127.0.0.2", 0)) as other:
                    other.sendall(request("/lookup?name=localhost", "Connection: close"))
                    self.assertIn(b"127.0.0.1", read_all(other))
                self.assertEqual({read_all(client)[9:12] for client in clients}, {b"503", b"504"})


class Login(unittest.TestCase):
    PATHS = ("/", "/status.json", "/screen.png", "/echo", "/nothing", "/slow?ms=1")

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.file = os.path.join(folder.name, "passwords")
        self.write("ann", "bob")

    def write(self, *names):
        digest = lambda kind, name: hashlib.new(kind, f"{name}:ombrel:secret of {name}".encode()).hexdigest()
        with open(self.file, "w", encoding="utf-8") as file:
            for name in names:
                file.write(f"{name}:$digest$ombrel${digest('md5', name)}${digest('sha256', name)}\n")
        os.chmod(self.file, 0o600)

    def serve(self):
        return Service("--user", "ann", "--password-file", self.file, "127.0.0.1", "0", number=signal.SIGINT)

    def test_digest(self):
        with self.serve() as service:
            for path in self.PATHS:
                self.assertEqual(service.status(path), "401", path)
            for expected, *options in (
                ("200", "--digest", "-u", "ann:secret of ann"),
                ("401", "--digest", "-u", "ann:secret of bob"),
                ("401", "--digest", "-u", "bob:secret of bob"),
                ("401", "--basic", "-u", "ann:secret of ann"),
                ("400", "-H", "Authorization: Basic YQ==", "-H", "Authorization: Basic YQ=="),
            ):
                self.assertEqual(service.status("/status.json", *options), expected, options)
            for data in ("x", "x" * 100000):
                echoed = service.curl("/echo", "--digest", "-u", "ann:secret of ann", "-d", data)
                self.assertEqual(echoed.decode(), data)
            self.assertIn("heap: 0 live blocks", service.stop()[0])

    @unittest.skipUnless(CHROMIUM, "no Chromium is installed: it does not log in")
    def test_in_a_browser(self):
        with self.serve() as service, tempfile.TemporaryDirectory() as folder:
            for password, shows in (("secret%20of%20ann", True), ("wrong", False)):
                command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                           f"--user-data-dir={folder}/{password}", "--dump-dom",
                           f"http://ann:{password}@127.0.0.1:{service.port}/heap"]
                try:
                    page = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=100,
                                          check=True).stdout
                except (subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
                    self.skipTest(f"Chromium does not work here: {error}")
                self.assertEqual(b"live blocks" in page, shows, page[:300])

    def test_calls_that_make_no_sense(self):
        strong = "ann:$pbkdf2-sha256$1$c2FsdA$Eg.2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs"
        for expected, code, lines, *arguments in (
            ("go together", 2, None, "--user", "ann"), ("go together", 2, None, "-P", self.file),
            ("not in it", 1, None, "-u", "eve", "-P", self.file), ("No such file", 1, None, "-u", "ann", "-P", self.file + "x"),
            ("line 2", 1, "# names\nann", "-u", "ann", "-P", self.file), ("Digest", 1, strong, "-u", "ann", "-P", self.file),
        ):
            if lines is not None:
                with open(self.file, "w", encoding="utf-8") as file:
                    file.write(lines)
            ended, output = run_to_its_end(*arguments, "127.0.0.1", "0")
            self.assertEqual(ended, code, arguments)
            self.assertIn(expected, output)


if __name__ == "__main__":
    SERVICE = sys.argv.pop(1)
    unittest.main(verbosity=2)
