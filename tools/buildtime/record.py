#!/usr/bin/env python3
"""Compiler and linker launcher of tools/dev buildtime: runs the command and
appends its CPU time (user + system, children included) and its output file
to a log, so that figures stay comparable on a loaded machine where the
wall-clock time of one unit is not.

    record.py <log> <command...>
"""
import os
import sys


def output_of(command):
    for i, arg in enumerate(command[:-1]):
        if arg == "-o":
            return command[i + 1]
    return command[-1]


def main():
    log, command = sys.argv[1], sys.argv[2:]
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    cpu = usage.ru_utime + usage.ru_stime
    # One short line per write with O_APPEND: parallel units never interleave.
    fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, f"{cpu:.3f}\t{os.path.abspath(output_of(command))}\n".encode())
    finally:
        os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
