#!/usr/bin/env bash
# Generated strokes through the real program: hostsim_app with the add-in, its pane, the built
# agent, the loopback mock provider and the service stand-in, a few seeded sequences in one chat.
# Each sequence types (one WM_CHAR a character, two beyond the first plane), types with AltGr
# (Ctrl and Alt held, as Windows reports it), pastes texts another program copied (CR LF, CR
# alone), drops texts, moves the caret, selects, deletes, undoes and redoes, then sends with
# Return; the model's request and chats.db hold what a plain editor holds after the same strokes,
# byte for byte, white space at the message's ends (line breaks, spaces, no-break spaces)
# included. CORVELLA_SEED repeats a run, the seed printed; CORVELLA_SEQUENCES draws more than 4.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

sequences=${CORVELLA_SEQUENCES:-4}
# The mock's replies, one a message: its own 24, or as many as the sequences in a private file
# that the mock has read once it has started.
mock_script=hostsim/app/tests/composer-text-mock.json
if ((sequences > 24)); then
  mock_script=$(mktemp /tmp/composer-mock-XXXXXX)
  python3 - "$sequences" >"$mock_script" <<'PY'
import json, sys
first = json.dumps(json.load(open("hostsim/app/tests/composer-text-mock.json"))[0])
print("[" + ",\n".join(first.replace('"t1"', f'"t{n}"') for n in range(1, int(sys.argv[1]) + 1)) + "]")
PY
fi
chat_peers_start "$mock_script"
[[ $mock_script == hostsim/* ]] || rm -f "$mock_script"
runs=0
seed=${CORVELLA_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "composer road: seed $seed (CORVELLA_SEED=$seed repeats it)"

# The steps (NUL separated) and, after them, the texts a plain editor holds (NUL separated).
python3 - "$seed" "$sequences" >"$chat_work/generated" <<'PY'
import random, sys
rng = random.Random(int(sys.argv[1]))
plain = "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789 .,-!?"
others = ["\U0001F914", "\U0001F469\u200D\U0001F467", "\u00E9", "\u05D0", "e\u0301", "\u4E2D"]
altgr = ["@", "\u20AC", "{", "[", "\\", "~", "|", "\u0105", "\u0107", "\u0119", "\u0142",
         "\u0144", "\u00F3", "\u015B", "\u017A", "\u017C", "\u0141", "\u017B"]
copied = ["Make slide 2:", "shorter title", "bigger chart", "caf\u00E9", "\U0001F914 ok", "x"]
ends = ["\r\n", "\r\n", "\r", "\n"]
def one_form(t):
    return t.replace("\r\n", "\n").replace("\r", "\n")
steps, texts = [], []
for _ in range(int(sys.argv[2])):
    text, caret, anchor = [], 0, 0
    undo, undone, typing = [], 0, False
    def write(added, typed):
        global text, caret, anchor, undo, undone, typing
        start, end = min(caret, anchor), max(caret, anchor)
        if start == end and not added:
            return
        del undo[len(undo) - undone:]
        undone = 0
        if typed and typing and start == end and undo and undo[-1][0] + len(undo[-1][2]) == start:
            undo[-1][2] += added
        else:
            undo.append([start, text[start:end], list(added), caret, anchor])
        typing = typed
        text[start:end] = added
        caret = anchor = start + len(added)
    def move(to, extend):
        global caret, anchor, typing
        caret = max(0, min(to, len(text)))
        if not extend:
            anchor = caret
        typing = False
    for _ in range(rng.randint(4, 14)):
        what = rng.randrange(12)
        if what < 3:
            s = "".join(rng.choice(plain) for _ in range(rng.randint(1, 4))) if what < 2 else rng.choice(others)
            steps += ["--pane-type", s]
            write(list(s), True)
        elif what == 3:
            s = rng.choice(altgr)
            steps += ["--pane-altgr", s]
            write([s], True)
        elif what == 4:
            steps += ["--pane-key", "Backspace"]
            if caret == anchor and caret > 0:
                caret -= 1
            write([], False)
        elif what == 5:
            steps += ["--pane-key", "Delete"]
            if caret == anchor and caret < len(text):
                caret += 1
            write([], False)
        elif what == 6:
            extend, left = rng.random() < 0.5, rng.random() < 0.5
            steps += ["--pane-key", ("Shift+" if extend else "") + ("Left" if left else "Right")]
            if caret != anchor and not extend:
                move(min(caret, anchor) if left else max(caret, anchor), False)
            else:
                move(caret - 1 if left else caret + 1, extend)
        elif what == 7:
            home = rng.random() < 0.5
            steps += ["--pane-key", "Ctrl+" + ("Home" if home else "End")]
            move(0 if home else len(text), False)
        elif what == 8:
            steps += ["--pane-key", "Ctrl+A"]
            anchor, caret, typing = 0, len(text), False
        elif what == 9:
            if rng.random() < 0.6:
                steps += ["--pane-key", "Ctrl+Z"]
                if undone < len(undo):
                    undone += 1
                    at, removed, added, c, a = undo[len(undo) - undone]
                    text[at:at + len(added)] = removed
                    typing, anchor, caret = False, a, c
            else:
                steps += ["--pane-key", "Ctrl+Y"]
                if undone:
                    at, removed, added, c, a = undo[len(undo) - undone]
                    undone -= 1
                    text[at:at + len(removed)] = added
                    caret = anchor = at + len(added)
                    typing = False
        else:
            pasted = "".join(rng.choice(copied) + rng.choice(ends) for _ in range(rng.randint(1, 3)))
            if what == 10:
                steps += ["--pane-paste", pasted]
            else:
                steps += ["--pane-drop-text", pasted]
                move(caret, False)
            write(list(one_form(pasted)), False)
    # A word at each end, so that the message is never all spaces, and white space around them
    # as people leave it (line breaks typed with Shift+Return, spaces, no-break spaces), most
    # often at both ends: the model's request holds it as chats.db does.
    def white_end():
        ways = [["\n"], ["\n", "\n"], [" "], [" ", " "], ["\u00A0"], ["\u00A0", " "],
                ["\n", "\u00A0"], [" ", "\n"]]
        return rng.choice(ways) if rng.random() < 0.75 else []
    def type_white(chars):
        for c in chars:
            steps.extend(["--pane-key", "Shift+Return"] if c == "\n" else ["--pane-type", c])
            write([c], c != "\n")
    head, tail = white_end(), white_end()
    steps += ["--pane-key", "Ctrl+End", "--pane-type", " ok"]
    move(len(text), False)
    write(list(" ok"), True)
    type_white(tail)
    steps += ["--pane-key", "Ctrl+Home"]
    move(0, False)
    type_white(head)
    steps += ["--pane-type", "go ", "--pane-key", "Escape", "--pane-key", "Return",
              "--pane-wait-idle", "30"]
    write(list("go "), True)
    texts.append("".join(text))
sys.stdout.write("\0".join(steps) + "\0\0" + "\0".join(texts) + "\0")
PY
steps=()
written=()
in_texts=0
while IFS= read -r -d '' item; do
  if [[ $in_texts == 0 && -z $item ]]; then
    in_texts=1
  elif [[ $in_texts == 0 ]]; then
    steps+=("$item")
  else
    written+=("$item")
  fi
done <"$chat_work/generated"

new_profile user
chats_db=$chats/chats.db
run_hostsim_on "$profile" --pane-size 400x800 "${steps[@]}" --chat-log
check "the run ends well" test "$run_status" = 0 || show_runs

check_sent_texts "sequence of seed $seed"
[[ $failed == 0 ]] || show_runs
exit "$failed"
