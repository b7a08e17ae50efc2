#!/usr/bin/python3
"""The web page's tests: qbxterm.html in headless Chromium (through selenium
and ChromeDriver), served from 127.0.0.1, calling a BBS through websockify.

    tests/web/webtest.py --page DIR [--door QBX93] [--term QBXTERM] [-k NAME]

DIR holds the page built with the test hooks (tools/cross-build.sh web DIR
with QBX_TEST_HOOKS=ON); QBX93 and QBXTERM are the Linux programs (the door
for the whole visit, the terminal for the snapshot compared with the page's
canvas); tests that need one skip without it.  Every game takes a fixed seed.
"""
import argparse
import functools
import http.server
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

ARGS = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIMIT = 60  # seconds: the longest any one wait of a test may take


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port, proc=None, limit=20):
    end = time.time() + limit
    while time.time() < end:
        if proc is not None and proc.poll() is not None:
            raise AssertionError('the server ended before it listened (exit %s)' % proc.returncode)
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise AssertionError('nothing listens on port %d' % port)


class PageServer:
    """The page's folder over http on 127.0.0.1."""

    def __init__(self, folder):
        handler = functools.partial(Quiet, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Gateway:
    """websockify on a port of its own in front of a telnet port."""

    def __init__(self, target_port, log):
        self.port = free_port()
        self.proc = subprocess.Popen(['websockify', '127.0.0.1:%d' % self.port, '127.0.0.1:%d' % target_port],
                                     stdout=log, stderr=subprocess.STDOUT)
        wait_port(self.port, self.proc)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    opts = webdriver.ChromeOptions()
    opts.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for a in ('--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile):
        opts.add_argument(a)
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        opts.add_argument('--no-sandbox')  # Chromium will not start as root without it
    opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'), options=opts)


def wait_for(what, check, limit=LIMIT, every=0.05):
    end = time.time() + limit
    while True:
        v = check()
        if v:
            return v
        if time.time() > end:
            raise AssertionError('waited %d s for %s' % (limit, what))
        time.sleep(every)


def png_pixels(path):
    """The 0xRRGGBB pixels of an 8-bit RGB or RGBA PNG (what <snap> writes): width, height, rows."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path + ' is not a PNG'
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour in (2, 6), 'an 8-bit RGB(A) PNG'
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([(line[i] << 16) | (line[i + 1] << 8) | line[i + 2] for i in range(0, stride, bpp)])
        prev = line
    return width, height, rows


class PageTest(unittest.TestCase):
    """A browser with a profile of its own per test, the page served."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='qbxweb-')
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.log = open(os.path.join(self.tmp, 'servers.log'), 'w')
        self.addCleanup(self.log.close)
        self.server = PageServer(ARGS.page)
        self.addCleanup(self.server.close)
        self.driver = browser(os.path.join(self.tmp, 'profile'))
        self.addCleanup(self.driver.quit)

    def url(self, line, seed=7, keys=None):
        q = {'line': line, 'seed': str(seed)}
        if keys is not None:
            q['keys'] = keys
        return 'http://127.0.0.1:%d/qbxterm.html?%s' % (self.server.port, urllib.parse.urlencode(q))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def exited(self):
        return self.js('return window.Module && Module.qbx ? Module.qbx.exited : null')

    def wait_exit(self, limit=LIMIT):
        """The program's exit code, once it ended and the page saved its files in IndexedDB."""
        wait_for('the page\'s program to end', lambda: self.exited() is not None, limit)
        wait_for('the page to save its files', lambda: self.js('return Module.qbx.saved'), limit)
        return self.exited()

    def console_log(self):
        """What the program wrote to its console (the test build's --console-log), as CP437 text."""
        b = self.js("try { return Array.from(FS.readFile('/tmp/console.log')); } catch (e) { return []; }")
        return bytes(b).decode('cp437')

    def browser_log(self):
        try:
            return '\n'.join(e['message'] for e in self.driver.get_log('browser'))
        except Exception:  # a driver without logs
            return ''

    def notice(self):
        return self.js("return document.getElementById('notice').textContent")


class ScriptedBbs:
    """A telnet BBS on 127.0.0.1 that runs script(conn) for one caller."""

    def __init__(self, script):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.error = None
        self.result = None
        self.thread = threading.Thread(target=self.run, args=(script,), daemon=True)
        self.thread.start()

    def run(self, script):
        try:
            conn, _ = self.sock.accept()
            conn.settimeout(LIMIT)
            with conn:
                self.result = script(TelnetPeer(conn))
        except Exception as e:  # reported by the test
            self.error = e

    def join(self):
        self.thread.join(LIMIT)
        self.sock.close()
        if self.error:
            raise self.error
        return self.result


class TelnetPeer:
    """The BBS's side of a telnet connection: data in and out, negotiation dropped."""

    IAC, SB, SE = 255, 250, 240

    def __init__(self, conn):
        self.conn = conn
        self.data = bytearray()
        self.raw = bytearray()
        self.state = 0

    def send(self, b):
        self.conn.sendall(b.replace(b'\xff', b'\xff\xff'))

    def read_until(self, pattern):
        rx = re.compile(pattern)
        while True:
            m = rx.search(self.data)
            if m:
                return m
            chunk = self.conn.recv(4096)
            if not chunk:
                raise AssertionError('the terminal hung up; it sent %r' % bytes(self.data))
            self.raw += chunk
            for c in chunk:
                self.feed(c)

    def feed(self, c):
        if self.state == 0:
            if c == self.IAC:
                self.state = 1
            else:
                self.data.append(c)
        elif self.state == 1:  # after IAC
            if c == self.IAC:
                self.data.append(c)
                self.state = 0
            elif c == self.SB:
                self.state = 3
            elif c in (251, 252, 253, 254):
                self.state = 2
            else:
                self.state = 0
        elif self.state == 2:  # the option of WILL/WONT/DO/DONT
            self.state = 0
        elif self.state == 3:  # inside a subnegotiation
            if c == self.IAC:
                self.state = 4
        elif self.state == 4:
            self.state = 0 if c == self.SE else 3


class ScriptedBbsTest(PageTest):
    def test_cursor_report_is_answered_through_the_websocket(self):
        def script(peer):
            peer.send(b'Welcome to the scripted BBS\r\n\x1b[5;12H\x1b[6n')
            m = peer.read_until(rb'\x1b\[(\d+);(\d+)R')
            peer.send(b'\r\nAll 256 bytes: ' + bytes(range(256)) + b'\r\nbye\r\n')
            return m.group(1), m.group(2)
        bbs = ScriptedBbs(script)
        gw = Gateway(bbs.port, self.log)
        self.addCleanup(gw.close)
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port, keys='<until bye>'))
        self.assertEqual(bbs.join(), (b'5', b'12'), 'the cursor report names the cursor\'s cell')
        self.assertEqual(self.wait_exit(), 0, self.browser_log())
        log = self.console_log()
        self.assertIn('Welcome to the scripted BBS', log)
        self.assertIn('bye', log)


# Right, down, left, up, right again, then quit: whatever walls the seeded maze
# has, the caller moves, and the door saves where he ended.
GAME_KEYS = '<until Starting the game><wait 300>6<wait 100>2<wait 100>4<wait 100>8<wait 100>6<wait 100>q'
DORINFO = ('The Cheese Cellar BBS\r\nDORAM\r\nKELVE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nJOHN\r\nSMITH\r\n'
           'Springfield, IL\r\n1\r\n100\r\n45\r\n-1\r\n')


class Door:
    """The built door in a game directory of its own, for one caller by telnet on 127.0.0.1."""

    def __init__(self, bbsdir, log):
        self.dir = bbsdir
        self.port = free_port()
        self.proc = subprocess.Popen([ARGS.door, '--console=none', '--console-log=door.log', '--seed=11',
                                      '--line=listen:%d' % self.port, '--telnet', '/N1'],
                                     cwd=bbsdir, stdout=log, stderr=subprocess.STDOUT)
        wait_port_listening(self.port, self.proc)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def wait(self):
        try:
            return self.proc.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError('the door did not end within %d s' % LIMIT)


def wait_port_listening(port, proc, limit=20):
    """Waits until port listens on 127.0.0.1 without connecting (the door takes one connection)."""
    end = time.time() + limit
    want = ':%04X' % port
    while time.time() < end:
        if proc.poll() is not None:
            raise AssertionError('the door ended before it listened (exit %s)' % proc.returncode)
        with open('/proc/net/tcp') as f:
            if any(l.split()[1].endswith(want) and l.split()[3] == '0A' for l in f.readlines()[1:]):
                return
        time.sleep(0.05)
    raise AssertionError('the door does not listen on port %d' % port)


def make_home(path):
    """A directory with the driver file and the sprites of the Linux build (a terminal's)."""
    os.makedirs(path)
    data = os.path.join(os.path.dirname(os.path.abspath(ARGS.door)), 'data')
    for name in os.listdir(data):
        if name.endswith(('.BIT', '.BGI')):
            shutil.copy(os.path.join(data, name), path)


def make_bbs(path):
    """A game directory: the game's files, a configuration and a caller's drop file."""
    make_home(path)
    with open(os.path.join(path, 'QBX93.CTL'), 'w', newline='') as f:
        f.write('BBSTYPE QUICK\r\nBBSNAME The Cheese Cellar BBS\r\n')
    with open(os.path.join(path, 'DORINFO1.DEF'), 'w', newline='') as f:
        f.write(DORINFO)


def status(bbsdir):
    out = subprocess.run([ARGS.door, '--status', '--json'], cwd=bbsdir, capture_output=True, timeout=LIMIT)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def caller(st):
    mine = [s for s in st['slots'] if s['name'] == 'JOHN SMITH']
    assert len(mine) == 1, 'the caller has one slot: %r' % st['slots']
    return mine[0]


class VisitTest(PageTest):
    def setUp(self):
        if not ARGS.door:
            self.skipTest('no --door given')
        super().setUp()

    def visit(self, bbsdir, keys, during=None):
        door = Door(bbsdir, self.log)
        self.addCleanup(door.kill)
        gw = Gateway(door.port, self.log)
        self.addCleanup(gw.close)
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port, seed=7, keys=keys))
        if during:
            during()
        code = self.wait_exit()
        self.assertEqual(door.wait(), 0, self.door_log(bbsdir))
        gw.close()
        self.assertEqual(code, 0, self.console_log() + self.browser_log())
        return self.console_log()

    def door_log(self, bbsdir):
        try:
            with open(os.path.join(bbsdir, 'door.log'), encoding='cp437') as f:
                return f.read()
        except FileNotFoundError:
            return ''


    def test_whole_visit_then_the_maze_from_the_browser_storage(self):
        bbsdir = os.path.join(self.tmp, 'bbs')
        make_bbs(bbsdir)
        self.visit(bbsdir, GAME_KEYS)
        log = self.door_log(bbsdir)
        self.assertIn('Sending Maze to remote!', log)
        moves = positions(log)
        self.assertGreater(len(set(moves)), 1, 'the door saw the caller move:\n' + log)
        first = caller(status(bbsdir))
        self.assertEqual((first['x'], first['y']), moves[-1], 'the door saved where the caller ended')
        # The page kept the maze of this BBS and the caller's map in its storage.
        self.assertEqual(self.js("return FS.stat('/qbxterm/TheXChee.MAZ').size"), 26250)
        self.assertTrue(self.js("return FS.analyzePath('/qbxterm/TheXCheeJOHNSMIT.MAP').exists"))

        # The page loaded again: the maze comes from the browser's storage.
        os.remove(os.path.join(bbsdir, 'door.log'))
        self.visit(bbsdir, GAME_KEYS)
        log = self.door_log(bbsdir)
        self.assertIn('Remote says it has maze for this bbs!', log)
        self.assertNotIn('Sending Maze to remote!', log)
        self.assertIn('Using the maze on file for this BBS', self.console_log())
        moves = positions(log)
        self.assertEqual(moves[0], (first['x'], first['y']), 'the second visit starts where the first ended')
        self.assertGreater(len(set(moves)), 1, log)
        second = caller(status(bbsdir))
        self.assertEqual((second['x'], second['y']), moves[-1])


    def test_a_hang_up_in_game_mode_unwinds_and_saves_the_map(self):
        bbsdir = os.path.join(self.tmp, 'bbs')
        make_bbs(bbsdir)
        door = Door(bbsdir, self.log)
        self.addCleanup(door.kill)
        gw = Gateway(door.port, self.log)
        self.addCleanup(gw.close)
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port, keys='<until Starting the game>'))
        wait_for('game mode', lambda: 'Player is at:' in self.door_log(bbsdir))
        # The BBS ends the call while the game waits for a key: the terminal
        # halts from inside that wait, and the halt unwinds through every
        # wait that slept, with the game's exit work done on the way.
        door.proc.terminate()
        self.assertEqual(self.wait_exit(20), 0, self.browser_log())
        self.assertIn('The BBS hung up', self.console_log())
        self.assertNotIn('Aborted', self.browser_log())
        self.assertTrue(self.js("return FS.analyzePath('/qbxterm/TheXCheeJOHNSMIT.MAP').exists"),
                        'the game\'s map was saved on the way out')


    def test_alt_x_in_game_mode_leaves_at_once(self):
        bbsdir = os.path.join(self.tmp, 'bbs')
        make_bbs(bbsdir)
        door = Door(bbsdir, self.log)
        self.addCleanup(door.kill)
        gw = Gateway(door.port, self.log)
        self.addCleanup(gw.close)
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port, keys='<until Starting the game><Alt-X>'))
        # The key ends the game from inside the game's key wait: the halt
        # unwinds through the waits that slept, the map is saved on the way.
        self.assertEqual(self.wait_exit(20), 0, self.browser_log())
        self.assertNotIn('Aborted', self.browser_log())
        self.assertTrue(self.js("return FS.analyzePath('/qbxterm/TheXCheeJOHNSMIT.MAP').exists"),
                        'the game\'s map was saved on the way out')
        # The door saw the line drop in the exchange (its exit code 232, as
        # with the Linux terminal) and kept what was played.
        self.assertEqual(door.wait(), 232)
        self.assertEqual(caller(status(bbsdir))['name'], 'JOHN SMITH')


    def test_game_framebuffer_matches_the_linux_terminals_snapshot(self):
        if not ARGS.term:
            self.skipTest('no --term given')
        # The snapshot is taken once the game has come back for the key
        # after the move: the x, which play ignores, is read only at the
        # game's next key wait, after the move's exchange with the door, and
        # the snapshot at the wait after the x's own turn, which has no
        # exchange.  (A wait for a time would start inside the move's
        # exchange, at the first wait after the 2 was read, and under load
        # end before the door's answer, with the turn half drawn.)
        keys = '<until Starting the game>2x<snap %s>q'
        # The Linux terminal: a snapshot of its game screen, unscaled.
        linux = os.path.join(self.tmp, 'linux')
        make_bbs(linux)
        home = os.path.join(self.tmp, 'home')
        make_home(home)
        with open(os.path.join(home, 'keys.txt'), 'w') as f:
            f.write(keys % 'game.png')
        door = Door(linux, self.log)
        self.addCleanup(door.kill)
        term = subprocess.run([ARGS.term, '--console=none', '--keys=keys.txt', '--seed=7', '--maze-cache', '--telnet',
                               '--line=tcp:127.0.0.1:%d' % door.port], cwd=home, capture_output=True, timeout=LIMIT)
        self.assertEqual(term.returncode, 0, term.stderr)
        self.assertEqual(door.wait(), 0)
        # The page, the same keys against the same game, but the q typed on
        # the page once the test has read the canvas after the snapshot.
        web = os.path.join(self.tmp, 'web')
        make_bbs(web)
        seen = {}

        def read_canvas():
            wait_for('the snapshot', lambda: self.js("return typeof FS !== 'undefined' && FS.analyzePath('/tmp/game.png').exists"))
            seen['canvas'] = self.js("""const c = document.getElementById('screen');
                const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, rows = [];
                for (let y = 0; y < c.height; y++) {
                  const row = [];
                  for (let x = 0; x < c.width; x++) { const i = 4 * (y * c.width + x); row.push(d[i] << 16 | d[i + 1] << 8 | d[i + 2]); }
                  rows.push(row);
                }
                return [c.width, c.height, rows];""")
            seen['png'] = bytes(self.js("return Array.from(FS.readFile('/tmp/game.png'))"))
            self.js("Module.qbx.input.push([1, 113, 0]); Module.qbx.notify();")  # q
        self.visit(web, keys.replace('q', '<wait 60000>') % '/tmp/game.png', during=read_canvas)
        self.assertEqual(positions(self.door_log(web)), positions(self.door_log(linux)), 'the same game on both')
        width, height, rows = png_pixels(os.path.join(home, 'game.png'))
        self.assertEqual((width, height), (320, 200), 'graphics mode, unscaled')
        webpng = os.path.join(self.tmp, 'web.png')
        with open(webpng, 'wb') as f:
            f.write(seen['png'])
        self.assertEqual(png_pixels(webpng), (width, height, rows), 'the page rendered the frame the Linux terminal did')
        self.assertEqual(tuple(seen['canvas']), (width, height, rows), 'the canvas shows that frame, unscaled')


def positions(doorlog):
    """The caller's positions as the door's status lines showed them, in order."""
    return [(int(x), int(y)) for x, y in re.findall(r'Player is at: (\d+) (\d+)', doorlog)]


class KeysTest(PageTest):
    def bbs_echoing(self):
        """A BBS that echoes what is typed, one line, and hangs up when told."""
        def script(peer):
            peer.send(b'Type a line:\r\n')
            m = peer.read_until(rb'([^\r]*)\r')
            peer.send(b'You typed ' + m.group(1) + b'\r\n')
            return m.group(1)
        bbs = ScriptedBbs(script)
        gw = Gateway(bbs.port, self.log)
        self.addCleanup(gw.close)
        return bbs, gw

    def test_keys_typed_on_the_page_reach_the_bbs(self):
        from selenium.webdriver.common.keys import Keys
        bbs, gw = self.bbs_echoing()
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port))
        wait_for('the BBS', lambda: 'Type a line:' in self.console_log())
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys('cheese 42 ' + Keys.BACKSPACE + '\u00e9' + Keys.ARROW_UP + Keys.TAB
                                            + Keys.ENTER).perform()
        self.assertEqual(bbs.join(), b'cheese 42 \x08\x82\x1b[A\t',
                         'typed keys as PC keys (é is 82h in CP437, the arrow as the ANSI sequence)')

    def test_alt_x_on_the_keyboard_leaves_the_terminal(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        bbs, gw = self.bbs_echoing()
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port))
        wait_for('the BBS', lambda: 'Type a line:' in self.console_log())
        ActionChains(self.driver).key_down(Keys.ALT).send_keys('x').key_up(Keys.ALT).perform()
        self.assertEqual(self.wait_exit(20), 0)

    def test_the_bar_leaves_the_terminal(self):
        bbs, gw = self.bbs_echoing()
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port))
        wait_for('the BBS', lambda: 'Type a line:' in self.console_log())
        self.driver.find_element('css selector', '#bar button[data-alt="X"]').click()
        self.assertEqual(self.wait_exit(20), 0, 'Leave on the bar is Alt-X')


class CallAgainTest(PageTest):
    def test_hang_up_then_call_again_opens_a_new_websocket(self):
        calls = []
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(('127.0.0.1', 0))
        sock.listen(2)
        self.addCleanup(sock.close)

        def serve():
            for n in (1, 2):
                conn, _ = sock.accept()
                conn.settimeout(LIMIT)
                with conn:
                    peer = TelnetPeer(conn)
                    peer.send(b'Call %d\r\n' % n)
                    calls.append(n)
                    try:
                        peer.read_until(rb'next' if n == 1 else rb'done')
                    except (AssertionError, OSError):
                        pass  # the first call ends by the terminal's hang-up
        t = threading.Thread(target=serve, daemon=True)
        t.start()
        gw = Gateway(sock.getsockname()[1], self.log)
        self.addCleanup(gw.close)
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port,
                                 keys='<until Call 1><Alt-H><Alt-R><until Call 2>done<Alt-X>'))
        self.assertEqual(self.wait_exit(), 0, self.console_log())
        t.join(LIMIT)
        self.assertEqual(calls, [1, 2], 'the BBS was called twice:\n' + self.console_log())


class TransferTest(PageTest):
    def test_a_zmodem_offer_is_refused_with_a_sentence_saying_so(self):
        def script(peer):
            peer.send(b'Sending by ZMODEM\r\n**\x18B00000000000000\r\x8a\x11')
            peer.read_until(rb'done')
            peer.send(b'bye\r\n')
        bbs = ScriptedBbs(script)
        gw = Gateway(bbs.port, self.log)
        self.addCleanup(gw.close)
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port, keys='<until is not in the web page>done<until bye>'))
        bbs.join()
        self.assertEqual(self.wait_exit(), 0)
        self.assertIn('ZMODEM (rz) is not in the web page: use QBX-TERM for Linux for transfers.', self.console_log())
        self.assertNotIn('lrzsz', self.console_log())


class CaptureTest(PageTest):
    def test_a_capture_is_offered_as_a_download_when_it_ends(self):
        downloads = os.path.join(self.tmp, 'downloads')
        os.makedirs(downloads)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})

        def script(peer):
            peer.send(b'Before\r\n')
            peer.read_until(rb'go')
            peer.send(b'\x1b[1;33mCaptured \xdb\xdb\r\n')
            peer.read_until(rb'stop')
            peer.send(b'bye\r\n')
        bbs = ScriptedBbs(script)
        gw = Gateway(bbs.port, self.log)
        self.addCleanup(gw.close)
        self.driver.get(self.url('ws://127.0.0.1:%d/' % gw.port,
                                 keys='<until Before><Alt-C>go<until Captured><Alt-C>stop<until bye>'))
        bbs.join()
        self.assertEqual(self.wait_exit(), 0, self.browser_log())
        got = wait_for('the download', lambda: [n for n in os.listdir(downloads) if n.endswith('.ans')])
        self.assertEqual(len(got), 1, got)
        self.assertRegex(got[0], r'^capture-127X0X0X1-\d{8}-\d{6}\.ans$')
        with open(os.path.join(downloads, got[0]), 'rb') as f:
            self.assertIn(b'\x1b[1;33mCaptured \xdb\xdb', f.read())


class StorageOwnerTest(PageTest):
    def test_a_second_tab_is_told_the_terminal_is_open_in_another(self):
        go = threading.Event()

        def script(peer):
            peer.send(b'First tab here\r\n')
            go.wait(LIMIT)
            peer.send(b'bye\r\n')
        bbs = ScriptedBbs(script)
        gw = Gateway(bbs.port, self.log)
        self.addCleanup(gw.close)
        url = self.url('ws://127.0.0.1:%d/' % gw.port, keys='<until bye>')
        self.driver.get(url)
        wait_for('the first tab to show the BBS', lambda: 'First tab here' in self.console_log())
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window('tab')
        self.driver.get(url)
        wait_for('the second tab\'s notice', lambda: 'open in another tab' in self.notice())
        self.assertFalse(self.js('return !!window.Module && !!Module.qbx && Module.qbx.frames > 0'),
                         'the second tab did not start the terminal')
        self.driver.close()
        self.driver.switch_to.window(first)
        go.set()
        bbs.join()
        self.assertEqual(self.wait_exit(), 0)


class AddressTest(PageTest):
    def test_without_a_line_the_page_asks_and_lists_the_calls_made(self):
        base = 'http://127.0.0.1:%d/qbxterm.html' % self.server.port
        self.driver.get(base)
        self.assertTrue(self.js("return !document.getElementById('ask').hidden"))
        self.js("localStorage.setItem('qbxterm.calls', JSON.stringify(['ws://127.0.0.1:1/', 'wss://bbs.example.org/ws']))")
        self.driver.get(base)
        links = self.js("return Array.from(document.querySelectorAll('#remembered a')).map(a => a.textContent)")
        self.assertEqual(links, ['ws://127.0.0.1:1/', 'wss://bbs.example.org/ws'])

    def test_an_address_that_is_not_a_websocket_is_refused_with_the_form_to_use(self):
        for bad in ('telnet://bbs.example.org', 'ws://', 'http://127.0.0.1:80/'):
            with self.subTest(line=bad):
                self.driver.get(self.url(bad))
                self.assertIn('ws://HOST:PORT/', self.notice())
                self.assertIsNone(self.exited())

    def test_a_gateway_that_does_not_answer_is_reported(self):
        self.driver.get(self.url('ws://127.0.0.1:%d/' % free_port()))
        self.assertEqual(self.wait_exit(), 2)
        self.assertIn('cannot reach the gateway', self.notice())


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument('--page', required=True, help='the folder of qbxterm.html (built with the test hooks)')
    ap.add_argument('--door', default='', help='the Linux qbx93 (the whole visit)')
    ap.add_argument('--term', default='', help='the Linux qbxterm (the snapshot)')
    ap.add_argument('-k', dest='pattern', action='append', default=[], help='only tests whose name has this')
    ARGS, rest = ap.parse_known_args()
    ARGS.page = os.path.abspath(ARGS.page)
    argv = [sys.argv[0]] + rest + [a for p in ARGS.pattern for a in ('-k', p)]
    unittest.main(argv=argv, verbosity=2)


if __name__ == '__main__':
    main()
