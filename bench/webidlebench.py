#!/usr/bin/python3
"""How often a quiet page wakes: qbxterm.html (built with the test hooks)
in headless Chromium, called to a scripted BBS that sends one screen and
then nothing.  Counts, over SECONDS, the program's waits that slept and
ended (Module.qbx.sleeps), the frames drawn, and the main thread's busy
time from the DevTools protocol (Performance.getMetrics: TaskDuration).

    bench/webidlebench.py --page DIR [--seconds 20]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
import webtest  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--page', required=True)
    ap.add_argument('--seconds', type=float, default=20)
    args = ap.parse_args()
    webtest.ARGS = argparse.Namespace(page=os.path.abspath(args.page), door='', term='')
    done = __import__('threading').Event()

    def script(peer):
        peer.send(b'\x1b[2J\x1b[1;1HA quiet BBS: nothing more comes.\r\n')
        done.wait(args.seconds + 60)

    t = webtest.PageTest('run')
    t.setUp()
    try:
        bbs = webtest.ScriptedBbs(script)
        gw = webtest.Gateway(bbs.port, t.log)
        t.driver.get(t.url('ws://127.0.0.1:%d/' % gw.port, keys=''))
        webtest.wait_for('the screen', lambda: 'nothing more comes' in t.console_log())
        time.sleep(2)  # the start's own work done
        t.driver.execute_cdp_cmd('Performance.enable', {})

        def sample():
            m = {x['name']: x['value'] for x in t.driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
            q = t.js('return [Module.qbx.sleeps, Module.qbx.frames]')
            return time.time(), q[0], q[1], m.get('TaskDuration', 0.0)
        a = sample()
        time.sleep(args.seconds)
        b = sample()
        secs = b[0] - a[0]
        print('quiet page over %.1f s: %.2f wake-ups/s, %.2f frames/s, main thread busy %.3f %% of the time'
              % (secs, (b[1] - a[1]) / secs, (b[2] - a[2]) / secs, 100 * (b[3] - a[3]) / secs))
        done.set()
        gw.close()
    finally:
        t.doCleanups()


if __name__ == '__main__':
    main()
