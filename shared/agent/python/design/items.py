"""Reading a component's items and options, with messages that say what the component takes.

    FIELDS = ("title", "text", "icon")
    SHORT = {1: ("title",), 2: ("title", "text")}
    items = read_items(items, FIELDS, SHORT, "columns", count=(1, 6))
    lit = check_index(emphasis, len(items), "columns")
"""

__all__ = ["read_items", "check_index", "check_count", "check_kind"]


def _fields_text(fields):
    return ", ".join('"%s"' % f for f in fields)


def _short_forms(short):
    return " or ".join("(%s)" % ", ".join(short[n]) for n in sorted(short))


def read_items(items, fields, short=None, component="component", count=None):
    """The items as dicts with every field ("" where not given): each item a dict of those
    keys, a string (the first field), or a tuple of a short form's length."""
    fields = tuple(fields)
    short = dict(short or {})
    if isinstance(items, (str, bytes, dict)) or not hasattr(items, "__iter__"):
        raise ValueError("%s takes a list of items, each a dict with keys %s"
                         % (component, _fields_text(fields)))
    items = list(items)
    if not items:
        raise ValueError("%s needs at least one item" % component)
    read = []
    for i, item in enumerate(items, 1):
        if isinstance(item, dict):
            for key in item:
                if key not in fields:
                    raise ValueError("%s: item %d has key %r; the keys are %s"
                                     % (component, i, key, ", ".join(fields)))
            given = dict(item)
        elif isinstance(item, str):
            given = {fields[0]: item}
        elif isinstance(item, (tuple, list)) and len(item) in short:
            given = dict(zip(short[len(item)], item))
        else:
            forms = _short_forms(short)
            raise ValueError("%s: item %d is %r; write it as a dict with keys %s%s"
                             % (component, i, item, ", ".join(fields),
                                (", or as " + forms) if forms else ""))
        read.append({field: given.get(field, "") for field in fields})
    check_count(len(read), count, component)
    return read


def check_count(n, count, component):
    """Checks a number of items: count None passes; a number must equal n, a pair (fewest,
    most) must hold it, a set must contain it."""
    if count is None:
        return
    if isinstance(count, (set, frozenset)):
        if n in count:
            return
        allowed = " or ".join(str(c) for c in sorted(count))
    elif isinstance(count, (tuple, list)):
        fewest, most = count
        if fewest <= n <= most:
            return
        allowed = "%s to %s" % (fewest, most)
    else:
        if n == count:
            return
        allowed = "exactly %s" % count
    raise ValueError("%s takes %s items; you gave %d" % (component, allowed, n))


def check_index(value, n, component, what="emphasis"):
    """An item's index (from 0) checked, or None."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < n:
        raise ValueError("%s: %s is an item's index, 0 to %d, or None; you gave %r"
                         % (component, what, n - 1, value))
    return value


def check_kind(kind, kinds, component):
    """Checks a kind against the component's kinds; gives it."""
    kinds = list(kinds)
    if kind in kinds:
        return kind
    quoted = [repr(k) for k in kinds]
    listed = quoted[0] if len(quoted) == 1 else ", ".join(quoted[:-1]) + " or " + quoted[-1]
    raise ValueError("%s: unknown kind %r; use %s" % (component, kind, listed))
