#!/usr/bin/python3
"""Generated sequences of the pane's inputs for the published OpenCode (opencode_turns.sh's road
"sequences"): `steps SEED N FIRST [DRAW]` prints sequence N's inputs on one line, then the chats they
make ("chat: Turn1 Turn2|Turn3 ..."), the next message's number and the host's arguments, one a
line; `mock FIRST LAST` prints the mock's replies for those messages; `check CHATS HISTORY DIR`
checks each chat as reopened from chats.db (the files DIR/<id>.log): every message stored once in
its own chat, every answer whole as the model sent it, or, ended "Stopped.", what came of it
before the stop; `holds BOUND` reads the host's output and prints each input that held the
pane's thread BOUND ms or longer, with its figure."""
import json
import random
import re
import sys


def answer(n):
    return f"Answer {n} says the quarterly review is on slide {n}, " + "and so on, " * 60 + \
        f"whole to its last word {n}."


# The models a person picks for OpenCode in settings (both the loopback mock's: OpenCode's own
# choice is the one its configuration names), and the other program the settings switch to and
# back from (its tab lists its own choice whether or not it is installed; no message goes to it).
OPENCODE_MODELS = ["mock-model", "Default"]
OTHER_PROGRAM = "Claude Code/Default"

# How a sequence is drawn: the longest gap between two inputs (ms), how often (in a hundred) the
# person first waits for the answer to end, and the share of each input (its bound of a draw of
# 0-99, in order: a message, a stop, New chat, a model picked, another program, a chat from the
# drawer; the rest the close).
DRAWS = {
    # A person's real 0-3 s, at times after the answer has ended (where OpenCode 1.14 writes its
    # rest seconds later), the settings' inputs among the others.
    "settings": {"gap": 3000, "idle": 60, "bounds": [38, 45, 54, 72, 82, 92]},
    # The earlier draw, kept for the seeds it met: no settings, the gaps scaled to a tenth.
    "scaled": {"gap": 300, "idle": 0, "bounds": [50, 62, 80, 80, 80, 92]},
}


def steps(seed, index, first, draw="settings"):
    rng = random.Random(seed * 1000 + index)
    longest, idle = DRAWS[draw]["gap"], DRAWS[draw]["idle"]
    send, stop, new_chat, model, program, drawer = DRAWS[draw]["bounds"]

    def gap():
        return ["--pane-linger", str(rng.randint(0, longest))]

    args, chats, current, number = [], [[]], 0, first
    # Whether a message went from the open conversation since it began (New chat, a chat from
    # the drawer): its program is then known to the pane; a chat opened from the drawer knows its
    # program only from the agent's session chats.db stored for it, which a message stopped
    # before its program started never made. A chat that another program's choice may leave or
    # keep (unknown) is noted by the chat it may go on: `joins[i]` = that chat.
    sent_here, joins = False, {}
    for step in range(rng.randint(3, 8)):
        if step > 0 and idle and rng.randint(0, 99) < idle:
            args += ["--pane-wait-idle", "120"]
        args += gap()
        pick = 0 if step == 0 else rng.randint(0, 99)
        if pick < send:
            args += ["--pane-type", f"Turn{number}", "--pane-key", "Return"]
            chats[current].append(f"Turn{number}")
            number += 1
            sent_here = True
        elif pick < stop:
            args += ["--pane-press", "composer_send_button"]
        elif pick < new_chat:
            args += ["--pane-press", "new_chat_button"]
            chats.append([])
            current = len(chats) - 1
            sent_here = False
        elif pick < model:
            # A model picked in settings for the same program: the chat goes on.
            args += ["--pane-pick", "OpenCode/" + rng.choice(OPENCODE_MODELS)]
        elif pick < program:
            # Another program chosen in settings, and OpenCode again: a chat that has messages
            # (its program known) is left for a new conversation; an empty one stays.
            args += ["--pane-pick", OTHER_PROGRAM] + gap() + \
                ["--pane-pick", "OpenCode/" + rng.choice(OPENCODE_MODELS)]
            if chats[current]:
                left = current
                chats.append([])
                current = len(chats) - 1
                if not sent_here:
                    joins[current] = left
                sent_here = False
        elif pick < drawer:
            # (A chat that may have gone on another is no row of its own to pick.)
            others = [i for i, c in enumerate(chats) if c and i != current and i not in joins]
            if not others:
                continue
            current = rng.choice(others)
            sent_here = False
            title = chats[current][0]
            args += ["--pane-press", "history_button", "--pane-press", title,
                     "--pane-wait-chat", f"> {title}"]
        else:
            break  # the close
    print(" ".join(args))
    # Each chat's messages; "<TurnN" after a chat's: it may be the chat titled TurnN gone on.
    print("chat: " + "|".join(" ".join(c) + (f"<{chats[joins[i]][0]}" if i in joins else "")
                              for i, c in enumerate(chats) if c))
    print(f"next: {number}")
    # The host's arguments, one a line.
    for arg in args:
        print(arg)


def mock(first, last):
    def chunk(n, delta, end=False):
        c = {"id": f"c{n}", "object": "chat.completion.chunk", "created": 1, "model": "mock-model",
             "choices": [dict({"index": 0, "delta": delta}, **({"finish_reason": "stop"} if end else {}))]}
        if end:
            c["usage"] = {"prompt_tokens": 10, "completion_tokens": 5, "total_tokens": 15}
        return c

    def reply(n, text, when):
        words = re.findall(r"\S+ ?", text)
        return {"route": "/v1/chat/completions", "when": when,
                "events": [chunk(n, {"role": "assistant", "content": ""})] +
                [chunk(n, {"content": w}) for w in words] + [chunk(n, {}, True), "data: [DONE]\n\n"]}
    replies = []
    # By the message the request holds, the latest first (a request holds the messages before it
    # too); twice each, as the request for a chat's title holds its first message.
    for n in range(last, first - 1, -1):
        replies += [reply(n, answer(n), f"Turn{n}")] * 2
    title = {"route": "/v1/chat/completions",
             "events": [chunk(0, {"role": "assistant", "content": "Slide one"}, True), "data: [DONE]\n\n"]}
    replies += [title] * 40
    print(json.dumps(replies))


def saved_chat_id(title, history):
    ids = re.findall(r"\| " + re.escape(title) + r" \|.*?([0-9a-f]{15})", history)
    found = re.search(r"([0-9a-f]{15}).*\| " + re.escape(title) + r" \|", history)
    return (ids or [found.group(1) if found else None])[0]


def check(chats_line, history, folder):
    failures = []
    chats, may_join = [], {}
    for c in chats_line.split("|"):
        if not c:
            continue
        messages, _, joined = c.partition("<")
        chats.append(messages.split())
        if joined:
            may_join[chats[-1][0]] = joined
    # A chat that may have gone on another (its program unknown to the pane when another was
    # chosen) and has no row of its own did: its messages are that chat's, in the order sent.
    for title, joined in may_join.items():
        if saved_chat_id(title, history) is None:
            gone_on = next(c for c in chats if c[0] == title)
            into = next(c for c in chats if c[0] == joined)
            into[:] = sorted(into + gone_on, key=lambda m: int(m[4:]))
            chats.remove(gone_on)
    for messages in chats:
        title = messages[0]
        chat_id = saved_chat_id(title, history)
        if chat_id is None:
            failures.append(f"no saved chat of {title}")
            continue
        shown = open(f"{folder}/{chat_id}.log").read().splitlines()
        turns, current = [], None
        for line in shown:
            if line.startswith("[notice]") or not line.strip():
                continue
            if line.startswith("> "):
                current = [line[2:], []]
                turns.append(current)
            elif current is not None:
                current[1].append(line)
        stored = [t[0] for t in turns]
        if stored != messages:
            failures.append(f"chat of {title} stores {stored}, not {messages} once each")
        for message, lines in turns:
            n = int(message[4:]) if message[4:].isdigit() else -1
            whole = answer(n)
            if lines and lines[-1] == "Stopped.":
                said = " ".join(lines[:-1])
                if not whole.startswith(said):
                    failures.append(f"{message}: the stopped answer is not what came of it: {said[:200]}")
            elif " ".join(lines) != whole:
                failures.append(f"{message}: the answer is not whole: {' '.join(lines)[:200]}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def holds(bound, output):
    """Each input of the host's output (its lines "hostsim: pane thread held N ms at most by
    "INPUT"") that held the pane's thread `bound` ms or longer, and the longest of all."""
    found = [(int(ms), step) for ms, step in
             re.findall(r'^hostsim: pane thread held (\d+) ms at most by "(.*)"$', output, re.M)]
    if not found:
        print("the host printed no input's hold of the pane's thread")
        return 1
    over = [f"\"{step}\" held the pane's thread {ms} ms" for ms, step in found if ms >= bound]
    for line in over:
        print(line)
    longest = max(found)
    if not over:
        print(f'{longest[0]} ms by "{longest[1]}"')
    return 1 if over else 0


if __name__ == "__main__":
    if sys.argv[1] == "steps":
        steps(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), *sys.argv[5:6])
    elif sys.argv[1] == "mock":
        mock(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "holds":
        sys.exit(holds(int(sys.argv[2]), sys.stdin.read()))
    else:
        sys.exit(check(sys.argv[2], open(sys.argv[3]).read(), sys.argv[4]))
