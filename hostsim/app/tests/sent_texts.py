"""The texts a chat's messages were written as, against what the model was asked and chats.db
kept: argv[1] the written texts, each ended by a NUL; argv[2] the mock provider's requests
(JSON lines); argv[3] chats.db. One line a text: its number, 1 when the model's request of its
turn holds it byte for byte (the last user item's texts, alone or after a line of context), 1
when its stored turn's message is it, the request's texts and the stored message."""
import json, sqlite3, sys
written = open(sys.argv[1], "rb").read().split(b"\0")[:-1]
bodies = [json.loads(r["body"]) for r in map(json.loads, open(sys.argv[2], encoding="utf-8"))
          if r.get("path") == "/v1/responses"]
def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings(v)
# The user's words of the model's Nth request: its last input item's texts.
def last_user_texts(body):
    items = [i for i in body.get("input", []) if isinstance(i, dict) and i.get("role") == "user"]
    return list(strings(items[-1])) if items else []
db = sqlite3.connect(sys.argv[3])
stored = [json.loads(t)["message"].encode() for (t,) in
          db.execute("SELECT turn FROM turns ORDER BY rowid")]
for n, text in enumerate(written):
    asked = last_user_texts(bodies[n]) if n < len(bodies) else []
    request = any(s.encode() == text or s.encode().endswith(b"\n" + text) for s in asked)
    kept = n < len(stored) and stored[n] == text
    print(f"{n}\t{int(request)}\t{int(kept)}\t{asked!r}\t{stored[n] if n < len(stored) else None!r}")
