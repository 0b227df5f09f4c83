"""Splits a command line the way the device's sh does for the simple cases adb clients send.

Handled: blanks, single quotes, double quotes (with backslash escapes), backslashes, $NAME and ${NAME},
comments, the separators ';', '&&', '||' and newline, and the redirections '>', '>>', 'N>', 'N>&M' and
'<' (adb's client sends `rm FILE </dev/null` after a push install).
Pipes, background jobs, subshells and command substitution are refused, so a caller that relies on
them fails loudly instead of getting a plausible answer.
"""
from dataclasses import dataclass, field


class ShellSyntaxError(ValueError):
    pass


# A word is kept as parts so that variables expand when the command runs, after earlier exports.
Literal = str


@dataclass
class Variable:
    name: str


@dataclass
class Redirect:
    fd: int
    append: bool
    target: list  # word parts, or empty when duplicating
    dup_fd: int | None = None


@dataclass
class SimpleCommand:
    words: list = field(default_factory=list)
    redirects: list = field(default_factory=list)
    connector: str = ";"  # how it joins the previous command: ';', '&&' or '||'


def expand(parts: list, env: dict) -> str:
    return "".join(env.get(part.name, "") if isinstance(part, Variable) else part for part in parts)


def parse(text: str) -> list[SimpleCommand]:
    commands: list[SimpleCommand] = []
    current = SimpleCommand()
    pending_redirect: Redirect | None = None

    def finish(connector_for_next: str) -> None:
        nonlocal current
        if pending_redirect is not None:
            raise ShellSyntaxError("redirection without a target")
        if current.words or current.redirects:
            commands.append(current)
        elif connector_for_next in ("&&", "||"):
            raise ShellSyntaxError(f"unexpected '{connector_for_next}'")
        current = SimpleCommand(connector=connector_for_next)

    for token in _tokens(text):
        kind = token[0]
        if kind == "word":
            if pending_redirect is not None:
                pending_redirect.target = token[1]
                current.redirects.append(pending_redirect)
                pending_redirect = None
            else:
                current.words.append(token[1])
        elif kind == "redirect":
            if pending_redirect is not None:
                raise ShellSyntaxError("redirection without a target")
            redirect = token[1]
            if redirect.dup_fd is not None:
                current.redirects.append(redirect)
            else:
                pending_redirect = redirect
        else:
            finish(token[1])
    finish(";")
    if commands and not commands[-1].words and not commands[-1].redirects:
        commands.pop()
    return commands


def _tokens(text: str):
    """Yields ("word", parts), ("redirect", Redirect) and ("separator", op)."""
    i = 0
    parts: list = []
    started = False
    literal = []

    def flush_literal() -> None:
        if literal:
            parts.append("".join(literal))
            literal.clear()

    def take_word():
        nonlocal parts, started
        flush_literal()
        word = parts
        parts, started = [], False
        return word

    while i < len(text):
        char = text[i]
        if char in " \t":
            if started:
                yield ("word", take_word())
            i += 1
        elif char == "#" and not started:
            while i < len(text) and text[i] != "\n":
                i += 1
        elif char in "\n;":
            if started:
                yield ("word", take_word())
            yield ("separator", ";")
            i += 1
        elif char in "&|":
            if started:
                yield ("word", take_word())
            if text.startswith(char * 2, i):
                yield ("separator", char * 2)
                i += 2
            else:
                raise ShellSyntaxError("pipes and background jobs are not supported" if char == "|"
                                       else "background jobs are not supported")
        elif char in "<>":
            fd = 0 if char == "<" else 1
            if started:
                flush_literal()
                if len(parts) == 1 and isinstance(parts[0], str) and parts[0].isdigit() and _unquoted_digits(text, i):
                    fd = int(parts[0])
                    parts, started = [], False
                else:
                    yield ("word", take_word())
            if char == "<":
                if text.startswith(("<<", "<&", "<>"), i):
                    raise ShellSyntaxError(f"'{text[i:i + 2]}' is not supported")
                yield ("redirect", Redirect(fd, False, []))
                i += 1
                continue
            i += 1
            append = text.startswith(">", i)
            if append:
                i += 1
            if text.startswith("&", i):
                j = i + 1
                while j < len(text) and text[j].isdigit():
                    j += 1
                if j == i + 1:
                    raise ShellSyntaxError("bad descriptor duplication")
                yield ("redirect", Redirect(fd, False, [], int(text[i + 1:j])))
                i = j
            else:
                yield ("redirect", Redirect(fd, append, []))
        elif char in "()`":
            raise ShellSyntaxError(f"'{char}' is not supported")
        elif char == "'":
            end = text.find("'", i + 1)
            if end < 0:
                raise ShellSyntaxError("unterminated quoted string")
            literal.append(text[i + 1:end])
            started = True
            i = end + 1
        elif char == '"':
            i = _double_quoted(text, i + 1, literal, parts, flush_literal)
            started = True
        elif char == "\\":
            if i + 1 < len(text) and text[i + 1] == "\n":
                i += 2
                continue
            if i + 1 < len(text):
                literal.append(text[i + 1])
                started = True
            i += 2
        elif char == "$":
            i = _variable(text, i, literal, parts, flush_literal)
            started = True
        else:
            literal.append(char)
            started = True
            i += 1
    if started:
        yield ("word", take_word())


def _unquoted_digits(text: str, operator_at: int) -> bool:
    """'2>' names a descriptor only when the digits touch the operator and stand alone."""
    j = operator_at
    while j > 0 and text[j - 1].isdigit():
        j -= 1
    return j == 0 or text[j - 1] in " \t;&|\n"


def _double_quoted(text: str, i: int, literal: list, parts: list, flush_literal) -> int:
    while i < len(text):
        char = text[i]
        if char == '"':
            return i + 1
        if char == "\\" and i + 1 < len(text) and text[i + 1] in '$`"\\\n':
            if text[i + 1] != "\n":
                literal.append(text[i + 1])
            i += 2
        elif char == "$":
            i = _variable(text, i, literal, parts, flush_literal)
        elif char == "`":
            raise ShellSyntaxError("command substitution is not supported")
        else:
            literal.append(char)
            i += 1
    raise ShellSyntaxError("unterminated quoted string")


def _variable(text: str, i: int, literal: list, parts: list, flush_literal) -> int:
    """At a '$': a name or ${name} becomes a Variable; anything else stays a literal '$'."""
    if text.startswith("${", i):
        end = text.find("}", i + 2)
        if end < 0:
            raise ShellSyntaxError("unterminated ${")
        name = text[i + 2:end]
        if not _is_name(name):
            raise ShellSyntaxError(f"unsupported expansion ${{{name}}}")
        flush_literal()
        parts.append(Variable(name))
        return end + 1
    if text.startswith("$(", i):
        raise ShellSyntaxError("command substitution is not supported")
    j = i + 1
    while j < len(text) and (text[j].isalnum() or text[j] == "_"):
        j += 1
    if j == i + 1 or text[i + 1].isdigit():
        literal.append("$")
        return i + 1
    flush_literal()
    parts.append(Variable(text[i + 1:j]))
    return j


def _is_name(name: str) -> bool:
    return bool(name) and not name[0].isdigit() and all(c.isalnum() or c == "_" for c in name)
