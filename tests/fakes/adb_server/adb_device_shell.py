"""The phone's side of a shell command: parses the text as sh would and answers from the device state.

Runs under the server's lock; it only computes output. Following a log is left to the caller, which
gets the tag filter in the outcome.
"""
import re
import time
from dataclasses import dataclass, field

import adb_scenario
from adb_package_dump import package_dump
from adb_scenario import Device, Package
from adb_sh_words import ShellSyntaxError, expand, parse
from apk_manifest import ApkError, manifest_facts

SHELL = "/system/bin/sh"
PROP_VALUE_MAX = 91
NAMESPACES = ("system", "secure", "global")
DEFAULT_SCREENCAP_SIZE = (108, 240)
DEFAULT_MEMINFO_KB = 3_906_252
THREADTIME_TAG = re.compile(r"^\d\d-\d\d \d\d:\d\d:\d\d\.\d+\s+\d+\s+\d+ [VDIWEFSA] (.*?)\s*: ")
BRIEF_TAG = re.compile(r"^[VDIWEFSA]/(.*?)\s*\(\s*\d+\): ")


@dataclass
class LogcatFollow:
    tags: frozenset | None  # None: every line

    def wants(self, line: str) -> bool:
        if self.tags is None:
            return True
        match = THREADTIME_TAG.match(line) or BRIEF_TAG.match(line)
        return match is None or match.group(1) in self.tags


@dataclass
class ShellOutcome:
    output: bytes = b""
    commands: list = field(default_factory=list)  # argv of every command that ran, in order
    follow: LogcatFollow | None = None


@dataclass
class Result:
    status: int = 0
    out: bytes = b""
    err: bytes = b""
    follow: LogcatFollow | None = None


def run(device: Device, text: str) -> ShellOutcome:
    outcome = ShellOutcome()
    try:
        commands = parse(text)
    except ShellSyntaxError as error:
        outcome.output = f"{SHELL}: syntax error: {error}\n".encode()
        return outcome
    env = {"PATH": "/product/bin:/apex/com.android.runtime/bin:/system/bin:/system/xbin:/vendor/bin",
           "HOME": "/", "ANDROID_DATA": "/data"}
    status = 0
    output = bytearray()
    for command in commands:
        if (command.connector == "&&" and status != 0) or (command.connector == "||" and status == 0):
            continue
        argv = [expand(word, env) for word in command.words]
        is_exec = bool(argv) and argv[0] == "exec"
        if is_exec:
            argv = argv[1:]
        outcome.commands.append(argv)
        stdin, result = _input(device, env, command.redirects)
        if result is None:
            result = _run_command(device, env, argv, stdin)
        output += _apply_redirects(device, env, command.redirects, result)
        status = result.status
        if result.follow is not None:
            outcome.follow = result.follow
            break
        if is_exec or (argv and argv[0] == "exit"):
            break
    outcome.output = bytes(output)
    return outcome


def _input(device: Device, env: dict, redirects: list) -> tuple[bytes, Result | None]:
    """The command's standard input from its '<' redirections; a Result when sh cannot open one."""
    stdin = b""
    for redirect in (r for r in redirects if r.fd == 0):
        target = expand(redirect.target, env)
        if target == "/dev/null":
            stdin = b""
        elif target in device.files:
            stdin = device.files[target]
        else:
            return b"", Result(1, err=f"{SHELL}: can't open {target}: No such file or directory\n".encode())
    return stdin, None


def _apply_redirects(device: Device, env: dict, redirects: list, result: Result) -> bytes:
    streams = {1: result.out, 2: result.err}
    for redirect in redirects:
        if redirect.fd not in streams:
            continue
        if redirect.dup_fd is not None:
            continue  # both descriptors already reach the same socket
        target = expand(redirect.target, env)
        if target != "/dev/null":
            previous = device.files.get(target, b"") if redirect.append else b""
            device.files[target] = previous + streams[redirect.fd]
        streams[redirect.fd] = b""
    return streams[1] + streams[2]


def _run_command(device: Device, env: dict, argv: list, stdin: bytes) -> Result:
    if not argv:
        return Result()
    name, args = argv[0], argv[1:]
    if name == "export":
        return _export(env, args)
    if name == "cat" and not args:
        return Result(out=stdin)
    handler = COMMANDS.get(name)
    if handler is None:
        return Result(127, err=f"{SHELL}: {name}: inaccessible or not found\n".encode())
    return handler(device, args)


def _export(env: dict, args: list) -> Result:
    for assignment in args:
        key, _, value = assignment.partition("=")
        env[key] = value
    return Result()


def _text(text: str, status: int = 0) -> Result:
    return Result(status, out=text.encode())


def _error(text: str, status: int = 1) -> Result:
    return Result(status, err=text.encode())


def _getprop(device: Device, args: list) -> Result:
    if not args:
        return _text("".join(f"[{key}]: [{device.props[key]}]\n" for key in sorted(device.props)))
    default = args[1] if len(args) > 1 else ""
    return _text(device.props.get(args[0], default) + "\n")


def _setprop(device: Device, args: list) -> Result:
    if len(args) != 2:
        return _error("usage: setprop NAME VALUE\n\nSets an Android system property.\n")
    key, value = args
    read_only_taken = key.startswith("ro.") and key in device.props
    if read_only_taken or (len(value) > PROP_VALUE_MAX and not key.startswith("ro.")):
        return _error(f"setprop: failed to set property '{key}' to '{value}'.\nSee dmesg for error reason.\n")
    device.props[key] = value
    return Result()


def _cat(device: Device, args: list) -> Result:
    result = Result()
    for path in args:
        if path == "/proc/meminfo":
            result.out += (device.meminfo or adb_scenario.meminfo_text(DEFAULT_MEMINFO_KB)).encode()
        elif path in device.files:
            result.out += device.files[path]
        else:
            result.err += f"cat: {path}: No such file or directory\n".encode()
            result.status = 1
    return result


def _settings(device: Device, args: list) -> Result:
    if len(args) < 2 or args[0] not in ("get", "put", "delete", "list"):
        return _error("Invalid command: " + " ".join(args) + "\n", 255)
    verb, namespace, rest = args[0], args[1], args[2:]
    if namespace not in NAMESPACES:
        return _error(f"Invalid namespace '{namespace}'\n", 255)
    values = device.settings.setdefault(namespace, {})
    if verb == "list":
        return _text("".join(f"{key}={value}\n" for key, value in sorted(values.items())))
    if verb == "get" and len(rest) == 1:
        return _text(values.get(rest[0], "null") + "\n")
    if verb == "put" and len(rest) >= 2:
        values[rest[0]] = rest[1]
        return Result()
    if verb == "delete" and len(rest) == 1:
        return _text(f"Deleted {1 if values.pop(rest[0], None) is not None else 0} rows\n")
    return _error("Bad arguments\n", 255)


def _pm(device: Device, args: list) -> Result:
    if args[:2] == ["list", "packages"]:
        return _list_packages(device, args[2:])
    if len(args) == 2 and args[0] == "path":
        package = device.packages.get(args[1])
        if package is None:
            return Result(1)
        return _text("".join(f"package:{path}\n" for path in package.apk_paths))
    if args and args[0] == "install":
        return _install(device, args[1:])
    if args and args[0] == "uninstall":
        names = [a for a in args[1:] if not a.startswith("-") and not a.isdigit()]
        if len(names) != 1:
            return _error("Error: package name not specified\n")
        return _uninstall(device, names[0])
    if args and args[0] == "resolve-activity":
        return _resolve_activity(device, args[1:])
    return _error(f"Unknown command: {' '.join(args)}\n")


def _list_packages(device: Device, args: list) -> Result:
    flags, name_filter = set(), None
    known = {"-3", "-s", "-f", "-d", "-e", "-i", "-l", "-u", "-U", "--show-versioncode", "--apex-only"}
    skip_next = False
    for arg in args:
        if skip_next:
            skip_next = False
        elif arg == "--user":
            skip_next = True
        elif arg in known:
            flags.add(arg)
        elif arg.startswith("-"):
            return _error(f"Error: Unknown option: {arg}\n", 255)
        else:
            name_filter = arg
    lines = []
    for package in device.packages.values():
        if ("-3" in flags and package.system) or ("-s" in flags and not package.system):
            continue
        if name_filter and name_filter not in package.name:
            continue
        line = "package:"
        if "-f" in flags:
            line += (package.apk_paths[0] if package.apk_paths else "") + "="
        line += package.name
        if "--show-versioncode" in flags:
            line += f" versionCode:{package.version_code}"
        lines.append(line + "\n")
    return _text("".join(lines))


def _uninstall(device: Device, name: str) -> Result:
    answer = device.uninstall_results.get(name)
    if answer is None:
        answer = "Success" if name in device.packages else "Failure [DELETE_FAILED_INTERNAL_ERROR]"
    if answer == "Success":
        package = device.packages.pop(name, None)
        for path in package.apk_paths if package else []:
            device.files.pop(path, None)
    return _text(answer + "\n", 0 if answer == "Success" else 1)


INSTALL_OPTIONS_WITH_VALUE = {"-i", "--user", "--install-location", "-S", "--originating-uri", "--referrer", "-p"}


def _install(device: Device, args: list) -> Result:
    """Installs an APK the device holds (adb pushed it), as the package manager reads it."""
    options, paths = set(), []
    rest = iter(args)
    for arg in rest:
        if arg in INSTALL_OPTIONS_WITH_VALUE:
            next(rest, None)
        elif arg.startswith("-"):
            options.add(arg)
        else:
            paths.append(arg)
    if len(paths) != 1:
        return _error("Error: must either specify a package size or an APK file\n")
    path = paths[0]
    if path not in device.files:
        return _error(f"Error: Unable to open file: {path}\nConsider using a file under /data/local/tmp/\n")
    try:
        facts = manifest_facts(device.files[path])
    except ApkError as error:
        return _text(f"Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse {path}: {error}]\n", 1)
    name, code = facts["package"], facts["versionCode"]
    forced = device.install_results.get(name)
    if forced is not None and forced != "Success":
        return _text(forced + "\n", 1)
    old = device.packages.get(name)
    if old is not None and "-d" not in options and _code(old.version_code) > _code(code):
        return _text("Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code "
                     f"{code} is older than current {old.version_code}]\n", 1)
    for old_path in old.apk_paths if old else []:
        device.files.pop(old_path, None)
    package = Package(name=name, version_code=code, apk_paths=adb_scenario.default_apk_paths(name),
                      version_name=facts["versionName"], min_sdk=facts["minSdk"], target_sdk=facts["targetSdk"],
                      installed=old.installed if old else time.strftime("%Y-%m-%d %H:%M:%S"))
    device.files[package.apk_paths[0]] = device.files[path]
    device.packages[name] = package
    return _text("Success\n")


def _code(version_code: str) -> int:
    return int(version_code) if version_code.isdigit() else 0


def _resolve_activity(device: Device, args: list) -> Result:
    targets = [a for a in args if not a.startswith("-")]
    if not targets:
        return _error("Error: No intent supplied\n")
    name = targets[-1]
    answer = device.resolve_activity.get(name)
    if answer is None:
        answer = f"{name}/.MainActivity" if name in device.packages else "No activity found"
    if "\n" not in answer.rstrip("\n") and "/" in answer:
        # A bare component: print it the way --brief prints a match.
        answer = ("priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=false\n" + answer)
    return _text(answer if answer.endswith("\n") else answer + "\n")


def _cmd(device: Device, args: list) -> Result:
    if not args:
        return _error("cmd: No service specified; use -l to list all services\n", 20)
    if args[0] != "package":
        return _error(f"cmd: Can't find service: {args[0]}\n", 20)
    return _pm(device, args[1:])


def _am(device: Device, args: list) -> Result:
    if args and args[0] == "force-stop":
        return Result()
    if args and args[0] == "broadcast":
        return _broadcast(args[1:])
    if not args or args[0] not in ("start", "start-activity"):
        return _error(f"Error: Unknown command: {args[0] if args else ''}\n", 255)
    component = None
    rest = iter(args[1:])
    for arg in rest:
        if arg == "-n":
            component = next(rest, None)
    if not component or "/" not in component:
        return _error("Error: No intent supplied\n", 255)
    package, _, activity = component.partition("/")
    started = f"Starting: Intent {{ cmp={component} }}\n"
    if package not in device.packages:
        full = package + activity if activity.startswith(".") else activity
        return Result(1, out=started.encode(),
                      err=f"Error type 3\nError: Activity class {{{package}/{full}}} does not exist.\n".encode())
    return _text(started)


def _broadcast(args: list) -> Result:
    """Nothing listens on the fake phone; the broadcast completes as one that no receiver answered."""
    words = {"-a": "act", "-d": "dat"}
    intent, rest = [], iter(args)
    for arg in rest:
        if arg in words:
            intent.append(f"{words[arg]}={next(rest, '')}")
    return _text(f"Broadcasting: Intent {{ {' '.join(intent + ['flg=0x400000'])} }}\nBroadcast completed: result=0\n")


def _screencap(device: Device, args: list) -> Result:
    paths = [a for a in args if not a.startswith("-")]
    if not device.screencap_png:
        device.screencap_png = adb_scenario.png_of_size(*DEFAULT_SCREENCAP_SIZE)
    if not paths:
        return Result(out=device.screencap_png)
    device.files[paths[-1]] = device.screencap_png
    return Result()


def _rm(device: Device, args: list) -> Result:
    options = "".join(a[1:] for a in args if a.startswith("-"))
    result = Result()
    for path in (a for a in args if not a.startswith("-")):
        inside = [p for p in device.files if "r" in options and p.startswith(path.rstrip("/") + "/")]
        if path in device.files or inside:
            device.files.pop(path, None)
            for child in inside:
                del device.files[child]
        elif "f" not in options:
            result.err += f"rm: {path}: No such file or directory\n".encode()
            result.status = 1
    return result


def _dumpsys(device: Device, args: list) -> Result:
    if not args:
        return _text("".join(device.dumpsys.values()))
    # A "package" text in the scenario stands for every question; otherwise each package has its own.
    if args[0] == "package" and "package" not in device.dumpsys and len(args) > 1:
        package = device.packages.get(args[1])
        return _text(package_dump(package) if package else f"Unable to find package: {args[1]}\n")
    if args[0] not in device.dumpsys:
        return _text(f"Can't find service: {args[0]}\n")
    return _text(device.dumpsys[args[0]])


def _logcat(device: Device, args: list) -> Result:
    silent_default, specs, dump = False, [], False
    rest = iter(args)
    for arg in rest:
        if arg == "-c":
            device.logcat_buffer.clear()
            return Result()
        if arg == "-d":
            dump = True
        elif arg == "-s":
            silent_default = True
        elif arg in ("-v", "-b", "-T", "-t", "-e", "--pid", "-m"):
            next(rest, None)
        elif not arg.startswith("-"):
            specs.append(arg)
    tags = frozenset(spec.split(":")[0] for spec in specs if spec.split(":")[0] != "*")
    follow = LogcatFollow(tags if silent_default or "*:S" in specs else None)
    if dump:
        return _text("".join(_line(line) for line in device.logcat_buffer if follow.wants(line)))
    return Result(follow=follow)


def _line(text: str) -> str:
    return text if text.endswith("\n") else text + "\n"


def _stat(device: Device, args: list) -> Result:
    """Only `stat -c %s PATH...`, the size in bytes, which is what readers of APK sizes ask."""
    if len(args) < 3 or args[:2] != ["-c", "%s"]:
        return _error("stat: the fake answers only -c %s\n")
    result = Result()
    for path in args[2:]:
        if path in device.files:
            result.out += f"{len(device.files[path])}\n".encode()
        else:
            result.err += f"stat: '{path}': No such file or directory\n".encode()
            result.status = 1
    return result


def _echo(_device: Device, args: list) -> Result:
    if args[:1] == ["-n"]:
        return _text(" ".join(args[1:]))
    return _text(" ".join(args) + "\n")


COMMANDS = {
    "getprop": _getprop, "setprop": _setprop, "cat": _cat, "settings": _settings, "pm": _pm, "cmd": _cmd,
    "am": _am, "screencap": _screencap, "rm": _rm, "dumpsys": _dumpsys, "logcat": _logcat, "echo": _echo,
    "stat": _stat,
    # Folders exist through the files in them, so making one changes nothing.
    "mkdir": lambda _d, _a: Result(),
    "true": lambda _d, _a: Result(), "false": lambda _d, _a: Result(1), "exit": lambda _d, _a: Result(),
}
