"""What the msphost check scripts share: a list of failures and a way to run msphost."""
import subprocess

errors = []


def expect(cond, what):
    if not cond:
        errors.append(what)
    return cond


def run(msphost, args, env=None):
    p = subprocess.run([msphost] + args, capture_output=True, timeout=300, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
