"""Replies of the mock provider (server.mjs) on the Responses route, as the scripts that write
its script inline build them: a function call, or an answer's words in pieces. Each is taken
only by a request whose body holds `ask`; `extra` adds the reply's own keys (delay_ms, ...).

    sys.path.insert(0, "tests/peers/mock-provider")
    import responses
    json.dumps([responses.call("f1", ask, "corvella__python", arguments),
                responses.words("f2", ask, ["Done."], delay_ms=300)])
"""


def _reply(rid, ask, events, extra):
    events = ([{"type": "response.created", "response": {"id": rid, "status": "in_progress", "output": []}}]
              + events
              + [{"type": "response.completed", "response": {"id": rid, "status": "completed", "usage": {"input_tokens": 40, "output_tokens": 8}}}])
    return {"route": "/v1/responses", "when": ask, "events": events, **extra}


def call(rid, ask, name, arguments, **extra):
    """A call of the tool `name` with `arguments` (its JSON text), its id "call_" + rid."""
    return _reply(rid, ask, [
        {"type": "response.output_item.added", "output_index": 0, "item": {"id": "fc1", "type": "function_call", "call_id": "call_" + rid, "name": name, "arguments": "", "status": "in_progress"}},
        {"type": "response.function_call_arguments.delta", "item_id": "fc1", "output_index": 0, "delta": arguments},
        {"type": "response.output_item.done", "output_index": 0, "item": {"id": "fc1", "type": "function_call", "call_id": "call_" + rid, "name": name, "arguments": arguments, "status": "completed"}}], extra)


def words(rid, ask, pieces, **extra):
    """An answer of the words `pieces`, one delta each."""
    return _reply(rid, ask, [
        {"type": "response.output_item.added", "output_index": 0, "item": {"id": "m", "type": "message", "role": "assistant", "content": []}},
        {"type": "response.content_part.added", "item_id": "m", "output_index": 0, "content_index": 0, "part": {"type": "output_text", "text": "", "annotations": []}}]
        + [{"type": "response.output_text.delta", "item_id": "m", "output_index": 0, "content_index": 0, "delta": p} for p in pieces]
        + [{"type": "response.output_item.done", "output_index": 0, "item": {"id": "m", "type": "message", "role": "assistant", "status": "completed", "content": [{"type": "output_text", "text": "".join(pieces), "annotations": []}]}}], extra)
