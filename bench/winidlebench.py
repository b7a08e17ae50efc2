#!/usr/bin/python3
"""How often a quiet Windows terminal wakes: qbxterm.exe under Wine, called
(--line=tcp:127.0.0.1:PORT --telnet --console=none) to a BBS of this script
that sends one screen and then nothing.  Over SECONDS it counts the idle
waits that slept (the WSAPoll calls that returned, from Wine's winsock
trace) and reads, from Linux, the CPU time of the terminal's Wine process
and its voluntary context switches (every thread's; Wine adds its own
server round trips to these).  The figures are Wine's, an indication of
what Windows would do, not a measurement of Windows itself.

    bench/winidlebench.py --exe OUTDIR/qbxterm.exe [--seconds 20]

WINEPREFIX is taken from the environment (tools/cross/wine-run.sh --start
keeps a wineserver up, so the start-up is not counted).
"""
import argparse
import glob
import os
import socket
import subprocess
import tempfile
import time


def counters(pid):
    """CPU seconds and voluntary context switches of a process, all threads."""
    tick = os.sysconf('SC_CLK_TCK')
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / tick
    switches = 0
    for status in glob.glob(f'/proc/{pid}/task/*/status'):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith('voluntary_ctxt_switches:'):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return cpu, switches


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--exe', required=True)
    ap.add_argument('--seconds', type=float, default=20)
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    with tempfile.TemporaryDirectory() as home:
        for f in glob.glob(os.path.join(os.path.dirname(exe), '*.BIT')) + \
                glob.glob(os.path.join(os.path.dirname(exe), 'SVGA256.BGI')):
            os.symlink(f, os.path.join(home, os.path.basename(f)))
        trace = open(os.path.join(home, 'trace.txt'), 'w+')
        env = dict(os.environ, WINEDEBUG='trace+winsock')
        term = subprocess.Popen(['wine', exe, '--console=none', f'--line=tcp:127.0.0.1:{port}', '--telnet'],
                                cwd=home, stdout=subprocess.DEVNULL, stderr=trace, env=env)

        def polls():
            with open(trace.name) as f:
                return sum(1 for line in f if 'WSAPoll status' in line)
        listener.settimeout(60)
        peer, _ = listener.accept()
        peer.sendall(b'\x1b[2J\x1b[1;1HA quiet BBS: nothing more comes.\r\n')
        time.sleep(3)  # the telnet negotiation and the first screen settle
        # Wine runs the program in the process it started (wine64-preloader execs into it).
        cpu0, sw0 = counters(term.pid)
        p0 = polls()
        t0 = time.monotonic()
        time.sleep(args.seconds)
        cpu1, sw1 = counters(term.pid)
        p1 = polls()
        secs = time.monotonic() - t0
        peer.close()
        try:
            term.wait(30)
        except subprocess.TimeoutExpired:
            term.kill()
        print(f'qbxterm.exe under Wine, idle {secs:.1f} s: {(p1 - p0) / secs:.2f} waits/s that slept, '
              f'CPU {100 * (cpu1 - cpu0) / secs:.3f} %, {(sw1 - sw0) / secs:.1f} context switches/s')


if __name__ == '__main__':
    main()
