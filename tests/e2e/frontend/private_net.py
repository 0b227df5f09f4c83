"""Moves the test process into a private network and mount namespace.

Inside, only loopback exists: nothing the program tries can leave the machine, fixed ports are free,
and a hosts file of the test's own stands over the system's, so real host names resolve to loopback
without any hook in the program. Every process the test starts afterwards (Xvfb, WebKitWebDriver,
the program, curl, local servers) inherits the namespaces.
"""
import ctypes
import os
import subprocess
import tempfile

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000

_entered = False
_hosts_bound = False
_hosts = {"localhost": "127.0.0.1"}


class NamespaceUnavailable(Exception):
    pass


def _run(*command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=10)
    if result.returncode != 0:
        raise NamespaceUnavailable(f"{' '.join(command)}: {result.stderr.strip()}")


def enter_private_network(hosts=None):
    """Enters the namespaces once per process (before any thread starts) and binds a hosts file that
    maps the given names, plus localhost, to their addresses."""
    global _entered, _hosts_bound
    if not _entered:
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS | CLONE_NEWNET) != 0:
            raise NamespaceUnavailable(f"unshare: {os.strerror(ctypes.get_errno())} (needs root)")
        _entered = True
        # Mounts made from here on stay in this namespace.
        _run("mount", "--make-rprivate", "/")
        _run("ip", "link", "set", "lo", "up")
    _hosts.update(hosts or {})
    text = "".join(f"{address}\t{name}\n" for name, address in _hosts.items()) + "::1\tip6-localhost\n"
    if _hosts_bound:
        # /etc/hosts is already our own file (its name is gone): a second bind over it cannot be made.
        with open("/etc/hosts", "w") as out:
            out.write(text)
        return
    handle, path = tempfile.mkstemp(prefix="tessavo-e2e-hosts-")
    with os.fdopen(handle, "w") as out:
        out.write(text)
    os.chmod(path, 0o644)
    try:
        _run("mount", "--bind", path, "/etc/hosts")
        _hosts_bound = True
    finally:
        os.unlink(path)  # the bind mount keeps the file's contents


def listening(port):
    """Whether a socket of this network namespace listens on 127.0.0.1:port (read from the kernel's table,
    so no connection reaches a one-client listener)."""
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return any(row[1] == f"0100007F:{port:04X}" and row[3] == "0A" for row in rows)
