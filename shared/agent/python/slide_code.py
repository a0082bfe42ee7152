"""The slide code runner: runs an agent's Python on a copy of the deck and writes result.json.

Command line: python -I slide_code.py JOB_FILE [SITE_FOLDER ...]. The job file is job.json, or
wait.json for a runner started ahead of its job: that one preloads, waits for one line on its
standard input and then reads job.json beside it.
"""

import sys


def _add_site_folders(folders):
    # The sandbox runs the base interpreter, not a virtual environment's launcher, so the folders
    # where pptx and lxml live are added the standard way before anything else is imported.
    import site
    for folder in folders:
        site.addsitedir(folder)


if __name__ == "__main__":
    _add_site_folders(sys.argv[2:])
    import os as _os
    sys.path.insert(0, _os.path.dirname(_os.path.abspath(__file__)))

import ast  # noqa: E402
import copy  # noqa: E402
import errno  # noqa: E402
import importlib.util  # noqa: E402
import io  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import resource  # noqa: E402
import traceback  # noqa: E402
import zipfile  # noqa: E402

from pptx import Presentation  # noqa: E402
from pptx.opc.constants import RELATIONSHIP_TYPE as RT  # noqa: E402
from pptx.oxml.ns import qn  # noqa: E402
from pptx.shapes.shapetree import _BaseShapes  # noqa: E402

import corvella  # noqa: E402

CODE_FILE = "<slide code>"
REFUSED_CALLS = {"save": "the builder saves the slide (and a read saves nothing)"}
OPTION_HINTS = {
    "current": 'emphasis= lights one item; reached= marks progress up to one (timeline, '
               'vertical_timeline, process kind "threads")',
    "icons": 'give each item its own "icon"',
    "highlight": "highlight= is a table's column; emphasis= lights an item",
    "segment": "cube lights a cell with emphasis=(...)",
}
PRESENTATION_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"
STAND_IN_TYPES = (
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.ms-powerpoint.template.macroEnabled.main+xml",
)
NOT_FOLLOWED = (RT.SLIDE_LAYOUT, RT.NOTES_MASTER, RT.SLIDE)
P14_NS = "http://schemas.microsoft.com/office/powerpoint/2010/main"
ANIMATIONS_NOTE = "the slide's animations were removed, since shapes they animated are gone"
SOME_ANIMATIONS_NOTE = "the animations of shapes that are gone were removed; the others stay"

# The most the code may print, in UTF-8 bytes: the add-in takes no more printed text.
PRINT_LIMIT = 16 << 20
PRINTED_TOO_MUCH = "the code printed more than 16 MiB"

_preloaded = False


MEMFD_REFUSED = ("os.memfd_create is refused in the sandbox; keep the bytes in memory or in a "
                 "file under /tmp")


def _memfd_refused(*args, **kwargs):
    """The sandbox gives the code no memfd: the call says so (the system's answer is a bare
    EPERM)."""
    raise PermissionError(errno.EPERM, MEMFD_REFUSED)


# ---------------------------------------------------------------------------------------------
# Calls the sandbox refuses, told as what they are (the system's answer is a bare EPERM, or
# ENOMEM for shared anonymous memory where the run's memory is counted rather than charged)

REFUSED_KINDS = {
    "semget": "System V semaphores", "semop": "System V semaphores",
    "semtimedop": "System V semaphores", "semctl": "System V semaphores",
    "msgget": "System V message queues", "msgsnd": "System V message queues",
    "msgrcv": "System V message queues", "msgctl": "System V message queues",
    "shmget": "System V shared memory", "shmat": "System V shared memory",
    "shmctl": "System V shared memory",
    "add_key": "the kernel's key store", "request_key": "the kernel's key store",
    "keyctl": "the kernel's key store",
    "ptrace": "tracing a process", "process_vm_readv": "another process's memory",
    "process_vm_writev": "another process's memory",
    "socket": "network sockets: there is no network in the sandbox",
    "sendmsg": "descriptors sent over a socket", "sendmmsg": "descriptors sent over a socket",
    "mmap": "shared anonymous memory, which mmap.mmap(-1, size) makes; use a bytearray, or "
            "map a file under /tmp",
    "memfd_create": "memfds", "io_uring_setup": "io_uring", "io_setup": "asynchronous I/O",
    "unshare": "namespaces, or a descriptor table or folder of the thread's own: the code's "
               "threads share its process's descriptors and folder, as threading.Thread's "
               "threads do",
    "setns": "namespaces", "mount": "mounts",
    "clone": "a thread with a descriptor table or a folder of its own: a thread shares its "
             "process's memory, signal handlers, descriptors and folder (CLONE_VM, "
             "CLONE_SIGHAND, CLONE_FILES and CLONE_FS with CLONE_THREAD), as threading.Thread's "
             "threads do",
    "userfaultfd": "userfaultfd", "bpf": "BPF", "perf_event_open": "perf events",
    "inotify_init": "file watches", "inotify_init1": "file watches",
    "fanotify_init": "file watches", "timer_create": "POSIX timers",
    "mq_open": "POSIX message queues",
    "vmsplice": "pages spliced into a pipe, which the pipe would hold out of the run's count",
    "splice": "pages spliced through a pipe, which the pipe would hold out of the run's count",
    "tee": "pages spliced through a pipe, which the pipe would hold out of the run's count",
    "sendfile": "a file's pages sent to another descriptor, which a pipe or a socket would hold "
                "out of the run's count",
    "close_range": "CLOSE_RANGE_UNSHARE: a descriptor table of the thread's own",
    "mlock": "locked memory", "mlock2": "locked memory",
    "mlockall": "locked memory",
    # Refused only where the run's memory is counted rather than charged: a socket's queue is
    # counted at what its one peer may send on the default buffer.
    "connect": "connections to a named socket; socket.socketpair() gives a connected pair",
    "sendto": "datagrams sent to a named socket; socket.socketpair() gives a connected pair",
    "setsockopt": "socket buffer sizes",
    "mknod": "device files", "mknodat": "device files",
    "fcntl": "locks of an open file description, F_OFD_SETLK and its kin; fcntl.lockf and "
             "fcntl.flock lock a file",
}

# What the code may do instead of a refused call, where it has a way (else it must do without).
REFUSED_INSTEAD = {
    "vmsplice": "write the bytes into the pipe instead",
    "splice": "read the bytes and write them instead",
    "tee": "read the bytes and write them to each instead",
    "sendfile": "read the file and write its bytes instead, as shutil.copyfileobj does",
    "close_range": "os.closerange closes descriptors in the table the code's threads share",
    "clone": "start the code's threads with threading.Thread instead",
    "unshare": "start the code's threads with threading.Thread instead",
}

# F_SETPIPE_SZ past a pipe's default size is refused as fcntl's other refused commands are.
_SET_PIPE_SIZE = 1031
_PIPE_SIZE_KIND = ("F_SETPIPE_SZ past 64 KiB: a pipe's buffer larger than its default, which "
                   "would hold more than the run's count credits a pipe")
_PIPE_SIZE_INSTEAD = "read from the pipe as it is written, or keep the bytes in a file"

# clone's flags (the low 32 bits, as the kernel reads them): those a thread of threading's gives
# (it shares its process's memory, signal handlers, descriptors and folder), those the C
# library's threads add, and the names of the others, which the sandbox refuses.
_THREAD_FLAGS = 0x100 | 0x200 | 0x400 | 0x800 | 0x10000
_THREAD_OPTIONAL_FLAGS = 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0xFF
_CLONE_FLAG_NAMES = {
    0x1000: "CLONE_PIDFD", 0x2000: "CLONE_PTRACE", 0x4000: "CLONE_VFORK", 0x8000: "CLONE_PARENT",
    0x20000: "CLONE_NEWNS", 0x400000: "CLONE_DETACHED", 0x800000: "CLONE_UNTRACED",
    0x1000000: "CLONE_CHILD_SETTID", 0x2000000: "CLONE_NEWCGROUP", 0x4000000: "CLONE_NEWUTS",
    0x8000000: "CLONE_NEWIPC", 0x10000000: "CLONE_NEWUSER", 0x20000000: "CLONE_NEWPID",
    0x40000000: "CLONE_NEWNET", 0x80000000: "CLONE_IO",
}
_EXTRA_FLAGS_KIND = ("a thread of threading's gives CLONE_VM, CLONE_SIGHAND, CLONE_FILES, "
                     "CLONE_FS and CLONE_THREAD, and besides only CLONE_SYSVSEM, CLONE_SETTLS, "
                     "CLONE_PARENT_SETTID and CLONE_CHILD_CLEARTID")

# fcntl's commands the sandbox refuses (F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW).
_OFD_LOCK_COMMANDS = (36, 37, 38)

# What the code is told when it starts a process (subprocess, os.fork, multiprocessing): the
# system's answer is a bare ENOSYS.
NO_PROCESSES = ("the sandbox starts no processes (subprocess, os.fork and multiprocessing among "
                "them); the code must do its work in its own process")

# What the code is told when it runs another program in its own place (os.execv and its kin),
# which would end the runner with no result: the call is stopped before it is made.
NO_PROGRAMS = ("the sandbox runs no other program in the code's place (os.execv, os.execve and "
               "their kin); the code must do its work in its own process")

# The x32 ABI's calls (the call's number with this bit) are refused, whatever the call: the
# sandbox takes the 64-bit ones only.
_X32_BIT = 0x40000000


class _ProgramRefused(OSError):
    """An exec the runner stopped (told as NO_PROGRAMS)."""


# The options of SOL_SOCKET that set a socket's buffers (SO_SNDBUF, SO_RCVBUF and their FORCE
# forms).
_BUFFER_OPTIONS = (7, 8, 32, 33)

# x86-64's numbers of those calls, for code that makes them through libc's syscall().
_CALL_NUMBERS = {
    64: "semget", 65: "semop", 66: "semctl", 220: "semtimedop", 68: "msgget", 69: "msgsnd",
    70: "msgrcv", 71: "msgctl", 29: "shmget", 30: "shmat", 31: "shmctl", 248: "add_key",
    249: "request_key", 250: "keyctl", 101: "ptrace", 310: "process_vm_readv",
    311: "process_vm_writev", 41: "socket", 46: "sendmsg", 307: "sendmmsg",
    319: "memfd_create", 425: "io_uring_setup", 206: "io_setup", 272: "unshare", 308: "setns",
    165: "mount", 323: "userfaultfd", 321: "bpf", 298: "perf_event_open", 253: "inotify_init",
    294: "inotify_init1", 300: "fanotify_init", 222: "timer_create", 240: "mq_open",
    278: "vmsplice", 275: "splice", 276: "tee", 149: "mlock", 325: "mlock2", 151: "mlockall",
    56: "clone", 42: "connect", 44: "sendto", 54: "setsockopt", 133: "mknod", 259: "mknodat",
    72: "fcntl", 40: "sendfile", 436: "close_range",
}

# The C functions whose arguments tell what the sandbox refused of them: a call of one through
# ctypes is noted with its arguments (`_watch_ctypes`).
_WATCHED_FUNCTIONS = ("syscall", "clone", "fcntl", "close_range", "unshare", "sendfile",
                      "sendfile64", "splice", "tee", "vmsplice")

# The audit events of a process started (multiprocessing's start forks).
_PROCESS_EVENTS = ("os.fork", "os.forkpty", "os.posix_spawn", "os.spawn", "subprocess.Popen",
                   "os.exec", "pty.spawn")
_process_asked = [False]

# The last call of the code's that the sandbox may refuse: (what, detail, frame, instruction).
_last_call = [None]


def _watch_calls(event, args):
    """An audit hook: notes the calls the sandbox may refuse, and where the code made them."""
    if event == "ctypes.dlopen" and not _ctypes_watched[0]:
        _watch_ctypes()
    if event == "ctypes.dlsym" and len(args) > 1 and isinstance(args[1], str):
        # A C function looked up (once a library: ctypes keeps it), in the frame that names it.
        frame = _code_frame(sys._getframe(1))
        if frame is not None:
            _last_call[0] = ("ctypes", args[1], frame, frame.f_lineno)
    elif event == "socket.__new__" and len(args) > 1 and args[1] not in (1, -1):
        # Any family but AF_UNIX is refused.
        _last_call[0] = ("socket", args, sys._getframe(1), sys._getframe(1).f_lasti)
    elif event == "mmap.__new__" and args and args[0] == -1:
        _last_call[0] = ("mmap", args, sys._getframe(1), sys._getframe(1).f_lasti)
    elif event == "fcntl.fcntl" and len(args) > 1 and (args[1] in _OFD_LOCK_COMMANDS or
                                                       args[1] == _SET_PIPE_SIZE):
        _last_call[0] = ("fcntl", args, sys._getframe(1), sys._getframe(1).f_lasti)
    elif event in ("socket.connect", "socket.sendto"):
        _last_call[0] = (event[7:], args, sys._getframe(1), sys._getframe(1).f_lasti)
    elif event == "os.exec":
        # Raised here, the exec is never made (the runner would be gone with its result).
        raise _ProgramRefused(errno.EPERM, NO_PROGRAMS)
    elif event == "os.system":
        # The C library's shell would fail to start and answer 32512 with no word of why.
        _process_asked[0] = True
        raise OSError(errno.ENOSYS, NO_PROCESSES)
    elif event in _PROCESS_EVENTS:
        _process_asked[0] = True
    if event == "socket.__new__" and not _socket_options_watched[0]:
        _watch_socket_options()


_socket_options_watched = [False]


def _watch_socket_options():
    """Has socket.setsockopt note its call as the others are noted (no audit event tells it)."""
    _socket_options_watched[0] = True
    module = sys.modules.get("socket")
    if module is None:
        return
    original = module.socket.setsockopt

    def setsockopt(self, *args):
        # A refusal's traceback ends in this frame, which `refused_call_text` knows.
        return original(self, *args)

    _setsockopt_code[0] = setsockopt.__code__
    module.socket.setsockopt = setsockopt


_setsockopt_code = [None]

_ctypes_watched = [False]
_watched_classes = {}


def _code_frame(frame):
    """The first frame out of ctypes' own modules and the runner's watch of it."""
    while frame is not None and (os.sep + "ctypes" + os.sep in frame.f_code.co_filename or
                                 frame.f_code in _watch_codes):
        frame = frame.f_back
    return frame


def _watched_class(base):
    """A subclass of a library's function class whose calls note their arguments."""
    found = _watched_classes.get(base)
    if found is not None:
        return found

    class Watched(base):
        _flags_ = base._flags_
        _restype_ = base._restype_

        def __call__(self, *args):
            frame = sys._getframe(1)
            _last_call[0] = ("ctypes", self.__name__, frame, frame.f_lineno, args)
            return base.__call__(self, *args)

    _watched_classes[base] = Watched
    return Watched


def _watch_ctypes():
    """Has a library's functions of `_WATCHED_FUNCTIONS` note each call with its arguments (no
    audit event tells them), so that a refusal is told by what the call asked."""
    module = sys.modules.get("ctypes")
    library = getattr(module, "CDLL", None)
    if library is None:
        return
    _ctypes_watched[0] = True
    original = library.__getitem__

    def getitem(self, name_or_ordinal):
        if not isinstance(name_or_ordinal, str) or name_or_ordinal not in _WATCHED_FUNCTIONS:
            return original(self, name_or_ordinal)
        func = _watched_class(self._FuncPtr)((name_or_ordinal, self))
        func.__name__ = name_or_ordinal
        return func

    _watch_codes.add(getitem.__code__)
    library.__getitem__ = getitem


_watch_codes = set()


_code_lines = [[]]


def _syscall_name(frame, line):
    """The call a line that calls libc's syscall() with a literal number names (x86-64)."""
    import linecache
    import platform
    if platform.machine() != "x86_64":
        return None
    if frame.f_code.co_filename == CODE_FILE:
        lines = _code_lines[0]
        text = lines[line - 1] if 0 < line <= len(lines) else ""
    else:
        text = linecache.getline(frame.f_code.co_filename, line)
    found = re.search(r"syscall\(\s*([0-9a-fA-FxX_+|() ]+?)\s*[,)]", text)
    number = _literal_number(found.group(1)) if found else None
    if number is None:
        return None
    if number & _X32_BIT:
        return "x32:%d" % (number & ~_X32_BIT)
    return _CALL_NUMBERS.get(number)


def _literal_number(text):
    """The value of a call number written as a literal (decimal or hex, joined by + or |), or
    None."""
    try:
        tree = ast.parse(text.strip(), mode="eval").body
    except SyntaxError:
        return None

    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.BitOr)):
            left, right = value(node.left), value(node.right)
            if left is None or right is None:
                return None
            return left + right if isinstance(node.op, ast.Add) else left | right
        return None
    return value(tree)


def _argument_value(argument):
    """A call's argument as the number it passes (a ctypes number or an int), or None."""
    value = getattr(argument, "value", argument)
    return value if isinstance(value, int) and not isinstance(value, bool) else None


def _kernel_call(function, arguments):
    """The system call a C function's call made, and its arguments as the kernel reads them
    (x86-64 numbers for syscall(); "x32:N" for a call of the x32 ABI); None where not known."""
    if function != "syscall":
        if function == "clone":
            # clone(fn, stack, flags, arg, ...): the call takes the flags.
            return "clone", tuple(arguments[2:3])
        return {"sendfile64": "sendfile"}.get(function, function), tuple(arguments)
    import platform
    number = _argument_value(arguments[0]) if arguments else None
    if number is None or platform.machine() != "x86_64":
        return None, ()
    if number & _X32_BIT:
        return "x32:%d" % (number & ~_X32_BIT), ()
    return _CALL_NUMBERS.get(number), tuple(arguments[1:])


def _refusal_words(name, arguments):
    """The call as told, what it is and what to do instead, by what its arguments asked."""
    told = name
    kind = REFUSED_KINDS.get(name)
    instead = REFUSED_INSTEAD.get(name)
    values = [_argument_value(argument) for argument in arguments]
    if name == "fcntl" and len(values) > 1 and values[1] == _SET_PIPE_SIZE:
        kind, instead = _PIPE_SIZE_KIND, _PIPE_SIZE_INSTEAD
    elif name == "clone" and values and values[0] is not None:
        flags = values[0] & 0xFFFFFFFF
        extra = flags & ~(_THREAD_FLAGS | _THREAD_OPTIONAL_FLAGS)
        if flags & _THREAD_FLAGS == _THREAD_FLAGS and extra:
            # A thread that shares all a thread of threading's shares, asking for more.
            names = [_CLONE_FLAG_NAMES.get(bit, "0x%x" % bit)
                     for bit in (1 << n for n in range(32)) if extra & bit]
            told = "clone with " + " and ".join(names)
            kind = _EXTRA_FLAGS_KIND
    return told, kind, instead


def refused_call_text(error):
    """The sentence for an error that is the sandbox's refusal of a call (EPERM, or ENOMEM for a
    shared anonymous mapping that needed no more memory than the run has left), naming the call
    and, where its arguments tell, what it asked and what to do instead; None for any other
    error."""
    if not isinstance(error, OSError) or error.errno not in (errno.EPERM, errno.ENOMEM):
        return None
    tb = error.__traceback__
    while tb is not None and tb.tb_next is not None:
        tb = tb.tb_next
    if tb is None:
        return None
    name = None
    kind = None
    arguments = ()
    if (tb.tb_frame.f_code.co_name == "send_fds" and error.errno == errno.EPERM and
            os.path.basename(tb.tb_frame.f_code.co_filename) == "socket.py"):
        name = "sendmsg"
    if tb.tb_frame.f_code is _mknod.__code__ and error.errno == errno.EPERM:
        mode = tb.tb_frame.f_locals.get("mode", 0)
        if isinstance(mode, int) and (mode & 0o170000) in (0o020000, 0o060000):
            name = "mknod"
    if tb.tb_frame.f_code in _PAGE_SENDERS and error.errno == errno.EPERM:
        name = _PAGE_SENDERS[tb.tb_frame.f_code]
    if tb.tb_frame.f_code is _setsockopt_code[0] and error.errno == errno.EPERM:
        # Only the buffers' sizes are refused so; another option refused is named bare.
        args = tb.tb_frame.f_locals.get("args") or ()
        name = "setsockopt"
        if len(args) > 1 and args[0] == 1 and args[1] in _BUFFER_OPTIONS:
            kind = REFUSED_KINDS["setsockopt"]
    last = _last_call[0]
    if name is None and last is not None and last[2] is tb.tb_frame:
        kind, args = last[0], last[1]
        if kind == "ctypes" and error.errno == errno.EPERM:
            # The code raised the refusal itself after the call, in the frame that looked the
            # function up or called it: only a call the sandbox refuses is named, by the
            # arguments it was called with where they were noted, else by the number written on
            # its line.
            if len(last) > 4:
                name, arguments = _kernel_call(args, last[4])
            else:
                name = _syscall_name(last[2], last[3]) if args == "syscall" else args
            if name is not None and name.startswith("x32:"):
                return ("the sandbox refused the call %s of the x32 ABI (0x40000000 + %s: the "
                        "sandbox takes the 64-bit calls only); the code must do without it"
                        % (name[4:], name[4:]))
            if name not in REFUSED_KINDS:
                name = None
        elif kind in ("socket", "connect", "sendto", "fcntl") and error.errno == errno.EPERM and \
                last[3] == tb.tb_lasti:
            name = kind
            if kind == "fcntl":
                arguments = tuple(args)
        elif kind == "mmap" and last[3] == tb.tb_lasti and _within_memory(args):
            name = "mmap"
        kind = None
    if name is None:
        return None
    told, named_kind, instead = _refusal_words(name, arguments)
    if name != "setsockopt":
        kind = named_kind
    return "the sandbox refused the call %s%s; %s" % (
        told, " (%s)" % kind if kind else "", instead or "the code must do without it")


_os_sendfile = os.sendfile
_os_splice = getattr(os, "splice", None)


def _sendfile(out_fd, in_fd, offset, count, *args, **kwargs):
    """os.sendfile, whose refusal `refused_call_text` knows by this frame."""
    return _os_sendfile(out_fd, in_fd, offset, count, *args, **kwargs)


def _splice(src, dst, count, *args, **kwargs):
    """os.splice, whose refusal `refused_call_text` knows by this frame."""
    return _os_splice(src, dst, count, *args, **kwargs)


# The frames of the os functions that send a file's pages, by the call each makes.
_PAGE_SENDERS = {_sendfile.__code__: "sendfile", _splice.__code__: "splice"}


_os_mknod = os.mknod


def _mknod(path, mode=0o600, device=0, *, dir_fd=None):
    """os.mknod, whose refusal of a device file `refused_call_text` knows by this frame."""
    return _os_mknod(path, mode, device, dir_fd=dir_fd)


def _processes_refused(error):
    """Whether the error is the sandbox's answer to a process the code started (ENOSYS)."""
    return isinstance(error, OSError) and error.errno == errno.ENOSYS and _process_asked[0]


def _out_of_address_space(error):
    """Whether the error is a thread the system would not start because its stack did not fit in
    what the run's address space has left (the run's memory bound, as a failed allocation)."""
    if not isinstance(error, RuntimeError) or "can't start new thread" not in str(error):
        return False
    try:
        import threading
        most = resource.getrlimit(resource.RLIMIT_AS)[0]
        if most == resource.RLIM_INFINITY:
            return False
        stack = threading.stack_size()
        if stack == 0:
            stack = resource.getrlimit(resource.RLIMIT_STACK)[0]
            if stack == resource.RLIM_INFINITY:
                stack = 8 << 20
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        return used + stack + (1 << 20) > most
    except Exception:
        return False


def _threads_text():
    """What the code is told when its threads' stacks took the run's address space."""
    import threading
    most = resource.getrlimit(resource.RLIMIT_AS)[0]
    stack = threading.stack_size()
    if stack == 0:
        stack = resource.getrlimit(resource.RLIMIT_STACK)[0]
        if stack == resource.RLIM_INFINITY:
            stack = 8 << 20
    return ("the code's %d threads took the %d MiB of memory a run may use: each reserves its "
            "stack (%d KiB here) whether it uses it or not; start fewer threads (a "
            "concurrent.futures.ThreadPoolExecutor with a few workers), or give them smaller "
            "stacks with threading.stack_size() before starting them"
            % (threading.active_count(), most >> 20, stack >> 10))


def _within_memory(args):
    """Whether a mapping of this length fits in what the run's address space has left, so that
    its refusal is the sandbox's and not the memory bound's."""
    try:
        length = int(args[1])
        most = resource.getrlimit(resource.RLIMIT_AS)[0]
        if most == resource.RLIM_INFINITY:
            return True
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        return used + length < most
    except Exception:
        return False


# The most threads and processes a run holds together: where the kernel's pids controller holds
# the run the add-in tells it; elsewhere the runner's own limit of them does (for a user other
# than root, counted in the sandbox's user namespace).
TASK_BOUND = 512


def _bound_tasks():
    try:
        soft, hard = resource.getrlimit(resource.RLIMIT_NPROC)
        if hard == resource.RLIM_INFINITY or hard > TASK_BOUND:
            resource.setrlimit(resource.RLIMIT_NPROC, (TASK_BOUND, TASK_BOUND))
    except (OSError, ValueError):
        pass


def _past_task_bound(error):
    """Whether the error is a thread the system would not start at the run's bound of tasks."""
    if not isinstance(error, RuntimeError) or "can't start new thread" not in str(error):
        return False
    import threading
    return threading.active_count() >= TASK_BOUND // 2


class Refused(Exception):
    """A job the runner won't run, with the sentence for the agent."""


class PrintedTooMuch(BaseException):
    """The code printed past PRINT_LIMIT: it is stopped, whatever it catches."""


class _Printed(io.StringIO):
    """What the code prints, stopped at PRINT_LIMIT before it is kept."""

    def __init__(self):
        super().__init__()
        self._bytes = 0
        self.over = False

    def forget(self):
        """Drops what was printed so far (a try of the code that is not kept)."""
        self.seek(0)
        self.truncate()
        self._bytes = 0

    def write(self, text):
        if self.over:
            raise PrintedTooMuch()
        # A character takes 1 to 4 bytes: most pieces are counted without encoding them, and a
        # piece too long for the limit anyway is never copied.
        size = len(text)
        if self._bytes + 4 * size > PRINT_LIMIT and self._bytes + size <= PRINT_LIMIT:
            size = len(text.encode("utf-8", "surrogatepass"))
        if self._bytes + size > PRINT_LIMIT:
            self.over = True
            raise PrintedTooMuch()
        self._bytes += size
        return super().write(text)


# ---------------------------------------------------------------------------------------------
# The deck


def open_deck(path):
    """The deck as a presentation; templates and macro-enabled files open as presentations."""
    with zipfile.ZipFile(path) as archive:
        types = archive.read("[Content_Types].xml").decode("utf-8")
        if not any(t in types for t in STAND_IN_TYPES):
            return Presentation(path)
        for t in STAND_IN_TYPES:
            types = types.replace(t, PRESENTATION_TYPE)
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as copy:
            for info in archive.infolist():
                if info.filename == "[Content_Types].xml":
                    copy.writestr("[Content_Types].xml", types.encode("utf-8"))
                else:
                    copy.writestr(info.filename, archive.read(info))
    buffer.seek(0)
    return Presentation(buffer)


def _slide_rel_targets(part):
    return [r.target_part for r in part.rels if r.reltype == RT.SLIDE and not r.is_external]


def why_not_editable(prs, number):
    """Why slide number (from 1) can't be replaced by an edited copy, or None."""
    part = prs.slides[number - 1].part
    if any(r.reltype.endswith("/comments") for r in part.rels):
        return "it has comments, which replacing the slide would lose"
    if _slide_rel_targets(part):
        return "it links to other slides, and those links would break"
    linking = sorted({i + 1 for i, other in enumerate(prs.slides)
                      if other.part is not part and part in _slide_rel_targets(other.part)})
    if linking:
        return "slide " + ", ".join(str(n) for n in linking) + " links to it, and the links would break"
    shows = prs.part.element.find(qn("p:custShowLst"))
    if shows is not None:
        for sld in shows.iter(qn("p:sld")):
            rel = prs.part.rels.get(sld.get(qn("r:id")))
            if rel is not None and rel.target_part is part:
                return "it is in a custom show, which would lose it"
    return None


def slide_state(slide):
    """The slide's parts as (name, bytes, sorted relationships), sorted: equal states, no change."""
    state = []
    seen = set()
    stack = [slide.part]
    while stack:
        part = stack.pop()
        if part.partname in seen:
            continue
        seen.add(part.partname)
        if part.is_xml:
            part.element  # parse, so that both states are lxml's writing of the part
        rels = sorted((r.rId, r.reltype, r.target_ref_from(part.partname)) for r in part.rels)
        state.append((part.partname, part.blob, rels))
        for rel in part.rels:
            if not rel.is_external and rel.target_part is not None and rel.reltype not in NOT_FOLLOWED:
                stack.append(rel.target_part)
    return sorted(state)


# The id a slide's new shapes start above, by the slide's element (`reserve_shape_ids`).
_id_floors = {}


def _cnvpr_elements(slide):
    tree = slide.element.find(qn("p:cSld"))
    return [el for el in tree.iter() if isinstance(el.tag, str) and el.tag.rsplit("}", 1)[-1] == "cNvPr"]


def reserve_shape_ids(slide):
    """The slide's shapes before the code runs, by id; from now on its new shapes take ids above
    every id it names (its shapes', its animations' and glue's), so that an id the code frees
    stays its removed shape's and what named that shape never comes to name a new one."""
    named = [int(v) for v in slide.element.xpath("//@id | //@spid") if str(v).isdigit()]
    _id_floors[slide.element] = max(named + [0])
    return {el.get("id"): el for el in _cnvpr_elements(slide)}


def _next_shape_id_above_floor(next_shape_id):
    def next_id(shapes):
        root = shapes._spTree.getroottree().getroot()
        return max(next_shape_id.fget(shapes), _id_floors.get(root, 0) + 1)
    return property(next_id)


_BaseShapes._next_shape_id = _next_shape_id_above_floor(_BaseShapes._next_shape_id)


def gone_shape_ids(slide, held):
    """The ids of the shapes held before the code ran that it took off the slide, whatever id a
    shape it drew holds."""
    def top(el):
        # Not getroottree(): a removed element still answers its old document's root.
        while el.getparent() is not None:
            el = el.getparent()
        return el
    return {shape_id for shape_id, el in held.items() if top(el) is not slide.element}


def paragraph_counts(slide):
    """Each text shape's number of paragraphs, by id."""
    counts = {}
    for el in _cnvpr_elements(slide):
        shape = el.getparent().getparent() if el.getparent() is not None else None
        body = shape.find(qn("p:txBody")) if shape is not None else None
        if body is not None:
            counts[el.get("id")] = len(body.findall(qn("a:p")))
    return counts


def fewer_paragraphs(slide, before):
    """The shapes whose text has fewer paragraphs than `before` (`paragraph_counts` before the
    code ran) gave them, with how many they have now."""
    return {shape_id: n for shape_id, n in paragraph_counts(slide).items()
            if shape_id in before and n < before[shape_id]}


def drop_broken_animations(slide, notes, gone=frozenset(), paragraphs=None):
    """Take out of the slide's animations what names a shape that is gone (one of `gone`, the ids
    of the shapes the code removed, or an id no shape holds), or a paragraph its text no longer
    has (`paragraphs`: how many a shape whose text lost some has now): its effects, the sequences
    it triggers (a click on it, a bookmark of its media) and its build entries, with what they
    leave empty (a group of effects, a sequence, the whole timing); the other animations stay."""
    timing = slide.element.find(qn("p:timing"))
    if timing is None:
        return
    paragraphs = paragraphs or {}
    ids = {el.get("id") for el in _cnvpr_elements(slide)} - set(gone)
    if not {el.get("spid") for el in timing.iter() if el.get("spid") is not None} - ids and not paragraphs:
        return
    targets = (qn("p:spTgt"), qn("p:inkTgt"), "{%s}bmkTgt" % P14_NS)

    def past_text(target):
        count = paragraphs.get(target.get("spid"))
        start = target.find("%s/%s" % (qn("p:txEl"), qn("p:pRg")))
        return count is not None and start is not None and str(start.get("st")).isdigit() and \
            int(start.get("st")) >= count

    def names_gone(element):
        return any(t.get("spid") not in ids or past_text(t) for t in element.iter(*targets))

    going = []
    for el in timing.iter(qn("p:par"), qn("p:audio"), qn("p:video")):
        node = el.find(qn("p:cTn"))
        if el.tag != qn("p:par") or (node is not None and node.get("presetClass") is not None):
            if names_gone(el):
                going.append(el)
    for seq in timing.iter(qn("p:seq")):
        node = seq.find(qn("p:cTn"))
        triggers = [x for x in (node.find(qn("p:stCondLst")) if node is not None else None,
                                seq.find(qn("p:prevCondLst")), seq.find(qn("p:nextCondLst"))) if x is not None]
        if any(names_gone(x) for x in triggers):
            going.append(seq)
    builds = timing.find(qn("p:bldLst"))
    if builds is not None:
        going += [b for b in builds if b.get("spid") is not None and b.get("spid") not in ids]
    parents = []
    for el in going:
        parent = el.getparent()
        if parent is not None:
            parent.remove(el)
            parents.append(parent)
    # What the removals left empty goes too: a group of effects, a sequence, the build list.
    while parents:
        parent = parents.pop()
        if len(parent) or parent.getparent() is None:
            continue
        if parent.tag == qn("p:childTnLst"):
            holder = parent.getparent().getparent() if parent.getparent() is not None else None
            if holder is not None and holder.tag in (qn("p:par"), qn("p:seq")) and holder.getparent() is not None:
                above = holder.getparent()
                above.remove(holder)
                parents.append(above)
        elif parent.tag == qn("p:bldLst"):
            timing.remove(parent)
    tn_lst = timing.find(qn("p:tnLst"))
    left = {el.get("spid") for el in timing.iter() if el.get("spid") is not None}
    if not going and not left - ids:
        return
    if tn_lst is None or len(tn_lst) == 0 or not list(tn_lst.iter(*targets)) or left - ids:
        slide.element.remove(timing)
        notes.append(ANIMATIONS_NOTE)
    else:
        notes.append(SOME_ANIMATIONS_NOTE)


def drop_broken_glue(slide, gone=frozenset()):
    """A connector glued to a shape that is gone (one of `gone`, or an id no shape holds) lets
    that end go, as the program does."""
    tree = slide.element.find(qn("p:cSld"))
    ids = {el.get("id") for el in _cnvpr_elements(slide)} - set(gone)
    for end in list(tree.iter(qn("a:stCxn"), qn("a:endCxn"))):
        if end.get("id") not in ids:
            end.getparent().remove(end)


def keep_only(prs, slide):
    """Make the slide the deck's only one, with nothing that would point past it."""
    prs_element = prs.part.element
    lst = prs_element.find(qn("p:sldIdLst"))
    for entry in list(lst):
        rel = prs.part.rels.get(entry.get(qn("r:id")))
        if rel is None or rel.target_part is not slide.part:
            lst.remove(entry)
            if rel is not None:
                prs.part.drop_rel(rel.rId)
    for rel in prs.part.rels:
        if rel.reltype == RT.VBA_PROJECT:
            prs.part.drop_rel(rel.rId)
    for shows in prs_element.findall(qn("p:custShowLst")):
        prs_element.remove(shows)
    ext_lst = prs_element.find(qn("p:extLst"))
    if ext_lst is not None:
        for ext in list(ext_lst):
            if ext.find("{%s}sectionLst" % P14_NS) is not None:
                ext_lst.remove(ext)
        if len(ext_lst) == 0:
            prs_element.remove(ext_lst)


# ---------------------------------------------------------------------------------------------
# Running


def check_code(code):
    try:
        tree = ast.parse(code, CODE_FILE)
    except SyntaxError as error:
        raise Refused("line %s: SyntaxError: %s" % (error.lineno, error.msg))
    found = [node for node in ast.walk(tree)
             if isinstance(node, ast.Attribute) and node.attr in REFUSED_CALLS]
    if found:
        first = min(found, key=lambda n: (n.lineno, n.col_offset))
        raise Refused("line %d: .%s isn't available: %s"
                      % (first.lineno, first.attr, REFUSED_CALLS[first.attr]))
    return tree


def run_code(code, job, prs, slide):
    corvella._bind(prs, slide, job.get("roles") or {}, job.get("colors") or {}, job.get("workspace"))
    corvella._outlines = job.get("outlines") or {}
    corvella._fonts = job.get("fonts")
    corvella._styles = job.get("styles")
    corvella._styles_stamp = job.get("styles_stamp")
    if _preloaded and "design" in sys.modules and job.get("workspace"):
        # Preloaded before there was a deck: read the style file again with this one.
        sys.modules["design"].load_style(job["workspace"], prs)
    scope = {"__name__": "__main__", "__builtins__": __builtins__}
    for name in corvella.__all__:
        scope[name] = getattr(corvella, name)
    if job.get("icons"):
        icons = job["icons"]
        scope["add_icons"] = lambda: corvella._draw_icons(icons)
    exec(compile(code, CODE_FILE, "exec"), scope)


def _shapes_before(slide):
    """A copy of each shape of the slide with tags (the drawings' look is in them), by its
    element, as the code found it."""
    from pptx.oxml.ns import qn
    found = {}
    for element in slide.element.iter(qn("p:sp"), qn("p:cxnSp")):
        if element.find(".//" + qn("p:custDataLst")) is not None:
            found[element] = copy.deepcopy(element)
    return found


def _design_call(name, *args):
    """A function of the design package's tag module called, when the package has one."""
    design = sys.modules.get("design")
    tags = sys.modules.get("design.tags")
    if tags is None:
        if importlib.util.find_spec("design") is None or importlib.util.find_spec("design.tags") is None:
            return None
        from design import tags
        design = sys.modules.get("design")
    if design is None or getattr(design, "__file__", None) is None:
        return None
    function = getattr(tags, name, None)
    return function(*args) if function is not None else None


def _finish_design(slide, before, notes):
    design = sys.modules.get("design")
    # A package folder without its modules imports as an empty namespace, with no helpers to
    # finish what they drew.
    if design is None or getattr(design, "__file__", None) is None:
        return
    from design import svg
    tags = sys.modules.get("design.tags")
    if tags is None and importlib.util.find_spec("design.tags") is not None:
        from design import tags
    # A design package without the tag module draws nothing that restyle could find again.
    if tags is not None:
        tags._finish_tags(slide)
        notes.extend(tags.overflows(slide, before))
    notes.extend(getattr(svg, "_TOLD", []))


def run_job(job):
    code = job.get("code", "")
    check_code(code)
    workspace = job.get("workspace")
    if workspace:
        sys.path.insert(0, workspace)
        os.chdir(workspace)
    if not job.get("deck"):
        run_code(code, job, None, None)
        return {"ok": True}
    prs = open_deck(job["deck"])
    if "judge" in job:
        return judge_tools_drawing(prs, job)
    if "read" in job:
        number = job["read"]
        slide = prs.slides[number - 1] if isinstance(number, int) and 1 <= number <= len(prs.slides) else None
        run_code(code, job, prs, slide)
        return {"ok": True}
    edit = "slide" in job
    if edit:
        number = job["slide"]
        count = len(prs.slides)
        if not isinstance(number, int) or not 1 <= number <= count:
            raise Refused("there is no slide %s; the deck has %d" % (number, count))
        reason = why_not_editable(prs, number)
        if reason:
            raise Refused("slide %d can't be edited with code: %s. Change it with edit_shapes, "
                          "add_shape and arrange instead" % (number, reason))
        slide = prs.slides[number - 1]
        state = slide_state(slide)
        tries = []
    else:
        tries = layout_tries(job)
        # A job that lists its layouts (one or more) is the library's: judged on each, kept on
        # the last where it fits on none. The agent's own code (its layout alone, or with
        # "refuse_unfit") is kept where it asked unless it would be refused there.
        judged = isinstance(job.get("layouts"), list) and bool(job.get("layouts"))
        own = job.get("refuse_unfit") is True or not judged
        if own:
            slide, before, tried = place_own_drawing(code, job, prs, tries)
            judged = tried is not None
        for at, (name, title) in enumerate([] if own else tries):
            slide = prs.slides.add_slide(find_layout(prs, name))
            before = [shape.shape_id for shape in slide.shapes]
            told = _told_count()
            run_code((TITLE_CODE if title else "") + code, job, prs, slide)
            found = misfits(slide, before)
            fits = not found
            if fits or at == len(tries) - 1:
                tried = {"layout": name, "fits": fits}
                # Words too small to read or drawn over others, where the drawing fits nowhere:
                # the program puts no such slide in.
                if not fits:
                    tried["unreadable"] = [reason for reason in found if unreadable(reason)]
                break
            # Drawn past its floors here: the next layout, as if this slide had never been.
            forget_try(prs, slide, told)
    if edit:
        items_before = _items_as_written(slide)
        tree_before = copy.deepcopy(_shape_tree(slide))
        before = [shape.shape_id for shape in slide.shapes]
        held = _shapes_before(slide)
        shapes_held = reserve_shape_ids(slide)
        paragraphs_held = paragraph_counts(slide)
        run_code(code, job, prs, slide)
        refuse_unfit_edit(slide, items_before, tree_before)
    notes = []
    _finish_design(slide, before, notes)
    if edit:
        # What the code recoloured on the drawings is the program's doing, not the user's.
        _design_call("own_programs_changes", slide, held)
    if edit and slide_state(slide) == state:
        return {"ok": True, "changed": False}
    if edit:
        gone = gone_shape_ids(slide, shapes_held)
        drop_broken_animations(slide, notes, gone, fewer_paragraphs(slide, paragraphs_held))
        drop_broken_glue(slide, gone)
    keep_only(prs, slide)
    prs.save(job["out"])
    write_workbook_changes(job["out"])
    result = {"ok": True, "changed": True, "notes": notes}
    if not edit and judged:
        moved = tried.pop("note", None)
        if moved:
            notes.insert(0, moved)
        result.update(tried)
    return result


def forget_try(prs, slide, told):
    """A slide the code was tried on taken out again, with what it told and printed there."""
    drop_slide(prs, slide)
    _forget_told(told)
    if isinstance(sys.stdout, _Printed):
        sys.stdout.forget()


def place_own_drawing(code, job, prs, tries):
    """The agent's own drawing on a new slide, judged by the library's rule: kept on the layout
    it asked for (the first try) unless its words can't be read there or stand off the slide
    (`refusal_reasons`); then tried on the others in turn as the library's insert tries a
    component (`windows::component_layout_tries`), kept on the first where it fits at its floors
    (`misfits` finds nothing), else on the last where none of its words is refused; where it fits
    on none, refused, naming what does not fit on the layout asked for. Gives the slide, the
    shape ids it had before the code, and, where it went elsewhere, the result's "layout",
    "fits" and a "note" naming both layouts (None where it stayed)."""
    asked = None
    for at, (name, title) in enumerate(tries):
        layout = find_layout(prs, name)
        slide = prs.slides.add_slide(layout)
        before = [shape.shape_id for shape in slide.shapes]
        # The layout's placeholders the code writes into are its drawing too.
        items_before = _items_as_written(slide)
        told = _told_count()
        try:
            run_code((TITLE_CODE if title else "") + code, job, prs, slide)
        except Exception:
            # Code written for the layout asked for may fail on another (a placeholder it has
            # not): that layout is not one it fits.
            if at == 0:
                raise
            forget_try(prs, slide, told)
            continue
        found = misfits(slide, _unchanged_ids(slide, items_before))
        refused = refusal_reasons(found)
        if at == 0:
            if not refused:
                return slide, before, None
            asked = (layout.name, refused)
        elif not found or (at == len(tries) - 1 and not refused):
            note = ('Put on the layout "%s"%s%s, where its words %s; on "%s", the layout asked '
                    'for: %s' % (layout.name, " of another master" if layout.name == asked[0] else "",
                                 " with the master's title" if title else "",
                                 "fit" if not found else "can be read", asked[0],
                                 reasons_text(asked[1])))
            return slide, before, {"layout": name, "fits": not found, "note": note}
        forget_try(prs, slide, told)
    others = ['"%s"' % find_layout(prs, name).name for name, _ in tries[1:]]
    raise Refused(unfit_text(asked[1], others))


# ---------------------------------------------------------------------------------------------
# The layout of a new slide


# The line a slide whose layout has no title runs first: the master's title placed on it.
TITLE_CODE = "from design.boxes import add_title; add_title()\n"


def layout_tries(job):
    """The layouts a new slide's code is tried on, in order, as (part name, whether the master's
    title is placed first): the job's `layouts` ({"layout": part name, "title": true or false})
    when it gives any, else its `layout` alone."""
    listed = job.get("layouts")
    if isinstance(listed, list):
        tries = [(str(entry.get("layout", "")), entry.get("title") is True)
                 for entry in listed if isinstance(entry, dict)]
        if tries:
            return tries
    return [(str(job.get("layout", "")), False)]


def find_layout(prs, part_name):
    name = "/" + part_name
    for master in prs.slide_masters:
        for candidate in master.slide_layouts:
            if candidate.part.partname == name:
                return candidate
    raise Refused("the deck has no layout " + name)


def misfits(slide, before, edit=False):
    """Why what the code drew or changed does not fit on the slide at its floors, as the design
    package judges it (an edit's words over the words it left too), whether the code drew with
    the package or with python-pptx alone; nothing where the package is not there to judge."""
    tags = _judge()
    judge = getattr(tags, "misfits", None)
    if judge is None:
        return []
    return judge(slide, before, over_kept=True) if edit else judge(slide, before)


def _judge():
    """The design package's judge (`design.tags`), or None where the package is not there. Code
    that drew without the package has it imported here without its style file read: a call that
    draws nothing of design's never fails on a mistake in that file."""
    if "design.tags" in sys.modules:
        return sys.modules["design.tags"]
    import corvella
    workspace = corvella._workspace
    corvella._workspace = None
    try:
        import design.tags as tags
    except ImportError:
        return None
    finally:
        corvella._workspace = workspace
    return tags


def refusal_reasons(found):
    """The reasons `misfits` gives that refuse an agent's drawing: words too small to read, drawn
    over other words, or standing or running off the slide. A text that only holds more than its
    box fits, on the slide, is a note."""
    return [reason for reason in found if unreadable(reason) or reason.endswith(" off the slide")]


def reasons_text(found):
    shown = "; ".join(found[:4])
    if len(found) > 4:
        shown += "; and %d more" % (len(found) - 4)
    return shown


def unfit_text(found, others=(), edit=False, drawer="the code"):
    """The refusal of a drawing that does not fit: what does not fit (the first four), the other
    layouts it fits on none of, and what to do. `drawer` names what drew it (a slide tool's own
    edit is refused in the words of the code's)."""
    if edit:
        return ("what %s drew doesn't fit where it stands: %s. Nothing on the slide was "
                "changed: %s; draw fewer items or shorter texts, or give them more room"
                % (drawer, reasons_text(found), FIT_RULE))
    if others:
        return ("what the code drew doesn't fit where it stands: %s; nor does it fit on the "
                "layouts %s. Nothing was put on the slide: %s; draw fewer items or shorter texts, "
                "or give them more room" % (reasons_text(found), ", ".join(others), FIT_RULE))
    return ("what the code drew doesn't fit where it stands: %s. Nothing was put on the "
            "slide: %s; draw fewer items or shorter texts, give them more room, or choose "
            "another layout" % (reasons_text(found), FIT_RULE))


# What every shape the code draws or changes must keep, as the refusal tells it.
FIT_RULE = ("words need 9 pt or more as drawn (shrunk to fit too), in a colour that shows on what "
            "is under them, none over other words or off the slide")


def _shape_tree(slide):
    return slide.element.find(qn("p:cSld") + "/" + qn("p:spTree"))


def refuse_unfit_edit(slide, items_before, tree_before):
    """An edit judged as a new slide's drawing is, on what the code drew or changed (the items
    it left as they were are not its, though its words over theirs count): refused for each
    reason its drawing brings that the same items did not have before the code ran (a recolour
    of a drawing already over other words is no new misfit)."""
    unchanged = _unchanged_ids(slide, items_before)
    found = refusal_reasons(misfits(slide, unchanged, edit=True))
    if not found:
        return
    tree_now = _shape_tree(slide)
    tree_now.getparent().replace(tree_now, tree_before)
    try:
        had = set(misfits(slide, unchanged, edit=True))
    finally:
        tree_before.getparent().replace(tree_before, tree_now)
    found = [reason for reason in found if reason not in had]
    if found:
        raise Refused(unfit_text(found, edit=True))


def judge_tools_drawing(prs, job):
    """A slide tool's own drawing (add_shape, edit_shapes), judged as the code's edit is: the
    job's "judge" names the slide (a number from 1), the shapes the tool drew or changed
    ("drawn", ids; a group's member judged with its group) and the tool ("drawer"). On the slide
    as the tool left it, gives the reasons that refuse it ("reasons") with the refusal
    ("refused", None where it fits) and the notes on what holds more than its box ("notes"). Given "found" (those reasons), the slide is the one
    before the tool's change: the refusal names only the reasons the change brought (what was
    unreadable before it is no new misfit). Nothing is written."""
    asked = job["judge"]
    number = asked.get("slide")
    if not isinstance(number, int) or not 1 <= number <= len(prs.slides):
        raise Refused("there is no slide %s; the deck has %d" % (number, len(prs.slides)))
    slide = prs.slides[number - 1]
    corvella._bind(prs, slide, {}, {}, None)
    drawer = str(asked.get("drawer") or "the tool")
    # A group's member is judged with its group, the slide's item it stands in.
    asked_ids = {key for key in asked.get("drawn") or [] if isinstance(key, int)}
    drawn = set()
    for element in _shape_tree(slide):
        if not isinstance(element.tag, str):
            continue
        inside = {int(found.get("id")) for found in element.iter(qn("p:cNvPr"))
                  if (found.get("id") or "").isdigit()}
        if inside & asked_ids:
            drawn.add(_item_id(element))
    unchanged = [key for key in (_item_id(element) for element in _shape_tree(slide))
                 if key is not None and key not in drawn]
    found = refusal_reasons(misfits(slide, unchanged, edit=True))
    notes = []
    if "found" in asked:
        had = set(found)
        found = [reason for reason in asked.get("found") or [] if reason not in had]
    else:
        notes = [note for note in (_design_call("overflows", slide, unchanged) or [])
                 if note not in found]
    return {"ok": True, "changed": False, "reasons": found, "notes": notes,
            "refused": unfit_text(found, edit=True, drawer=drawer) if found else None}


def _item_id(element):
    """A shape tree item's id, as the design package reads it (`design.tags.id_of`).

    Its own copy: the runner judges edits also where the design package is absent or empty."""
    for child in element:
        if isinstance(child.tag, str) and child.tag.split("}")[-1].startswith("nv"):
            found = child.find(qn("p:cNvPr"))
            if found is not None and (found.get("id") or "").isdigit():
                return int(found.get("id"))
    return None


def _items_as_written(slide):
    """Each top-level item of the slide's shape tree as written, by its id."""
    from lxml import etree
    tree = _shape_tree(slide)
    return {_item_id(element): etree.tostring(element) for element in tree
            if isinstance(element.tag, str)}


def _unchanged_ids(slide, items_before):
    """The ids of the slide's top-level items the code left exactly as they were."""
    now = _items_as_written(slide)
    return [key for key, text in now.items() if key is not None and items_before.get(key) == text]


def unreadable(reason):
    """Whether a reason the design package gives for a misfit leaves words unreadable."""
    judge = getattr(_judge(), "unreadable", None)
    return bool(judge(reason)) if judge is not None else False


# The file beside the slide that lists the data changes of its charts (`replace_data`), which the
# program's one gate writes into each chart's own workbook when it reads the slide back.
WORKBOOK_CHANGES_FILE = "chart_workbooks.json"


def write_workbook_changes(out):
    from pptx.chart.chart import WORKBOOK_CHANGES
    if not WORKBOOK_CHANGES:
        return
    with open(os.path.join(os.path.dirname(out), WORKBOOK_CHANGES_FILE), "w",
              encoding="utf-8") as handle:
        json.dump({"changes": WORKBOOK_CHANGES}, handle, ensure_ascii=False)


def drop_slide(prs, slide):
    """Takes a slide the code was tried on out of the deck, with what the design package
    recorded of its drawing."""
    tags = sys.modules.get("design.tags")
    if tags is not None and hasattr(tags, "forget"):
        tags.forget(slide.element)
    lst = prs.part.element.find(qn("p:sldIdLst"))
    for entry in list(lst if lst is not None else []):
        rel = prs.part.rels.get(entry.get(qn("r:id")))
        if rel is not None and rel.target_part is slide.part:
            lst.remove(entry)
            prs.part.drop_rel(rel.rId)
    # Its name is free again for the next slide, which is then named as a first try is.
    prs.part.package._parts.pop(slide.part.partname, None)
    # Its charts' data changes went with it.
    from pptx.chart.chart import WORKBOOK_CHANGES
    del WORKBOOK_CHANGES[:]


def _told_count():
    svg = sys.modules.get("design.svg")
    return len(getattr(svg, "_TOLD", []))


def _forget_told(count):
    svg = sys.modules.get("design.svg")
    told = getattr(svg, "_TOLD", None)
    if isinstance(told, list):
        del told[count:]


# ---------------------------------------------------------------------------------------------
# The user's error


def _public(module_name):
    try:
        module = __import__(module_name)
        return list(getattr(module, "__all__", []))
    except Exception:
        return []


_POSITIONAL = re.compile(r"^(\w+)\(\) takes \d+ positional arguments? but \d+ (?:was|were) given")
_KEYWORD = re.compile(r"unexpected keyword argument '(\w+)'")


_OWN_IN_WORKSPACE = ("corvella.py", "slide_code.py", "design", "marks", "components")


def _place(error, workspace):
    place = None
    root = os.path.normcase(os.path.abspath(workspace)) if workspace else None
    for frame in traceback.extract_tb(error.__traceback__):
        if frame.filename == CODE_FILE:
            place = "line %d" % frame.lineno
        elif root:
            path = os.path.normcase(os.path.abspath(frame.filename))
            if path.lower().startswith(root.lower() + os.sep):
                relative = os.path.relpath(os.path.abspath(frame.filename), os.path.abspath(workspace))
                relative = relative.replace(os.sep, "/")
                # The workspace's copies of the helper module and the packages are ours, not the
                # agent's: their frames are never the place.
                if relative.split("/")[0].lower() in _OWN_IN_WORKSPACE:
                    continue
                place = "%s, line %d" % (relative, frame.lineno)
    return place


def _hint(error):
    if (isinstance(error, OSError) and error.errno == errno.EROFS and
            getattr(error, "filename", None) == "/dev/zero"):
        return ". The sandbox's /dev/zero only reads; keep the bytes in a bytearray"
    if isinstance(error, NameError) and getattr(error, "name", None):
        name = error.name
        if name in corvella.__all__:
            return ". %s comes from corvella: from corvella import %s" % (name, name)
        if name in _public("design"):
            return ". %s is a design helper: from design import %s" % (name, name)
    if isinstance(error, TypeError):
        text = str(error)
        keyword = _KEYWORD.search(text)
        if keyword and keyword.group(1) in OPTION_HINTS:
            return ". " + OPTION_HINTS[keyword.group(1)]
        positional = _POSITIONAL.match(text)
        if positional:
            function = positional.group(1)
            if function in _public("components"):
                return ". After the items, a component's options go by name: box=..., emphasis=..."
            return ". Give %s's other arguments by name, as its docstring shows" % function
    return ""


def user_error_place(error, workspace):
    place = _place(error, workspace)
    return place + ": " if place else ""


def user_error(error, workspace):
    place = _place(error, workspace)
    if isinstance(error, SystemExit):
        text = "SystemExit: %s" % (error.code,)
    else:
        text = "%s: %s" % (type(error).__name__, error)
    return (place + ": " if place else "") + text + _hint(error)


# ---------------------------------------------------------------------------------------------


def preload(record):
    global _preloaded
    workspace = record.get("workspace")
    if workspace:
        sys.path.insert(0, workspace)
        try:
            os.chdir(workspace)
        except OSError:
            pass
    try:
        import PIL.ImageFont  # noqa: F401
    except Exception:
        pass
    if workspace:
        try:
            import design  # noqa: F401
            import components  # noqa: F401
            # A package folder without its modules imports as an empty namespace: nothing of it
            # was preloaded.
            _preloaded = getattr(design, "__file__", None) is not None
        except Exception:
            pass


def main(job_path):
    with open(job_path, encoding="utf-8") as f:
        job = json.load(f)
    if job.get("wait") is True:
        preload(job)
        sys.stdin.readline()
        with open(os.path.join(os.path.dirname(os.path.abspath(job_path)), "job.json"), encoding="utf-8") as f:
            job = json.load(f)
    printed = _Printed()
    saved_stdout = sys.stdout
    sys.stdout = printed
    os.memfd_create = _memfd_refused
    os.mknod = _mknod
    os.sendfile = _sendfile
    if _os_splice is not None:
        os.splice = _splice
    sys.addaudithook(_watch_calls)
    if "ctypes" in sys.modules:
        # Imported before the hook: its libraries made then are watched all the same.
        _watch_ctypes()
    _code_lines[0] = str(job.get("code") or "").splitlines()
    _bound_tasks()
    try:
        result = run_job(job)
        if printed.over:
            raise PrintedTooMuch()
        result["printed"] = printed.getvalue()
    except PrintedTooMuch:
        result = {"error": PRINTED_TOO_MUCH}
    except Refused as refusal:
        result = {"error": str(refusal)}
    except MemoryError:
        # The run's memory bound: the add-in says how much the code may use.
        result = {"error": "MemoryError", "memory": True}
    except (Exception, SystemExit) as error:
        refused = refused_call_text(error)
        if isinstance(error, _ProgramRefused):
            result = {"error": user_error_place(error, job.get("workspace")) + NO_PROGRAMS}
        elif _out_of_address_space(error):
            # A thread's stack past the run's address space: its memory bound, told as the
            # threads' (each reserves its whole stack).
            result = {"error": user_error_place(error, job.get("workspace")) + _threads_text()}
        elif _past_task_bound(error):
            result = {"error": "RuntimeError: can't start new thread", "tasks": True}
        elif _processes_refused(error):
            result = {"error": user_error_place(error, job.get("workspace")) + NO_PROCESSES}
        elif refused is not None:
            result = {"error": user_error_place(error, job.get("workspace")) + refused}
        elif isinstance(error, OSError) and error.errno in (errno.ENOMEM, errno.ENOBUFS):
            # A mapping past the bound (or a shared anonymous one, which the sandbox can't
            # count) is refused so too, and so is a socket's buffer where the kernel charges
            # the run's memory ("No buffer space available").
            result = {"error": "MemoryError", "memory": True}
        elif isinstance(error, OSError) and error.errno in (errno.EMFILE, errno.ENFILE):
            # The runner's own files (the slide, the result) are named by paths the code never saw.
            result = {"error": too_many_open_text()}
        elif printed.over:
            result = {"error": PRINTED_TOO_MUCH}
        else:
            result = {"error": user_error(error, job.get("workspace"))}
    finally:
        sys.stdout = saved_stdout
    try:
        text = result_text(result)
    except MemoryError:
        text = json.dumps({"error": "MemoryError", "memory": True})
    write_result(job["result"], text)


def too_many_open_text():
    most = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
    return "the code held all the %d files a run may have open; close the files it opens" % most


def write_result(path, text):
    """Writes result.json, after closing what the code left open when that takes every
    descriptor there is (the code has ended; the runner's own are its standard streams)."""
    try:
        f = open(path, "w", encoding="utf-8")
    except OSError as error:
        if error.errno not in (errno.EMFILE, errno.ENFILE):
            raise
        os.closerange(3, os.sysconf("SC_OPEN_MAX"))
        f = open(path, "w", encoding="utf-8")
    with f:
        f.write(text)


def result_text(result):
    """The result as JSON text; a lone surrogate the code printed (or raised) cannot be written
    as UTF-8, so such a result becomes the refusal that names it."""
    text = json.dumps(result, ensure_ascii=False)
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        code = ord(error.object[error.start])
        text = json.dumps({"error": "the code's output holds a lone surrogate (U+%04X), which is "
                                    "no text; print text only" % code})
    return text


if __name__ == "__main__":
    main(sys.argv[1])
