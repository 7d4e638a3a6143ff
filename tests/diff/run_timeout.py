#!/usr/bin/env python3
"""difftest's runner on a timeout: the command is a shell that starts a
program and waits for it; both must be gone when run() returns, and run()
must return at the timeout (the program holds the output pipes open)."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import difftest  # noqa: E402


def alive(pid):
    """True while pid runs (a zombie left for init to reap has ended)."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except FileNotFoundError:
        return False


def main():
    with tempfile.TemporaryDirectory() as work:
        pids = os.path.join(work, 'pids')
        start = time.monotonic()
        status, _, _ = difftest.run(['sh', '-c', 'sleep 300 & echo $$ $! > pids; wait'], work, 1)
        took = time.monotonic() - start
        with open(pids) as f:
            shell, program = (int(p) for p in f.read().split())
        failures = []
        if status is not None:
            failures.append('status %r, not a timeout' % status)
        if took > 20:
            failures.append('run() returned after %.0f s, not at the timeout' % took)
        for what, pid in (('shell', shell), ('program it started', program)):
            deadline = time.monotonic() + 5
            while alive(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if alive(pid):
                failures.append('the %s (%d) still runs' % (what, pid))
        for f in failures:
            print('run_timeout: ' + f)
        return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
