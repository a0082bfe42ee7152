"""Restyle and redraw: a slide given the current style, a component drawn again where it stands.

`component` makes a component function remember its call on the group it returns; `restyle`
recolours what the helpers drew from the roles in its look tags, leaving what the user changed by
hand; `redraw` draws a component again from its call tag, with changed inputs or as another
component, and keeps what the user retyped, recoloured, added or deleted.
"""

import copy
import functools
import importlib
import inspect
import json
import sys

from pptx.dml.fill import FillFormat
from pptx.oxml import OxmlElement
from pptx.oxml import order
from pptx.oxml.ns import qn
from pptx.shapes.shapetree import shape_factory

from design import tags

_HAND_EDITS = ("keep", "change")
_ALIKE = {"title": "label", "label": "title"}
_SIGN_STARTS = ("+", "-", "\u2212")


def _slide():
    import corvella
    return corvella._need_slide()


def _check_hand_edits(who, hand_edits):
    if hand_edits not in _HAND_EDITS:
        raise ValueError('%s: hand_edits is "keep" or "change", not %r' % (who, hand_edits))


def _style_value(key, default):
    from design import style
    found = style.STYLE
    if isinstance(found, dict):
        return found.get(key, default)
    return getattr(found, key, default)


# ---------------------------------------------------------------------------------------------
# component


def _is_group(value):
    element = getattr(value, "element", None)
    return element is not None and getattr(element, "tag", None) == qn("p:grpSp")


def _module_attr(module_name, name, default=None):
    module = sys.modules.get(module_name)
    return getattr(module, name, default) if module is not None else default


def _normal_items(module_name, function_name, items):
    fields = _module_attr(module_name, "FIELDS")
    if not fields:
        return items
    short = _module_attr(module_name, "SHORT") or {}
    from design.items import read_items
    read = read_items(items, tuple(fields), short, function_name)
    return [{k: v for k, v in item.items() if v not in ("", None, [], {})} for item in read]


def _inputs(function, signature, args, kwargs):
    bound = signature.bind(*args, **kwargs)
    inputs = {}
    for name, value in bound.arguments.items():
        parameter = signature.parameters[name]
        if parameter.kind == parameter.VAR_KEYWORD:
            inputs.update(value)
        elif parameter.kind != parameter.VAR_POSITIONAL:
            inputs[name] = value
    inputs.pop("box", None)
    return inputs


def _record(function, signature, args, kwargs, group):
    try:
        inputs = json.loads(json.dumps(_inputs(function, signature, args, kwargs)))
    except (TypeError, ValueError):
        return  # not plain data: this call can't be drawn again
    first = next(iter(signature.parameters), None)
    if first is not None and first in inputs:
        try:
            inputs[first] = _normal_items(function.__module__, function.__name__, inputs[first])
        except Exception:
            pass  # items the module's fields can't read stay as they were given
    call = {"component": function.__name__, "module": function.__module__, "inputs": inputs}
    asked_look, first_box = _marks()
    if asked_look:
        call["look"] = _style_value("look", "light")
    drew = tags.frame(group.element)
    if first_box is not None:
        call["box"] = [round(float(v), 2) for v in tuple(first_box)[:4]]
    if drew is not None:
        call["drew"] = [round(v, 2) for v in drew]
    tags.record_call(group.element, call)


def _reset_marks():
    """Forgets the first box content_box gave and whether the look was asked for, at the start
    of an outermost component call."""
    from design import boxes, style
    boxes._first_box = None
    style._look_asked = False


def _marks():
    """(whether the drawing asked for the look, the first box content_box gave)."""
    from design import boxes, style
    return style._look_asked, boxes._first_box


def component(function):
    """Decorator: the group the component function returns remembers its call (CORVELLA.CALL),
    so redraw can draw it again."""
    signature = inspect.signature(function)

    @functools.wraps(function)
    def drawing(*args, **kwargs):
        if tags._depth == 0:
            _reset_marks()
        tags._depth += 1
        try:
            result = function(*args, **kwargs)
        finally:
            tags._depth -= 1
        if tags._depth == 0 and _is_group(result):
            _record(function, signature, args, kwargs, result)
        return result

    if not function.__doc__:
        module = sys.modules.get(function.__module__)
        drawing.__doc__ = getattr(module, "__doc__", None)
    drawing._corvella_component = True
    return drawing


# ---------------------------------------------------------------------------------------------
# Putting parts back as a spec says


def _apply_color(holder_find, holder_make, spec, size=None, bold=False):
    import corvella
    fill = FillFormat(holder_find, holder_make)
    if spec.startswith("on:"):
        from design.colors import text_on
        spec = str(text_on(spec[3:], size, bold))
    corvella.color(fill, spec)


def _spec_fill(element, spec):
    props = lambda: element.find(qn("p:spPr"))
    _apply_color(props, props, spec)


def _spec_line(element, spec):
    def line():
        return order.get_or_add(element.find(qn("p:spPr")), "a:ln")
    _apply_color(line, line, spec)


def _spec_text(element, index, spec):
    found = tags.paragraphs(element)
    if not 0 <= index < len(found):
        return
    for run in found[index].findall(qn("a:r")):
        rpr = run.find(qn("a:rPr"))
        if rpr is None:
            rpr = OxmlElement("a:rPr")
            run.insert(0, rpr)
        # Text chosen for its fill is chosen again at its run's size.
        size = int(rpr.get("sz")) / 100.0 if (rpr.get("sz") or "").isdigit() else None
        _apply_color(lambda rpr=rpr: rpr, lambda rpr=rpr: rpr, spec, size, rpr.get("b") in ("1", "true"))


def _spec_radius(element, spec):
    from design.shapes import corner_geometry
    props = element.find(qn("p:spPr"))
    if props is None or props.find(qn("a:prstGeom")) is None:
        return
    corner_geometry(shape_factory(element, None), float(_style_value("radius", 0.0) or 0.0), spec)


def _spec_shadow(element, spec):
    props = element.find(qn("p:spPr"))
    if props is None:
        return
    order.remove_all(props, "a:effectLst", "a:effectDag")
    from design.style import shadow_element
    effects = shadow_element(str(_style_value("shadow", "none") or "none"))
    if effects is not None:
        order.insert_child(props, effects)


_REDO = {"fill": _spec_fill, "line": _spec_line, "radius": _spec_radius, "shadow": _spec_shadow}


# ---------------------------------------------------------------------------------------------
# restyle


def _restyle_shape(element, look, keep):
    """Redoes the parts of one shape from their specs; gives whether a part was kept."""
    kept = False
    for key in tags.PARTS:
        entry = look.get(key)
        if not entry:
            continue
        if entry[1] != tags.part_fingerprint(element, key):
            if tags.programs_own(element, look, key):
                continue
            if keep:
                kept = True
                continue
        _REDO[key](element, entry[0])
        entry[1] = tags.part_fingerprint(element, key)
    texts = look.get("text") or []
    for index, entry in enumerate(texts):
        if not entry:
            continue
        if entry[1] != tags.part_fingerprint(element, "text", index):
            if tags.programs_own(element, look, "text", index):
                continue
            if keep:
                kept = True
                continue
        _spec_text(element, index, entry[0])
        entry[1] = tags.part_fingerprint(element, "text", index)
    return kept


def restyle(hand_edits="keep"):
    """Gives the call's slide the current style (style.py) wherever the helpers and components
    drew, keeping what was recoloured by hand unless hand_edits="change"; prints what it did."""
    _check_hand_edits("restyle", hand_edits)
    slide = _slide()
    part = slide.part
    restyled, kept, not_ours, other_look = 0, [], 0, []
    look_now = _style_value("look", "light")
    for item in tags.items(slide.element.find(qn("p:cSld")).find(qn("p:spTree"))):
        if _is_placeholder(item):
            continue
        ours = False
        for leaf in tags.leaves(item):
            look = tags.read_look(leaf, part)
            if look is None:
                continue
            ours = True
            if _restyle_shape(leaf, look, hand_edits == "keep"):
                kept.append(tags.name_of(leaf))
            else:
                restyled += 1
            tags.write_json_tag(leaf, part, tags.LOOK_TAG, look)
        if not ours:
            not_ours += 1
        for group in _groups_in(item):
            call = tags.read_call(group, part)
            if call and call.get("look") and call["look"] != look_now:
                other_look.append(tags.name_of(group))
    said = ["Restyled %d shapes." % restyled]
    if kept:
        said.append('Kept what was changed by hand on %d: %s (restyle(hand_edits="change") restyles '
                    'them too).' % (len(kept), ", ".join(kept)))
    if not_ours:
        said.append("%d shapes on the slide aren't from the components (the user's, pictures, "
                    "charts): left as they were." % not_ours)
    if other_look:
        said.append("Drawn in another look than %r, which only a redraw changes: %s."
                    % (look_now, ", ".join('redraw("%s")' % n for n in other_look)))
    print(" ".join(said))


def _is_placeholder(element):
    nvpr = tags._nvpr(element)
    return nvpr is not None and nvpr.find(qn("p:ph")) is not None


def _groups_in(element):
    return [g for g in element.iter(qn("p:grpSp"))]


# ---------------------------------------------------------------------------------------------
# redraw


def _tree(slide):
    return slide.element.find(qn("p:cSld")).find(qn("p:spTree"))


def _components(slide):
    part = slide.part
    return [g for g in _tree(slide).iter(qn("p:grpSp"))
            if tags.read_call(g, part) is not None]


def _which(slide, given):
    found = _components(slide)
    if given is None:
        if len(found) == 1:
            return found[0]
        listed = ('the slide has ' + ", ".join('"%s"' % tags.name_of(g) for g in found) if found
                  else "the slide has none a component drew (or none drawn since redraw came in)")
        raise ValueError("redraw: say which component, by its group's name or id: " + listed)
    element = getattr(given, "element", None)
    if element is None:
        import corvella
        shape = corvella.shape(given)
        if shape is None:
            raise ValueError("redraw: the slide has no shape %r" % (given,))
        element = shape.element
    node = element
    while node is not None:
        if any(node is g for g in found):
            return node
        node = node.getparent()
    label = tags.name_of(element) if getattr(given, "element", None) is not None else given
    raise ValueError("redraw: %r wasn't drawn by a component (or was drawn before redraw came in); "
                     "draw it again with the component" % (label,))


def _library():
    import components
    return components


def _library_names():
    return list(getattr(_library(), "__all__", []))


def _function_for(name, module_name, to):
    """The component function to draw with, and the module that defines it."""
    library = _library()
    if to is None and module_name:
        try:
            module = importlib.import_module(module_name)
        except ModuleNotFoundError as error:
            if error.name and (module_name == error.name or module_name.startswith(error.name + ".")):
                module = None
            else:
                raise
        candidate = getattr(module, name, None) if module is not None else None
        if callable(candidate) and candidate is not getattr(library, name, None):
            return candidate
    candidate = getattr(library, name, None)
    if callable(candidate) and name in _library_names():
        return candidate
    if to is None and module_name:
        module = sys.modules.get(module_name)
        candidate = getattr(module, name, None) if module is not None else None
        if callable(candidate):
            return candidate
    raise ValueError("redraw: there is no component %r; they are %s" % (name, ", ".join(_library_names())))


def _defining_module(function):
    module = sys.modules.get(getattr(function, "__module__", ""), None)
    return module


def _drawn_with_text(group, part):
    """(element, look, text now) of each shape of the group with a look tag, in order."""
    found = []
    for leaf in tags.leaves(group):
        look = tags.read_look(leaf, part)
        if look is not None:
            found.append((leaf, look, tags.shape_text(leaf)))
    return found


def _strings(value, skipped, path=()):
    """(path, text) of every non-blank string in the inputs, walking dicts and lists."""
    if isinstance(value, str):
        if value.strip():
            yield path, value
    elif isinstance(value, dict):
        for key, inner in value.items():
            if key in skipped:
                continue
            yield from _strings(inner, skipped, path + (key,))
    elif isinstance(value, list):
        for i, inner in enumerate(value):
            yield from _strings(inner, skipped, path + (i,))


def _put(inputs, path, text):
    holder = inputs
    for step in path[:-1]:
        holder = holder[step]
    holder[path[-1]] = text


def _carry(inputs, skipped, signs, old, new, nth, drawn_count):
    """Carries a retyped text into the inputs; gives whether it could be told where it came from."""
    candidates = list(_strings(inputs, skipped))
    equal = [path for path, text in candidates if text == old]
    if equal:
        if len(equal) == 1:
            _put(inputs, equal[0], new)
            return True
        if len(equal) == drawn_count and nth < len(equal):
            _put(inputs, equal[nth], new)
            return True
        return False
    # The longest first; of equal length, the one the inputs hold first.
    contained = sorted(dict.fromkeys(text for _, text in candidates if text in old), key=len, reverse=True)
    for string in contained:
        at = old.find(string)
        before, after = old[:at], old[at + len(string):]
        if not (new.startswith(before) and new.endswith(after) and len(new) >= len(before) + len(after)):
            continue
        middle = new[len(before):len(new) - len(after)]
        sign = before.strip()
        if sign and sign in signs and not middle.startswith(_SIGN_STARTS + tuple(signs)):
            # The sign was drawn from the input, not typed over: it stays in front of the figure.
            middle = before.lstrip() + middle
        for path, text in candidates:
            if text == string:
                _put(inputs, path, middle)
                return True
    return False


def _fields_of(module):
    return list(getattr(module, "FIELDS", ()) or ())


def _move_items(items, old_module, new_module, dropped):
    new_fields = _fields_of(new_module)
    if not isinstance(items, list) or not new_fields:
        return items
    moved = []
    for item in items:
        if not isinstance(item, dict):
            moved.append(item)
            continue
        placed = {}
        for key, value in item.items():
            target = key if key in new_fields else _ALIKE.get(key)
            if target in new_fields and target not in placed:
                placed[target] = value
            else:
                dropped.add(key)
        moved.append(placed)
    return moved


def _map_box(call, group):
    now = tags.frame(group)
    box, drew = call.get("box"), call.get("drew")
    if not box or not drew or now is None:
        return list(now) if now is not None else None
    sx = now[2] / drew[2] if drew[2] else 1.0
    sy = now[3] / drew[3] if drew[3] else 1.0
    return [now[0] + (box[0] - drew[0]) * sx, now[1] + (box[1] - drew[1]) * sy, box[2] * sx, box[3] * sy]


def _child_to_slide(group):
    """A function mapping a group's child frame (points) onto the slide."""
    outer, inner = tags.frame(group), tags.frame(group, child=True)
    if outer is None or inner is None:
        return lambda box: box
    sx = outer[2] / inner[2] if inner[2] else 1.0
    sy = outer[3] / inner[3] if inner[3] else 1.0
    return lambda b: (outer[0] + (b[0] - inner[0]) * sx, outer[1] + (b[1] - inner[1]) * sy,
                      b[2] * sx, b[3] * sy)


def _slide_to_child(group):
    outer, inner = tags.frame(group), tags.frame(group, child=True)
    if outer is None or inner is None:
        return lambda box: box
    sx = inner[2] / outer[2] if outer[2] else 1.0
    sy = inner[3] / outer[3] if outer[3] else 1.0
    return lambda b: (inner[0] + (b[0] - outer[0]) * sx, inner[1] + (b[1] - outer[1]) * sy,
                      b[2] * sx, b[3] * sy)


def _set_frame(element, box):
    found = tags.xfrm(element)
    if found is None:
        return
    scale = 12700.0
    # A group keeps its own child frame: only where it stands and how large changes.
    off, ext = found.find(qn("a:off")), found.find(qn("a:ext"))
    off.set("x", str(int(round(box[0] * scale))))
    off.set("y", str(int(round(box[1] * scale))))
    ext.set("cx", str(int(round(box[2] * scale))))
    ext.set("cy", str(int(round(box[3] * scale))))


def _fit_group(group):
    boxes = [tags.frame(child) for child in group if child.tag in tags._ITEMS]
    boxes = [b for b in boxes if b is not None]
    if not boxes:
        return
    left = min(b[0] for b in boxes)
    top = min(b[1] for b in boxes)
    right = max(b[0] + b[2] for b in boxes)
    bottom = max(b[1] + b[3] for b in boxes)
    found = tags.xfrm(group)
    scale = 12700.0
    for tag, a, b, va, vb in (("a:off", "x", "y", left, top), ("a:ext", "cx", "cy", right - left, bottom - top),
                              ("a:chOff", "x", "y", left, top),
                              ("a:chExt", "cx", "cy", right - left, bottom - top)):
        node = found.find(qn(tag))
        node.set(a, str(int(round(va * scale))))
        node.set(b, str(int(round(vb * scale))))


def _counts(names):
    counted = {}
    for name in names:
        counted[name] = counted.get(name, 0) + 1
    return counted


def _hand_added_and_deleted(group, drawn):
    """The children of the group added by hand, and the drawn names deleted."""
    left = _counts(drawn)
    added = []
    for child in [c for c in group if c.tag in tags._ITEMS]:
        names = [tags.name_of(e) for e in tags.leaves(child)]
        matched = False
        for name in names:
            if left.get(name, 0) > 0:
                left[name] -= 1
                matched = True
        if not matched:
            added.append(child)
    deleted = [name for name, n in left.items() for _ in range(n)]
    return added, deleted


def _hand_colours(group, part):
    """Per shape name, the parts whose fingerprint changed since drawing, with a copy of each:
    (those changed by hand, those the program recoloured itself)."""
    found, own = {}, {}
    for leaf in tags.leaves(group):
        look = tags.read_look(leaf, part)
        if look is None:
            continue
        for key, index in tags.changed_parts(leaf, look):
            made = tags.part_element(leaf, key, index)
            into = own if tags.programs_own(leaf, look, key, index) else found
            into.setdefault(tags.name_of(leaf), []).append((key, index, None if made is None else copy.deepcopy(made)))
    return found, own


def _put_part(element, key, index, made):
    props = element.find(qn("p:spPr"))
    if key == "text":
        found = tags.paragraphs(element)
        if not 0 <= index < len(found):
            return
        for run in found[index].findall(qn("a:r")):
            rpr = run.find(qn("a:rPr"))
            if rpr is None:
                rpr = OxmlElement("a:rPr")
                run.insert(0, rpr)
            order.remove_all(rpr, *order.FILLS)
            if made is not None:
                order.insert_child(rpr, copy.deepcopy(made))
        return
    if props is None:
        return
    if key == "fill":
        order.remove_all(props, *order.FILLS)
        if made is not None:
            order.insert_child(props, copy.deepcopy(made))
    elif key == "line":
        line = order.get_or_add(props, "a:ln")
        order.remove_all(line, *order.FILLS)
        if made is not None:
            order.insert_child(line, copy.deepcopy(made))
    elif key == "radius":
        order.remove_all(props, "a:prstGeom")
        if made is not None:
            order.insert_child(props, copy.deepcopy(made))
    elif key == "shadow":
        order.remove_all(props, "a:effectLst")
        if made is not None:
            order.insert_child(props, copy.deepcopy(made))


def _plural(n, one, many):
    return one if n == 1 else many


def _carry_retyped(old, part, inputs, skipped, signs):
    """Carries each retyped text of the old drawing into the inputs; gives (how many were
    carried, the texts that couldn't be placed)."""
    drawn = _drawn_with_text(old, part)
    kept, lost = 0, []
    for element, look, now in drawn:
        was = look.get("said")
        if was is None or was == now:
            continue
        same = [e for e, l, _ in drawn if l.get("said") == was]
        nth = next(i for i, e in enumerate(same) if e is element)
        if _carry(inputs, skipped, signs, was, now, nth, len(same)):
            kept += 1
        else:
            lost.append(now)
    return kept, lost


def _inputs_for_other(inputs, old_function, old_module, function, changes):
    """Fits the old inputs to another component; gives the names it doesn't take."""
    parameters = inspect.signature(function).parameters
    dropped = set()
    old_first = next(iter(inspect.signature(old_function).parameters), None)
    new_first = next(iter(parameters), None)
    if old_first in inputs and new_first is not None and new_first not in changes:
        items = inputs.pop(old_first)
        inputs[new_first] = _move_items(items, old_module, _defining_module(function), dropped)
    takes_any = any(p.kind == p.VAR_KEYWORD for p in parameters.values())
    for key in list(inputs):
        if key == "kind" and "kind" not in changes:
            inputs.pop(key)  # a kind of the old component means nothing to the new one
        elif key not in parameters and not takes_any:
            inputs.pop(key)
            dropped.add(key)
    return dropped


def _settle_hand_edits(old, new, added, deleted, part):
    """For the same component: what was deleted by hand stays out where the new drawing has one
    shape of that name, and what was added moves into the new group at its place on the slide.
    Gives (the names left out, those drawn again, those moved)."""
    new_counts = _counts(tags.name_of(e) for e in tags.leaves(new))
    left_out, drawn_again = [], []
    for missing in deleted:
        if new_counts.get(missing) != 1:
            drawn_again.append(missing)
            continue
        leaf = next(e for e in tags.leaves(new) if tags.name_of(e) == missing)
        tags.remove_shape(leaf, part)
        left_out.append(missing)
    to_slide, to_child = _child_to_slide(old), _slide_to_child(new)
    moved = []
    for child in added:
        box = tags.frame(child)
        if box is not None:
            _set_frame(child, to_child(to_slide(box)))
        new.append(child)
        moved.append(tags.name_of(child))
    if added:
        _fit_group(new)
    return left_out, drawn_again, moved


def _keep_colours(new, colours, old_counts):
    """Puts the hand colours onto the new shapes of the same names; gives (kept, lost) names."""
    kept, lost = [], []
    for shape_name, changed in colours.items():
        targets = [e for e in tags.leaves(new) if tags.name_of(e) == shape_name]
        if old_counts.get(shape_name) != 1 or len(targets) != 1:
            lost.append(shape_name)
            continue
        for key, index, made in changed:
            _put_part(targets[0], key, index, made)
        kept.append(shape_name)
    return kept, lost


def _keep_own_colours(new, own, old_counts, part):
    """Puts the colours the program gave the old shapes after drawing them onto the new shapes of
    the same names, as theirs: nothing is said, and a later redraw keeps them again."""
    for shape_name, changed in own.items():
        targets = [e for e in tags.leaves(new) if tags.name_of(e) == shape_name]
        if old_counts.get(shape_name) != 1 or len(targets) != 1:
            continue
        look = tags.read_look(targets[0], part)
        for key, index, made in changed:
            _put_part(targets[0], key, index, made)
            if look is not None:
                tags.own_part(look, key, index, targets[0])
        if look is not None:
            tags.write_fixed(targets[0], part, look)


def _redraw_said(name, shown, dropped, other, kept_texts, lost_texts, kept_colours, lost_colours, moved, left_out,
                 drawn_again):
    said = ["Redrew %r (%s) where it stood." % (name, shown)]
    if dropped:
        said.append("%s doesn't take %s: dropped." % (other, ", ".join(sorted(dropped))))
    if kept_texts:
        said.append("Kept %d retyped %s." % (kept_texts, _plural(kept_texts, "text", "texts")))
    if lost_texts:
        said.append("Couldn't tell where this retyped text came from, so it is as it was drawn: %s. "
                    "Pass the items with it." % "; ".join(repr(t) for t in lost_texts))
    if kept_colours:
        said.append('Kept the hand-made colors on %s (hand_edits="change" drops them).' % ", ".join(kept_colours))
    if lost_colours:
        said.append("The new drawing has no one shape named %s: what was recolored there by hand is gone."
                    % ", ".join(lost_colours))
    if moved:
        said.append("Kept %d %s added to it by hand: %s." % (len(moved), _plural(len(moved), "shape", "shapes"),
                                                            ", ".join(moved)))
    if left_out:
        said.append("Left out what was deleted by hand: %s." % ", ".join(left_out))
    if drawn_again:
        said.append("Drew again what was deleted by hand: %s." % ", ".join(drawn_again))
    return " ".join(said)


def redraw(component=None, hand_edits="keep", to=None, **changes):
    """Draws a component again where it stands (its group's name or id; the slide's only one
    when none is given), with `changes` to its inputs or as another component (`to`), keeping what
    was retyped, recoloured, added or deleted by hand; prints what it did; gives the new group."""
    _check_hand_edits("redraw", hand_edits)
    slide = _slide()
    part = slide.part
    # What this call drew so far gets its tags first, so that its components can be redrawn too.
    tags._finish_tags(slide)
    old = _which(slide, component)
    call = tags.read_call(old, part)
    recorded = call.get("component", "")
    name = to if to is not None else recorded
    function = _function_for(name, call.get("module"), to)
    try:
        old_function = function if to is None else _function_for(recorded, call.get("module"), None)
    except ValueError:
        old_function = function
    old_module = _defining_module(old_function)
    skipped = {"kind", "icon"} | set(getattr(old_module, "NOT_TEXT", ()) or ())
    signs = tuple(getattr(old_module, "SIGNS", ()) or ())
    inputs = copy.deepcopy(call.get("inputs") or {})

    added, deleted = _hand_added_and_deleted(old, call.get("shapes") or [tags.name_of(e) for e in tags.leaves(old)])
    kept_texts, lost_texts = _carry_retyped(old, part, inputs, skipped, signs)
    colours, own_colours = _hand_colours(old, part)
    if hand_edits != "keep":
        colours = {}
    old_counts = _counts(tags.name_of(e) for e in tags.leaves(old))
    other = to is not None and to != recorded
    dropped = _inputs_for_other(inputs, old_function, old_module, function, changes) if other else set()
    inputs.update(changes)
    if "box" not in changes:
        box = _map_box(call, old)
        if box is not None:
            inputs["box"] = [round(v, 2) for v in box]

    group = function(**inputs)
    if not _is_group(group):
        raise ValueError("redraw: %s gave no group to put in place of %r" % (name, tags.name_of(old)))
    new = group.element
    if not other:
        group.name = tags.name_of(old)
    old.addprevious(new)
    tags._finish_tags(slide, within=new)
    if other:
        left_out, drawn_again, moved = [], list(deleted), []
    else:
        left_out, drawn_again, moved = _settle_hand_edits(old, new, added, deleted, part)
    tags.remove_shape(old, part)
    kept_colours, lost_colours = _keep_colours(new, colours, old_counts)
    _keep_own_colours(new, own_colours, old_counts, part)
    shown = recorded if not other else "%s as %s" % (recorded, to)
    print(_redraw_said(group.name, shown, dropped, to, kept_texts, lost_texts, kept_colours, lost_colours, moved,
                       left_out, drawn_again))
    return group
